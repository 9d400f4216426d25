// The reply decoders: frames from the unit into records and window messages,
// the asymmetric read encodings, the state they change, and hostile replies
// that must be dropped without writing past a record or reading past a frame.
#include "device/reply_decoders.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device/device_messages.h"
#include "tests/device/describe_posted.h"
#include "tests/device/fake_decoder_host.h"

namespace velmox::device {
namespace {

using testing::Describe;
using testing::FakeDecoderHost;
using testing::Posted;

// Takes three characters per byte, two hex digits and a separator, so "F6 00" gives F6 from index
// 0 and 00 from index 3. An empty string gives no bytes. Digits must come in pairs: a lone last
// digit ends the loop and is dropped.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  // The condition amounts to i < hex.size(). It needs no subtraction, which would wrap round on an
  // empty string because the sizes are unsigned.
  for (std::size_t i = 0; i + 1 < hex.size() + 1; i += 3) {
    if (i + 2 > hex.size()) break;
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Feeds one frame: group, command code, op and the payload in hex.
void Feed(FakeDecoderHost& host, std::uint8_t grp, std::uint8_t code, std::uint8_t op,
          const std::string& payload) {
  std::vector<std::uint8_t> body = {code, op};
  const auto p = Bytes(payload);
  body.insert(body.end(), p.begin(), p.end());
  // The length counts the group byte as well as the body, so the payload "F6" makes a body of 3
  // bytes and a length of 4. The cast keeps one byte, so a payload of more than 252 bytes would be
  // sent with a wrong length.
  DecodeFrame(host, static_cast<std::uint8_t>(body.size() + 1), grp, body);
}

// One reply and the messages it must cause. The expected texts are in the form Describe gives and
// in the order of posting, and an empty list means that nothing may be posted.
struct DecodeCase {
  const char* what;
  std::uint8_t group;
  std::uint8_t code;
  std::uint8_t op;
  const char* payload;
  std::vector<std::string> posted;
  // Runs on the new host before the frame is fed, to change a model parameter, open a window or
  // mark a request as pending. Rows that work with the host's defaults leave it out.
  std::function<void(FakeDecoderHost&)> setup = nullptr;
};

// Shared by the DSP table and the MCU, karaoke and flash table. Each row gets its own host, so
// parameters, open windows and messages from one row cannot reach the next.
void RunDecodeCases(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    FakeDecoderHost host;
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (c.setup) c.setup(host);
    Feed(host, c.group, c.code, c.op, c.payload);
    std::vector<std::string> posted;
    for (const auto& p : host.posted) posted.push_back(Describe(p));
    // Comparing the whole vectors checks count, order and content at once, so an extra message
    // fails a row just as a missing one does.
    EXPECT_EQ(posted, c.posted) << c.what;
  }
}

// With extended_q off, Q takes two bytes, whole and hundredths, instead of three, whole and
// thousandths. 04 19 is 4 + 0.25 and 04 00 FA is 4 + 0.250, so both EQ rows expect Q4.25.
auto ShortQ = [](FakeDecoderHost& h) { h.params.extended_q = false; };
// A trim then takes two bytes, whole and hundredths, and its sign is turned: 03 32 is 3.50 and is
// expected as -3.5.
auto TwoByteTrim = [](FakeDecoderHost& h) { h.params.two_byte_trim = true; };
// Twelve inputs do not fit in a one-byte mask, so the row that uses this carries two bytes per
// output, high byte first: 00 21 is 0x21.
auto Twelve = [](FakeDecoderHost& h) { h.params.mixer_inputs = 12; };
// The mixer receives level reports only while its window is open, so the noise payload that posts
// nothing on a plain host posts one message with this setup.
auto WithMixer = [](FakeDecoderHost& h) { h.windows[DecoderTarget::Mixer] = true; };

// Most values are split into a whole byte and a fraction, or are two bytes with the high byte
// first. The EQ entry 03 E8 04 00 FA 2E 05 is 1000 Hz, Q 4.250, then a byte that packs type and
// gain: 2E has type 1 above its low five bits, which are 14, and 14 - 18 + 0.5 gives -3.5 dB.
// Levels are offset by 100, so 27 07 is 39.7 - 100 = -60.3. Memory data is the exception in byte
// order: 34 12 00 00 reads as 0x00001234.
TEST(DspReplyDecoder, value_frames_become_records_and_messages) {
  // Decoders differ in how they post a range. Mutes, trims and EQ bands give one message per
  // element, while noise levels and Q modes give one record for the whole range. An inverted range
  // such as 03 02 posts nothing for mutes, but input mix trims still post an empty record, so the
  // two must not be unified without changing these rows.
  RunDecodeCases({
      {"EQ band, extended Q",
       1,
       6,
       OP_UPDATE,
       "00 00 02 05 05 03 E8 04 00 FA 2E 05",
       {"main 1234/6 eq{s0 ch2 b5 1000Hz Q4.25 -3.5dB t1}"}},
      {"EQ band, short Q reads hundredths",
       1,
       6,
       OP_UPDATE,
       "00 00 02 05 05 03 E8 04 19 2E 05",
       {"main 1234/6 eq{s0 ch2 b5 1000Hz Q4.25 -3.5dB t1}"},
       ShortQ},
      {"EQ bands 0..1, Q 28.852",
       1,
       6,
       OP_UPDATE,
       "01 00 07 00 01 00 14 1C 03 54 00 00 4E 20 00 02 BC 1F 05",
       {"main 1234/6 eq{s1 ch7 b0 20Hz Q28.852 -18dB t0}",
        "main 1234/6 eq{s1 ch7 b1 20000Hz Q0.7 13.5dB t0}"}},
      {"filters",
       1,
       5,
       OP_UPDATE,
       "00 00 01 01 02 00 50 04 01 4E 20 02",
       {"main 1234/5 filter{s0 ch1 hp2/80/4 lp1/20000/2}"}},
      {"delay 5.5 ms", 1, 7, OP_UPDATE, "00 00 03 03 05 01 F4", {"main 1234/7 float{s0 ch3 5.5}"}},
      {"trim, one signed byte read as an attenuation",
       1,
       8,
       OP_UPDATE,
       "00 00 00 01 03 FE",
       {"main 1234/8 float{s0 ch0 -3}", "main 1234/8 float{s0 ch1 2}"}},
      {"trim, two bytes read as an attenuation",
       1,
       8,
       OP_UPDATE,
       "00 00 00 00 03 32",
       {"main 1234/8 float{s0 ch0 -3.5}"},
       TwoByteTrim},
      {"mutes",
       1,
       9,
       OP_UPDATE,
       "00 00 06 07 01 00",
       {"main 1234/9 byte{s0 ch6 1}", "main 1234/9 byte{s0 ch7 0}"}},
      {"empty range posts nothing", 1, 9, OP_UPDATE, "00 00 03 02", {}},
      {"mix masks, 12 inputs",
       1,
       11,
       OP_UPDATE,
       "00 01 00 01 00 05 00 21",
       {"main 1234/11 mask{s0 src1 out0 0x5}", "main 1234/11 mask{s0 src1 out1 0x21}"},
       Twelve},
      {"links: one byte per output pair",
       1,
       14,
       OP_UPDATE,
       "00 01 01 23 00 00",
       {"main 1234/14 link{s0 l1 1,35,0,0}"}},
      {"lock", 1, 15, OP_UPDATE, "00 01", {"main 1234/15 lock{0 1}"}},
      {"volume is signed", 1, 2, OP_UPDATE, "F6", {"main 1234/2 = -10"}},
      {"source", 1, 1, OP_UPDATE, "03", {"main 1234/1 = 3"}},
      {"input trims",
       1,
       32,
       OP_UPDATE,
       "00 02 01 02 FA 03",
       {"main 1234/32 bytes{s0 src2 1..2 [-6,3]}"}},
      {"input EQ reads hundredths, type 0",
       1,
       35,
       OP_UPDATE,
       "00 00 01 02 02 03 E8 04 19 0E 05",
       {"main 1234/35 eq{s0 ch1 b2 1000Hz Q4.25 -3.5dB t0}"}},
      {"input mix trims, empty range still posted",
       1,
       36,
       OP_UPDATE,
       "00 00 01 04 02",
       {"main 1234/36 mixtrim{in1 out4..2 []}"}},
      {"input mix trims",
       1,
       36,
       OP_UPDATE,
       "00 00 01 02 03 FA 03",
       {"main 1234/36 mixtrim{in1 out2..2 [-6]}", "main 1234/36 mixtrim{in1 out3..3 [3]}"}},
      {"threshold", 1, 38, OP_UPDATE, "D8", {"main 1234/38 = -40"}},
      {"input noise without windows posts nothing", 1, 39, OP_UPDATE, "00 01 3C 05 64 00", {}},
      {"input noise to the mixer",
       1,
       39,
       OP_UPDATE,
       "00 01 3C 05 64 00",
       {"mixer 1234/39 levels{0..1 [-39.5,0]}"},
       WithMixer},
      {"output meter: copy to the mixer first",
       1,
       41,
       OP_UPDATE,
       "00 00 27 07",
       {"mixer 1234/41 levels{0..0 [-60.3]}", "main 1234/41 levels{0..0 [-60.3]}"},
       WithMixer},
      {"input delays",
       1,
       42,
       OP_UPDATE,
       "00 00 00 01 00 02 BC 01 00 00",
       {"main 1234/42 indelay{0..0 [0.7]}", "main 1234/42 indelay{1..1 [1]}"}},
      {"remote channel", 1, 50, OP_UPDATE, "01 02", {"main 1234/50 = 258"}},
      {"speaker configuration", 1, 53, OP_UPDATE, "04", {"main 1234/53 config{4}"}},
      {"mix type 2", 1, 131, OP_UPDATE, "00 01 02", {"main 1234/131 mixtype{0 1 2}"}},
      {"Q modes", 1, 55, OP_UPDATE, "00 00 00 01 01 02", {"main 1234/55 qmode{0..1 [1,2]}"}},
      {"amplifier mute", 1, 63, OP_UPDATE, "01", {"main 1234/63 = 1"}},
      {"compressor",
       1,
       62,
       OP_UPDATE,
       "00 00 03 03 00 57 05 04 05 01 05 01 2C 03 E8",
       {"main 1234/62 comp{ch3 b0 thr-12.5 r4.5 a300 rel1000 k1.5}"}},
      {"compressor 2",
       1,
       74,
       OP_UPDATE,
       "00 00 01 01 F4 FB 00 14 01 05",
       {"main 1234/74 comp{ch1 b0 thr-12.5 r0 a20 rel1500 k0}"}},
      {"input distortion has no scene",
       1,
       64,
       OP_UPDATE,
       "02 00 01 FF 05",
       {"main 1234/64 indist{src2 0..1 [-1,5]}"}},
      {"output distortion",
       1,
       65,
       OP_UPDATE,
       "02 00 00 F0",
       {"main 1234/65 bytes{s0 src2 0..0 [-16]}"}},
      {"memory data",
       1,
       66,
       OP_UPDATE,
       "34 12 00 00 02 01 00 00",
       {"memory 1249/66 mem{0x00001234 0x00000102}"}},
      {"speaker distance",
       1,
       67,
       OP_UPDATE,
       "00 00 00 00 00 96",
       {"main 1234/67 dist{0..0 [150]}"}},
      {"remote outputs", 1, 69, OP_UPDATE, "01 00", {"main 1234/69 pair{1 0}"}},
      {"cross-source mix",
       1,
       71,
       OP_UPDATE,
       "00 01 02 03 04 05",
       {"main 1234/71 cross{0 1 2 3 4 5}"}},
      {"cross-source mix CS47048 reorders",
       1,
       77,
       OP_UPDATE,
       "00 01 03 04 02",
       {"main 1234/77 cross{0 1 2 3 4 0}"}},
      {"bridge", 1, 76, OP_UPDATE, "00 00 02 01 00", {"main 1234/76 bridge{n2 [1,0]}"}},
      {"noise gate gain posts the index", 1, 79, OP_UPDATE, "05 30", {"main 1234/79 = 48"}},
      {"hi-level switch", 1, 83, OP_UPDATE, "05", {"main 1234/83 = 1"}},
      {"A2B block posts the subtype", 1, 82, OP_UPDATE, "01 03", {"main 1234/82 = 3"}},
      {"calibration progress", 1, 19, OP_UPDATE, "03 09 00 2A 00", {"calibration 1241/3 = 42"}},
      {"calibration data update posts byte 1",
       1,
       19,
       OP_UPDATE,
       "08 09 00 2A 00",
       {"calibration 1241/8 = 9"}},
      {"calibration failure code", 1, 19, OP_UPDATE, "0B 00 00 00 02", {"calibration 1241/11 = 2"}},
      {"calibration unknown failure", 1, 19, OP_UPDATE, "0B 00 00 00 09", {}},
      {"calibration distance",
       1,
       20,
       OP_UPDATE,
       "01 01 02 32",
       {"calibration 1241/20 ircdist{ch1 2.5}"}},
      {"calibration levels",
       1,
       25,
       OP_UPDATE,
       "00 01 07 08",
       {"calibration 1241/25 ircval{ch0 7}", "calibration 1241/25 ircval{ch1 8}"}},
      {"calibration EQ",
       1,
       22,
       OP_UPDATE,
       "02 03 03 03 E8 04 19 0E 05",
       {"calibration 1241/22 irceq{ch2 b3 1000Hz Q4.25 -3.5dB}"}},
      {"spectrum",
       1,
       26,
       OP_UPDATE,
       "00 09 09 00 64 32 FD CE",
       {"calibration 1241/26 spectrum{ch0 b9 100.5Hz -3.5dB}"}},
      {"not supported", 1, 40, OP_UPDATE, "00", {}},
      {"an acknowledgement is ignored", 1, 5, OP_ACK, "0A", {}},
      {"remap replies carry nothing", 1, 12, OP_UPDATE, "00 00 00 01", {}},
  });
}

// Input mix trims are left out of this table on purpose of its rule: the table above expects them
// to post even for an empty range.
TEST(DspReplyDecoder, an_empty_range_posts_no_record_to_any_window) {
  // Range 5..2: the decoders that post one record per range post nothing,
  // not even the copies for the mixer and noise threshold windows.
  const struct {
    std::uint8_t code;
    // The range is the last two bytes in every row. What precedes it depends on the command:
    // nothing for noise and meter, one byte for the distortions and two for the others.
    const char* payload;
  } cases[] = {
      {DSP_INPUT_TRIM_CH, "00 00 05 02"},   {DSP_INPUT_CH_MUTE, "00 00 05 02"},
      {DSP_INPUT_CH_PHASE, "00 00 05 02"},  {DSP_INPUT_NOISE, "05 02"},
      {DSP_OUTPUT_METER, "05 02"},          {DSP_INPUT_DELAY_CH, "00 00 05 02"},
      {DSP_HPF_Q_FACT_MODE, "00 00 05 02"}, {DSP_LPF_Q_FACT_MODE, "00 00 05 02"},
      {DSP_INPUT_CH_DISTORT, "00 05 02"},   {DSP_OUTPUT_CH_DISTORT, "00 05 02"},
      {DSP_SPK_DIST, "00 00 05 02"},
  };
  for (const auto& c : cases) {
    FakeDecoderHost host;
    // Both windows are open so that a stray copy would be seen. Input noise posts nothing without
    // windows even for a valid range, so its row would otherwise prove nothing.
    host.windows[DecoderTarget::Mixer] = true;
    host.windows[DecoderTarget::NoiseThreshold] = true;
    Feed(host, 1, c.code, OP_UPDATE, c.payload);
    std::vector<std::string> posted;
    for (const auto& p : host.posted) posted.push_back(Describe(p));
    // Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
    // messages that were posted. The code is widened to int because a std::uint8_t would be
    // streamed as a character.
    EXPECT_EQ(posted, std::vector<std::string>{}) << "code " << int{c.code};
  }
}

// The two payload bytes 01 03 are kept with a zero after them, which is why the length is 3. The
// first byte is also reported as the system and the second as the subtype.
TEST(DspReplyDecoder, a2b_report_is_kept_with_a_trailing_zero) {
  FakeDecoderHost host;
  Feed(host, 1, DSP_A2B_CTRL, OP_UPDATE, "01 03");
  ASSERT_EQ(host.a2b.size(), 1u);
  // This reference points into host.a2b and is read only before the next Feed, since a container
  // that grows may move its elements. The later checks fetch the block again through back().
  const A2BBlock& b = host.a2b[0];
  EXPECT_TRUE(b.valid);
  EXPECT_EQ(b.length, 3);
  EXPECT_EQ(b.system, 1);
  EXPECT_EQ(b.subtype, 3);
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ((std::vector<int>{b.bytes[0], b.bytes[1], b.bytes[2]}), (std::vector<int>{1, 3, 0}));

  // This payload is 18 bytes, two more than a block holds. Byte 15 must still be the payload's own
  // 0F, so a full block has no trailing zero and readers must go by its length.
  Feed(host, 1, DSP_A2B_CTRL, OP_UPDATE, "02 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11");
  EXPECT_EQ(host.a2b.back().length, 16) << "the kept block holds at most 16 bytes";
  EXPECT_EQ(host.a2b.back().bytes[15], 0x0F);
}

// Both an unsupported code and an acknowledgement post nothing, so the log is what tells them
// apart from a reply that was lost.
TEST(DspReplyDecoder, logs_name_the_command_and_unsupported_codes) {
  FakeDecoderHost host;
  Feed(host, 1, 40, OP_UPDATE, "00");
  EXPECT_TRUE(host.LogHas("!!! NOT SUPPORT MSG\n"));
  Feed(host, 1, DSP_VOLUME, OP_ACK, "0A");
  EXPECT_TRUE(host.LogHas("DSP_VOLUME OP_ACK\n"));
  Feed(host, 1, DSP_MIX_TYPE2, OP_UPDATE, "00 00 01");
  EXPECT_TRUE(host.LogHas(", DSP_MIX_TYPE2\n"));
}

// Every row must both post nothing and log a drop. The second check matters because an ignored
// command or an empty range also posts nothing.
TEST(DspReplyDecoder, hostile_replies_are_dropped_and_logged) {
  struct Hostile {
    const char* what;
    std::uint8_t code;
    const char* payload;
  };
  // Several rows carry enough data for their range, so the frame length cannot be what rejects
  // them. Mutes 6..9 come with four values and fail on the model's outputs; trims 30..40 come with
  // eleven and fail on the record size; levels 31..32 come with two and fail at index 32. Other
  // rows have valid indexes but too little data: the compressor entry has 3 of the 11 bytes that a
  // complete one takes in the table above.
  const std::vector<Hostile> cases = {
      {"channel range past the model's outputs", DSP_MUTE_CH, "00 00 06 09 01 01 01 01"},
      {"range past the records' 32 channels", DSP_INPUT_TRIM_CH,
       "00 00 1E 28 01 01 01 01 01 01 01 01 01 01 01"},
      {"range longer than the frame", DSP_DELAY_CH, "00 00 00 07 05 01 F4"},
      {"EQ band past 30", DSP_EQ_CH, "00 00 01 1E 1F 03 E8 04 00 FA 2E 05 03 E8 04 00 FA 2E 05"},
      {"EQ channel past the model", DSP_EQ_CH, "00 00 09 00 00 03 E8 04 00 FA 2E 05"},
      {"scene past the stored scenes", DSP_EQ_CH, "0B 00 01 00 00 03 E8 04 00 FA 2E 05"},
      {"bridge count past the record", DSP_OUPUT_BRIDGE, "00 00 C8 01 02"},
      {"bridge count past the frame", DSP_OUPUT_BRIDGE, "00 00 04 01 02"},
      {"compressor entries cut short", DSP_COMPRESSOR_SETTING, "00 00 00 00 00 57 05"},
      {"input mix trims past the outputs", DSP_INPUT_MIX_CH_TRIM,
       "00 00 01 00 0A 00 00 00 00 00 00 00 00 00 00 00"},
      {"input mix trims, input past the record", DSP_INPUT_MIX_CH_TRIM, "00 00 40 00 00 00"},
      {"levels past the record", DSP_INPUT_NOISE, "1F 20 64 00 64 00"},
      {"memory data cut short", DSP_MEM_DATA, "34 12 00"},
      {"cross-source mix cut short", DSP_CROSS_SOURCE_MIX, "00 01 02"},
  };
  for (const auto& c : cases) {
    FakeDecoderHost host;
    // Opened for the noise row, whose levels go to windows: with none open, an accepted frame
    // would post nothing either.
    host.windows[DecoderTarget::Mixer] = true;
    host.windows[DecoderTarget::NoiseThreshold] = true;
    Feed(host, 1, c.code, OP_UPDATE, c.payload);
    EXPECT_TRUE(host.posted.empty()) << c.what;
    EXPECT_TRUE(host.LogHas("drop")) << c.what;
  }
}

// Calls dsp_ack_process directly because Feed derives the length from the body, and these checks
// need to choose the length themselves.
TEST(DspReplyDecoder, short_frames_are_ignored) {
  FakeDecoderHost host;
  const std::uint8_t body[] = {DSP_VOLUME, OP_UPDATE};
  // A length of 3 covers group, command and op, which leaves no byte for the volume value.
  dsp_ack_process(host, 3, body);
  EXPECT_TRUE(host.posted.empty());
  EXPECT_TRUE(host.LogHas("dsp_ack_process ignore short frame length=3\n"));
  // L claims more bytes than the body holds.
  dsp_ack_process(host, 10, body);
  // The host is the same for both calls, so this covers the first frame as well. A length of 10
  // stands for 9 body bytes, and the array has 2.
  EXPECT_TRUE(host.posted.empty());
}

TEST(McuKtvFlashDecoders, value_frames_become_records_and_messages) {
  // Lets the password answer be accepted, so that its row shows that even an accepted answer posts
  // nothing. What it changes in the host is checked in password_answer_is_recorded_while_pending.
  auto Pending = [](FakeDecoderHost& h) { h.password_pending = true; };
  // Words have the high byte first, so 05 DC is 1500 and 02 05 is the mask 0x205. Scene names use
  // slots that count from 1 on the wire and from 0 in the record: slot 3 is expected as index 2. A
  // name made of FF bytes, as in erased flash, must read as zeros and not as characters.
  RunDecodeCases({
      {"flash version", 3, 11, OP_UPDATE, "01 02 03 04", {"main 1235/11 flashver{1.2.3.4}"}},
      {"power-off delay", 3, 145, OP_UPDATE, "05 DC", {"main 1235/145 = 1500"}},
      {"ACC is signed", 3, 146, OP_UPDATE, "FE", {"main 1235/146 = -2"}},
      {"USB power", 3, 149, OP_UPDATE, "01", {"main 1235/149 = 1"}},
      {"remote-out delay", 3, 151, OP_UPDATE, "03", {"main 1235/151 = 3"}},
      {"ping report", 3, 147, OP_UPDATE, "00", {"main 1235/147 = 0"}},
      {"Bluetooth version", 3, 14, OP_UPDATE, "01 59 01 2F", {"main 1235/14 bt{v1 m89 1.47 s7}"}},
      {"Bluetooth version too short", 3, 14, OP_UPDATE, "01 59 01", {}},
      {"password information", 3, 13, OP_UPDATE, "03 31 32 33 01 78", {"main 1235/13 pwd{3 1}"}},
      {"test pin", 3, 65, OP_UPDATE, "02 0A 0B", {"main 1235/65 pin{2 10,11}"}},
      {"password answer only while pending", 3, 9, OP_ACK, "00", {}, Pending},
      {"karaoke echo delay", 7, 5, OP_UPDATE, "01 2C", {"main 1246/5 = 300"}},
      {"karaoke bass is signed", 7, 9, OP_UPDATE, "FD", {"main 1246/9 = -3"}},
      {"karaoke mic volume", 7, 1, OP_UPDATE, "14", {"main 1246/1 = 20"}},
      {"karaoke acknowledgement ignored", 7, 1, OP_ACK, "0A", {}},
      {"scene saved", 2, 8, OP_ACK, "0A 03", {"scene 1237/3 = 7"}},
      {"scene save refused", 2, 8, OP_ACK, "60 03", {}},
      {"scene deleted", 2, 10, OP_ACK, "0A 02", {"scene 1238/2 = 7"}},
      {"scene name",
       2,
       11,
       OP_UPDATE,
       "03 44 72 69 00 00 00 00 00 00 00 00 00 00 00 00 00",
       {"main 1237/11 name{2 68,114,105}"}},
      {"erased scene name reads empty",
       2,
       11,
       OP_UPDATE,
       "03 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
       {"main 1237/11 name{2 0,0,0}"}},
      {"current scene id", 2, 14, OP_UPDATE, "04", {"scene 1250/14 = 4"}},
      {"valid scenes", 2, 15, OP_UPDATE, "02 05", {"main 1237/15 valid{0x205}"}},
  });
}

TEST(McuKtvFlashDecoders, hostile_replies_are_dropped) {
  struct Hostile {
    const char* what;
    std::uint8_t group, code;
    const char* payload;
  };
  // The first row carries all 13 characters its length byte 0D announces, so the record size must
  // reject it; 05 31 32 announces five and brings two, so the frame end must. Scene slot 0 matters
  // because slots count from 1, and taking 1 away would give index -1. Slot 11 tests the other
  // end.
  const std::vector<Hostile> cases = {
      {"password length past the record", 3, 13, "0D 31 31 31 31 31 31 31 31 31 31 31 31 31 00"},
      {"password length past the frame", 3, 13, "05 31 32"},
      {"remark length past the record", 3, 13,
       "00 15 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"test pin length past the record", 3, 65,
       "11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"test pin length past the frame", 3, 65, "04 01"},
      {"scene name slot 0", 2, 11, "00 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41"},
      {"scene name slot 11", 2, 11, "0B 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41"},
      {"scene name cut short", 2, 11, "03 41 41"},
      {"current scene past the stored scenes", 2, 14, "0C"},
      {"echo delay cut short", 7, 5, "01"},
  };
  for (const auto& c : cases) {
    FakeDecoderHost host;
    Feed(host, c.group, c.code, OP_UPDATE, c.payload);
    EXPECT_TRUE(host.posted.empty()) << c.what;
    EXPECT_TRUE(host.LogHas("drop")) << c.what;
  }
}

// The same answer is fed twice, and the pending flag is the only difference. Without a request it
// must not withdraw password support; with one it stores the status, clears the flag and withdraws
// support.
TEST(McuDecoder, password_answer_is_recorded_while_pending) {
  FakeDecoderHost host;
  Feed(host, 3, MCU_PASSWORD_CONTROL, OP_ACK, "05");
  EXPECT_TRUE(host.password_supported) << "no request pending: nothing recorded";
  host.password_pending = true;
  Feed(host, 3, MCU_PASSWORD_CONTROL, OP_ACK, "05");
  EXPECT_FALSE(host.password_pending);
  EXPECT_EQ(host.password_status, 5);
  EXPECT_FALSE(host.password_supported) << "status 5 withdraws password control";
}

TEST(McuDecoder, handshake_reports_update_the_link) {
  {
    FakeDecoderHost host;
    // The bytes are mode F1, model 0x59 = 89, major 1, minor 0x2F = 47, and one more byte that the
    // checks below do not look at.
    Feed(host, 3, MCU_HANDSHAKE, OP_UPDATE, "F1 59 01 2F 01");
    EXPECT_TRUE(host.application_mode);
    EXPECT_EQ(host.last_mode, 0xF1);
    EXPECT_EQ((std::vector<int>{host.model, host.major, host.minor}),
              (std::vector<int>{89, 1, 47}));
    EXPECT_TRUE(host.posted.empty()) << "an application-mode report posts nothing";
    EXPECT_EQ(host.command_control_disabled, 0);
  }
  {
    FakeDecoderHost host;
    // Set beforehand so that the check for false shows a change made by the report and not the
    // host's starting value.
    host.application_mode = true;
    Feed(host, 3, MCU_HANDSHAKE, OP_UPDATE, "F0 00 00 00");
    EXPECT_FALSE(host.application_mode);
    EXPECT_EQ(host.handshake_resets, 1);
    EXPECT_EQ(host.command_control_disabled, 1);
    EXPECT_EQ(host.status, UpgradeStatus::UPG_RECOVERY);
    ASSERT_EQ(host.posted.size(), 1u);
    // The mode byte is passed on as the value: 0xF0 = 240.
    EXPECT_EQ(Describe(host.posted[0]), "main 32882/7 = 240");
  }
  {
    FakeDecoderHost host;
    // BIN_DATA means that data is being sent. The handshake is still reset and command control
    // disabled, but moving to UPG_RECOVERY or posting would disturb the upgrade in progress.
    host.status = UpgradeStatus::BIN_DATA;
    Feed(host, 3, MCU_HANDSHAKE, OP_UPDATE, "F2 00 00 00");
    EXPECT_EQ(host.handshake_resets, 1);
    EXPECT_EQ(host.command_control_disabled, 1);
    EXPECT_EQ(host.status, UpgradeStatus::BIN_DATA) << "a running upgrade keeps its status";
    EXPECT_TRUE(host.posted.empty());
  }
  {
    FakeDecoderHost host;
    // Three payload bytes give a length of 6, one less than the shortest report accepted above, so
    // neither the mode nor the model may be taken from it.
    Feed(host, 3, MCU_HANDSHAKE, OP_UPDATE, "F1 59 01");
    EXPECT_EQ(host.last_mode, -1) << "a short handshake report changes nothing";
    EXPECT_TRUE(host.LogHas("MCU_HANDSHAKE ignore short frame length=6\n"));
  }
}

// An acknowledgement counts only in the state that waits for it. One that arrives after a failure
// must leave UPG_FAILED alone, or a late reply would bring a dead upgrade back to sending.
TEST(UpgradeAcknowledgements, move_the_upgrade_status_only_from_the_expected_state) {
  using S = UpgradeStatus;
  struct AckCase {
    const char* what;
    std::uint8_t group, code, status_byte;
    S before, after;
    // Given to the host's boundary. When false, a busy data acknowledgement belongs to earlier
    // traffic and must not ask for a retransmit, so comm stays 0.
    bool after_boundary = true;
    // The value host.comm must have afterwards; 1 is the request for a retransmit.
    int comm = 0;
  };
  // Status bytes other than ready are not treated alike. For enter, 0x33 counts as busy and gives
  // UPG_NOT_READY, but for flash erase it changes nothing. A busy data acknowledgement keeps
  // UPG_WAIT_ACK and sets comm, because the block is to be sent again and the upgrade has not
  // failed.
  const std::vector<AckCase> cases = {
      {"enter ready", 3, 1, ACK_READY, S::UPG_ENTER, S::UPG_START},
      {"enter ready after erase", 3, 1, ACK_READY, S::UPG_ERASED, S::UPG_START},
      {"enter busy", 3, 1, ACK_NOT_READY, S::UPG_ENTER, S::UPG_NOT_READY},
      {"enter, other status counts as busy", 3, 1, 0x33, S::UPG_ENTER, S::UPG_NOT_READY},
      {"start ready", 3, 2, ACK_READY, S::UPG_START, S::BIN_DATA},
      {"start ready while already sending", 3, 2, ACK_READY, S::BIN_DATA, S::BIN_DATA},
      {"start busy", 3, 2, ACK_NOT_READY, S::UPG_START, S::UPG_NOT_READY},
      {"bootloader enter busy changes nothing", 3, 160, ACK_NOT_READY, S::UPG_ENTER, S::UPG_ENTER},
      {"second MCU start", 3, 168, ACK_READY, S::UPG_START, S::BIN_DATA},
      {"data ready", 3, 3, ACK_READY, S::UPG_WAIT_ACK, S::BIN_DATA},
      {"data busy asks for a retransmit", 3, 3, ACK_NOT_READY, S::UPG_WAIT_ACK, S::UPG_WAIT_ACK,
       true, 1},
      {"data from before the boundary", 3, 3, ACK_NOT_READY, S::UPG_WAIT_ACK, S::UPG_WAIT_ACK,
       false, 0},
      {"data ack after a failure", 3, 3, ACK_READY, S::UPG_FAILED, S::UPG_FAILED},
      {"flash erase", 2, 2, ACK_READY, S::UPG_START, S::UPG_ERASED},
      {"flash erase busy", 2, 2, ACK_NOT_READY, S::UPG_START, S::UPG_NOT_READY},
      {"flash erase, other status", 2, 2, 0x33, S::UPG_START, S::UPG_START},
      {"flash program start", 2, 3, ACK_READY, S::UPG_START, S::BIN_DATA},
      {"flash data", 2, 4, ACK_READY, S::UPG_WAIT_ACK, S::BIN_DATA},
      {"flash data busy", 2, 4, ACK_NOT_READY, S::UPG_WAIT_ACK, S::UPG_WAIT_ACK, true, 1},
  };
  for (const auto& c : cases) {
    FakeDecoderHost host;
    host.status = c.before;
    host.boundary.after = c.after_boundary;
    // Two hex digits and the terminating zero need 3 of the 4 bytes. The %02X keeps the leading
    // zero, which Bytes needs: 0x0A must become "0A".
    char payload[4];
    std::snprintf(payload, sizeof payload, "%02X", c.status_byte);
    Feed(host, c.group, c.code, OP_ACK, payload);
    EXPECT_EQ(host.status, c.after) << c.what;
    EXPECT_EQ(host.comm, c.comm) << c.what;
  }
}

TEST(UpgradeAcknowledgements,
     flash_start_acknowledgements_log_busy_in_any_state_and_ready_only_while_starting) {
  using S = UpgradeStatus;
  struct LogCase {
    const char* what;
    std::uint8_t code;
    const char* status_byte;
    const char* line;
    bool logged;
  };
  const std::vector<LogCase> cases = {
      {"erase busy", FLASH_CHIP_ERASE, "60", "FLASH CHIP ERASE: ACK_NOT_READY\n\n", true},
      {"program start busy", FLASH_PROGRAM_START, "60", "FLASH UPG_START: ACK_NOT_READY\n\n", true},
      {"erase ready", FLASH_CHIP_ERASE, "0A", "FLASH CHIP ERASE: ACK_READY\n\n", false},
      {"program start ready", FLASH_PROGRAM_START, "0A", "FLASH UPG_START: ACK_READY\n\n", false},
  };
  for (const auto& c : cases) {
    FakeDecoderHost host;
    // Data is already being sent, so these start acknowledgements come too late. Busy ones are
    // still logged, ready ones are not, and neither may change the status.
    host.status = S::BIN_DATA;
    Feed(host, 2, c.code, OP_ACK, c.status_byte);
    // Comparing with the flag also checks the rows where the line must be absent.
    EXPECT_EQ(host.LogHas(c.line), c.logged) << c.what;
    EXPECT_EQ(host.status, S::BIN_DATA) << c.what;
  }
}

}  // namespace
}  // namespace velmox::device
