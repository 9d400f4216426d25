// The emulated amplifier answers the unit's protocol from its stored state.
#include <gtest/gtest.h>

#include <functional>

#include "emulator/dsp_state.h"
#include "emulator/virtual_amplifier.h"
#include "wire_bytes.h"

namespace velmox::emulator {
namespace {

using testing::Host;
using testing::Wire;
using Replies = std::vector<std::string>;

// The frames of the wire description, byte for byte (checksums included).
TEST(VirtualAmplifier, AnswersTheWorkedFrames) {
  // A frame is AA 55, a length, group, command, operation, payload and checksum. The length counts
  // the bytes from group to payload, and the checksum brings the sum from the length on to zero
  // modulo 256. For the source read, 03 + 01 + 01 + 66 is 6B, so the last byte is 95.
  struct Exchange {
    const char* name;
    std::function<void(AmplifierState&)> setup;
    std::string request;  // the frame the tool writes (after report id 0)
    Replies replies;      // the frames the unit sends back, in order
  } cases[] = {
      {"handshake in application mode",
       nullptr,
       "AA 55 08 03 08 BB 00 00 00 00 00 32",
       {"AA 55 08 03 08 DD F1 59 01 2F 01 95"}},
      {"handshake with a password set and a wrong value",
       [](AmplifierState& s) { s.config.password = 0x12345678; },
       "AA 55 08 03 08 BB 00 00 00 00 00 32",
       {"AA 55 08 03 08 DD F2 00 00 00 00 1E"}},
      {"ping is never answered", nullptr, "AA 55 03 03 93 BB AC", {}},
      {"PC leaves, no answer", nullptr, "AA 55 04 03 1F BB 00 1F", {}},
      {"EQ write is acknowledged",
       nullptr,
       Wire("01 06 BB 00 00 00 00 00 64 01 00 00 12 00"),
       {"AA 55 04 01 06 EE 0A FD"}},
      {"scene save of scene 3", nullptr, Wire("02 08 BB 03 00"), {"AA 55 05 02 08 EE 0A 03 F6"}},
      {"factory reset", nullptr, Wire("03 90 BB"), {"AA 55 04 03 90 EE 0A 71"}},
      {"source read",
       [](AmplifierState& s) {
         // Stored values are keyed by group and command, so {1, 1} is what the request 01 01 66
         // reads.
         s.values.Set({1, 1}, 3);
       },
       "AA 55 03 01 01 66 95",
       {"AA 55 04 01 01 DD 03 1A"}},
      {"valid-scene mask read",
       [](AmplifierState& s) { s.valid_mask = 0x0205; },
       Wire("02 0F 66"),
       {"AA 55 05 02 0F DD 02 05 06"}},
  };
  for (const auto& c : cases) {
    VirtualAmplifier unit;
    if (c.setup) unit.WithState(c.setup);
    Host host(unit);
    // The write counts the whole report, one id byte plus 64, however short the frame in it is.
    ASSERT_EQ(host.Write(c.request), 65) << c.name;
    EXPECT_EQ(host.Drain(), c.replies) << c.name;
  }
}

// The worked frames expect no answer to this command when it carries 00, so the flag in the stored
// state is what the test looks at.
TEST(VirtualAmplifier, PcConnectIsRemembered) {
  VirtualAmplifier unit;
  Host host(unit);
  host.Send("03 1F BB 01");
  bool connected = false;
  unit.WithState([&](AmplifierState& s) { connected = s.pc_connected; });
  EXPECT_TRUE(connected);
}

// The reply's payload is mode, model, firmware major, firmware minor and password control. Mode F0
// is the loader, F1 the running application; F0 comes with zeros in place of the rest. A default
// unit gives 59 01 2F 01: model 89, firmware 1 and 47.
TEST(VirtualAmplifier, HandshakeReportsModeModelAndVersion) {
  struct Case {
    const char* name;
    // Edits the configuration before the unit is built from it. It is called without a null check,
    // so every case must supply one.
    std::function<void(AmplifierConfig&)> config;
    const char* request;
    const char* reply;
  } cases[] = {
      {"loader", [](AmplifierConfig& c) { c.application_running = false; },
       "03 08 BB 00 00 00 00 00", "03 08 DD F0 00 00 00 00"},
      {"right password", [](AmplifierConfig& c) { c.password = 0x01020304; },
       "03 08 BB 01 02 03 04 00", "03 08 DD F1 59 01 2F 01"},
      {"other model and firmware, no password control",
       [](AmplifierConfig& c) {
         c.model = 47;
         c.firmware_major = 2;
         c.firmware_minor = 3;
         c.password_control = false;
       },
       "03 08 BB 00 00 00 00 00", "03 08 DD F1 2F 02 03 00"},
  };
  for (const Case& c : cases) {
    AmplifierConfig config;
    c.config(config);
    VirtualAmplifier unit(config);
    Host host(unit);
    // The password travels big-endian in the first four payload bytes: 01 02 03 04 is 0x01020304.
    host.Send(c.request);
    EXPECT_EQ(host.Drain(), Replies{Wire(c.reply)}) << c.name;
  }
}

// A password locks the unit until a handshake carries it. The same source read is sent before and
// after that handshake, so the lock alone explains the silence.
TEST(VirtualAmplifier, OutsideTheApplicationOnlyTheLinkCommandsAreAnswered) {
  AmplifierConfig config;
  config.password = 7;
  VirtualAmplifier unit(config);
  Host host(unit);
  host.Send("01 01 66");  // source read while locked
  EXPECT_TRUE(host.Drain().empty()) << "a locked unit says nothing about its settings";
  host.Send("03 08 BB 00 00 00 07 00");  // the right password
  host.Drain();
  host.Send("01 01 66");  // a new unit's source: 0x56, high level
  EXPECT_EQ(host.Drain(), Replies{Wire("01 01 DD 56")});
}

// Password control: [1, action, auth BE32, new BE32] -> ACK [status].
TEST(VirtualAmplifier, PasswordControlStatuses) {
  // Action 1 sets or changes, action 2 clears. Status 00 is done, 01 a malformed request (unknown
  // action, short payload, new value zero), 02 a wrong current password, 03 nothing to clear, 04
  // no handshake yet. After any refusal the old password must still be in place.
  struct Case {
    const char* name;
    std::optional<std::uint32_t> password;
    bool handshake_first;
    const char* request;
    const char* status;
    std::optional<std::uint32_t> password_after;
  } cases[] = {
      {"set a first password", std::nullopt, true, "01 01 00 00 00 00 00 00 00 05", "00", 5},
      {"change with the right value", 5u, true, "01 01 00 00 00 05 00 00 00 09", "00", 9},
      {"change with a wrong value", 5u, true, "01 01 00 00 00 06 00 00 00 09", "02", 5},
      {"change to no value", 5u, true, "01 01 00 00 00 05 00 00 00 00", "01", 5},
      {"clear", 5u, true, "01 02 00 00 00 05 00 00 00 00", "00", std::nullopt},
      {"clear without a password", std::nullopt, true, "01 02 00 00 00 05 00 00 00 00", "03",
       std::nullopt},
      {"unknown action", 5u, true, "01 03 00 00 00 05 00 00 00 00", "01", 5},
      {"short payload", 5u, true, "01 01 00 00", "01", 5},
      {"before any handshake", std::nullopt, false, "01 01 00 00 00 00 00 00 00 05", "04",
       std::nullopt},
  };
  for (const Case& c : cases) {
    AmplifierConfig config;
    config.password = c.password;
    VirtualAmplifier unit(config);
    Host host(unit);
    if (c.handshake_first) {
      // An empty optional compares unequal to 5, so a unit without a password gets the handshake
      // with zeros.
      host.Send(c.password == 5u ? "03 08 BB 00 00 00 05 00" : "03 08 BB 00 00 00 00 00");
      host.Drain();
    }
    host.Send(std::string("03 09 BB ") + c.request);
    EXPECT_EQ(host.Drain(), Replies{Wire(std::string("03 09 EE ") + c.status)}) << c.name;
    EXPECT_EQ(unit.Config().password, c.password_after) << c.name;
  }
}

// The handshake comes first so that status 04 cannot be the reason for the refusal. The payload is
// the one that sets a first password with status 00 on a unit that has the feature.
TEST(VirtualAmplifier, PasswordControlUnsupported) {
  AmplifierConfig config;
  config.password_control = false;
  VirtualAmplifier unit(config);
  Host host(unit);
  host.Send("03 08 BB 00 00 00 00 00");
  host.Drain();
  host.Send("03 09 BB 01 01 00 00 00 00 00 00 00 05");
  EXPECT_EQ(host.Drain(), Replies{Wire("03 09 EE 05")});
}

// Both frames look like handshake replies but follow no request, so a host has to be ready for 03
// 08 DD at other times too. They come in the order of the two mode changes, F0 and then F1.
TEST(VirtualAmplifier, ReportsAModeChangeOnItsOwn) {
  VirtualAmplifier unit;
  Host host(unit);
  unit.SetApplicationRunning(false);
  unit.SetApplicationRunning(true);
  EXPECT_EQ(host.Drain(),
            (Replies{Wire("03 08 DD F0 00 00 00 00"), Wire("03 08 DD F1 59 01 2F 01")}));
}

// A change made on the unit goes out as a value frame, the form a read gets. Level -5 is the
// signed byte FB.
TEST(VirtualAmplifier, ReportsKnobAndSourceChangesOnItsOwn) {
  VirtualAmplifier unit;
  Host host(unit);
  unit.TurnVolumeKnob(-5);
  unit.SwitchSourceOnUnit(2);
  EXPECT_EQ(host.Drain(), (Replies{Wire("01 02 DD FB"), Wire("01 01 DD 02")}));
  host.Send("01 02 66");
  EXPECT_EQ(host.Drain(), Replies{Wire("01 02 DD FB")}) << "the new value is stored";
}

// The first payload byte of a trim write is the scene, 0 being the current one. The last byte of
// the save command picks the content: 01 commits the slot as it was written, 00 copies the current
// scene into it. The two trims, -6 as FA and -3 as FD, tell the results apart.
TEST(VirtualAmplifier, SaveImmediatelyKeepsWhatWasWrittenToTheSlot) {
  VirtualAmplifier unit;
  Host host(unit);
  host.Send("01 08 BB 00 00 00 00 FA");  // current scene: channel 0 trim -6
  host.Send("01 08 BB 05 00 00 00 FD");  // scene 5: channel 0 trim -3
  host.Send("02 08 BB 05 01");           // commit scene 5 as written
  host.Send("02 08 BB 06 00");           // save the current scene as scene 6
  host.Drain();
  // Scene 5 must keep FD. Had its save copied the current scene, it would read FA like scene 6.
  host.Send("01 08 66 05 00 00 00");
  host.Send("01 08 66 06 00 00 00");
  EXPECT_EQ(host.Drain(),
            (Replies{Wire("01 08 DD 05 00 00 00 FD"), Wire("01 08 DD 06 00 00 00 FA")}));
  // Scene n is bit n - 1, high byte first: scene 5 is 10 and scene 6 is 20, together 00 30.
  host.Send("02 0F 66");
  EXPECT_EQ(host.Drain(), Replies{Wire("02 0F DD 00 30")}) << "both slots hold a scene";
}

// For source 2 the stored code is 81 + 2 = 83, or 53 in hex, while input and gain come back as
// written. The second read also shows that a write to scene 3 leaves the current scene alone,
// where an unset entry reads 0A 00 00.
TEST(VirtualAmplifier, StoredScenesReportCrossSourceAsASourceCode) {
  VirtualAmplifier unit;
  Host host(unit);
  host.Send("01 47 BB 03 05 00 02 01 24");  // scene 3, HI input 0: BT input 1, gain 0x24
  host.Drain();
  host.Send("01 47 66 03 05 00");
  host.Send("01 47 66 00 05 00");  // the current scene: nothing set
  EXPECT_EQ(host.Drain(),
            (Replies{Wire("01 47 DD 03 05 00 53 01 24"), Wire("01 47 DD 00 05 00 0A 00 00")}))
      << "81 + source in a stored scene, the plain source in the current one";
}

// The order matters: volume 12 is saved in scene 4 before 20 replaces it in the current scene, so
// a volume read after the load shows whether the saved value really came back.
TEST(VirtualAmplifier, ScenesSaveLoadDeleteAndNames) {
  VirtualAmplifier unit;
  Host host(unit);
  host.Send("01 02 BB 0C");                 // volume 12 in the current scene
  host.Send("02 08 BB 04 00");              // save as scene 4
  host.Send("02 0B BB 04 04 4A 61 7A 7A");  // name scene 4 "Jazz"
  host.Send("01 02 BB 14");                 // volume 20
  EXPECT_EQ(host.Drain(), (Replies{Wire("01 02 EE 0A"), Wire("02 08 EE 0A 04"), Wire("02 0B EE 0A"),
                                   Wire("01 02 EE 0A")}));
  host.Send("02 09 BB 04 00");  // load scene 4
  EXPECT_EQ(host.Drain(), Replies{Wire("02 09 EE 0A 04")});

  host.Send("01 02 66");     // volume
  host.Send("02 0E 66");     // current scene id
  host.Send("02 0F 66");     // valid mask
  // The name reply has a fixed field of 16 bytes after the scene number: four letters and twelve
  // zeros for "Jazz", sixteen times FF for a slot without a name.
  host.Send("02 0B 66 04");  // name of scene 4
  host.Send("02 0B 66 05");  // name of scene 5 (never saved)
  // Volume 12 (the attenuation written) reports as the level -6 it stands for.
  EXPECT_EQ(host.Drain(), (Replies{
                              Wire("01 02 DD FA"),
                              Wire("02 0E DD 04"),
                              Wire("02 0F DD 00 08"),
                              Wire("02 0B DD 04 4A 61 7A 7A 00 00 00 00 00 00 00 00 00 00 00 00"),
                              Wire("02 0B DD 05 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"),
                          }));

  // Deletion has to clear both the mask bit of scene 4 (08 back to 00) and the name, which are
  // stored apart and read by separate commands.
  host.Send("02 0A BB 04");  // delete scene 4
  EXPECT_EQ(host.Drain(), Replies{Wire("02 0A EE 0A 04")});
  host.Send("02 0F 66");
  host.Send("02 0B 66 04");
  EXPECT_EQ(host.Drain(),
            (Replies{Wire("02 0F DD 00 00"),
                     Wire("02 0B DD 04 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF")}))
      << "a deleted slot is invalid and its name erased";
}

// A refusal carries status 01 where success has 0A. Save and load repeat the scene number after
// the status, a name write does not.
TEST(VirtualAmplifier, SceneCommandsRefuseWhatTheUnitCannotDo) {
  VirtualAmplifier unit;
  Host host(unit);
  host.Send("02 08 BB 0B 00");  // save scene 11
  host.Send("02 09 BB 02 00");  // load scene 2, never saved
  // 1D is 29, the number of bytes the loop appends, so length and data agree and a mismatch
  // between them is not what gets refused. Change both together.
  std::string long_name = "02 0B BB 01 1D";
  for (int i = 0; i < 29; ++i) long_name += " 41";
  host.Send(long_name);      // a 29-byte name
  host.Send("02 0B 66 0B");  // name of scene 11
  EXPECT_EQ(host.Drain(),
            (Replies{Wire("02 08 EE 01 0B"), Wire("02 09 EE 01 02"), Wire("02 0B EE 01"),
                     Wire("02 0B DD 0B FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF")}))
      << "every write gets its acknowledgement and every read its value frame";
}

// Each case goes through the store: the write is decoded and the read encoded again, and the two
// forms may differ. Without extended Q, a Q of 2.5 is written as 02 05 (tenths) but read back as
// 02 32 (50 hundredths). With it, both directions use two bytes of thousandths, 01 F4 being 500.
TEST(VirtualAmplifier, ReadRepliesAreEncodedFromStoredValues) {
  struct Case {
    const char* name;
    bool extended_q;
    const char* write;
    const char* read;
    const char* reply;
    // When set, a trim takes two bytes and holds an attenuation; cases that leave it out use one
    // signed byte.
    bool two_byte_trim = false;
  } cases[] = {
      {"trims, one signed byte", true, "01 08 BB 00 00 00 01 FD 00", "01 08 66 00 00 00 01",
       "01 08 DD 00 00 00 01 FD 00"},
      // A channel at -3.25 dB: the attenuation 3.25 written as 3 and 25
      // hundredths, read back as written
      {"two-byte trims read back as attenuation", true, "01 08 BB 00 00 00 00 03 19",
       "01 08 66 00 00 00 00", "01 08 DD 00 00 00 00 03 19", true},
      // A negative trim (a boost the unit does not give) reads back as none.
      {"two-byte trims never read back negative", true, "01 08 BB 00 00 00 00 FD E7",
       "01 08 66 00 00 00 00", "01 08 DD 00 00 00 00 00 00", true},
      // 1000 Hz, Q 2.5, +9.5 dB (27 = 9 + 18, type 0), tenths 5
      {"EQ band, extended Q read as thousandths", true, "01 06 BB 00 00 02 03 03 E8 02 01 F4 1B 05",
       "01 06 66 00 00 02 03 03", "01 06 DD 00 00 02 03 03 03 E8 02 01 F4 1B 05"},
      {"EQ band written in the short form, read back in hundredths", false,
       "01 06 BB 00 00 02 03 03 E8 02 05 3B 05",  // Q 2 + 5 tenths, type 1
       "01 06 66 00 00 02 03 03", "01 06 DD 00 00 02 03 03 03 E8 02 32 3B 05"},
      {"delay triples", true, "01 07 BB 00 00 00 01 02 01 F4 0A 00 00", "01 07 66 00 00 00 01",
       "01 07 DD 00 00 00 01 02 01 F4 0A 00 00"},
      {"mute range", true, "01 09 BB 00 00 01 02 01 01", "01 09 66 00 00 00 02",
       "01 09 DD 00 00 00 02 00 01 01"},
      {"high-pass filter", true, "01 05 BB 00 00 01 02 03 00 50 02", "01 05 66 00 00 01 01",
       "01 05 DD 00 00 01 01 03 00 50 02 01 4E 20 00"},
      {"lock", true, "01 0F BB 00 01", "01 0F 66 00", "01 0F DD 00 01"},
  };
  for (const Case& c : cases) {
    VirtualAmplifier unit;
    unit.WithState([&](AmplifierState& s) {
      s.config.extended_q = c.extended_q;
      s.config.two_byte_trim = c.two_byte_trim;
    });
    Host host(unit);
    host.Send(c.write);
    // Draining here also keeps the acknowledgement from standing before the value frame compared
    // next.
    ASSERT_EQ(host.Drain().size(), 1u) << c.name << ": the write is acknowledged once";
    // A read may cover more than was written. Muting channels 1 to 2 and reading 0 to 2 gives 00
    // 01 01, and the filter read returns the untouched low-pass (type 1, 4E20 = 20000 Hz, slope 0)
    // behind the high-pass.
    host.Send(c.read);
    EXPECT_EQ(host.Drain(), Replies{Wire(c.reply)}) << c.name;
  }
}

// What tests compare with the tool's settings: the values written, read
// through the store, and the unit's defaults where nothing was written.
TEST(VirtualAmplifier, DspStateViewShowsWhatWasWritten) {
  VirtualAmplifier unit;
  Host host(unit);
  for (const char* write : {
           "01 06 BB 00 00 02 03 03 E8 04 00 FA 2E 05",  // 1000 Hz, Q 4.25, -3.5 dB, type 1
           "01 05 BB 00 00 01 02 03 00 50 02",           // high-pass 80 Hz, type 3, slope 2
           "01 08 BB 00 00 00 01 FD 0C",                 // trims -3 and 12
           "01 07 BB 00 00 01 01 02 01 F4",              // delay 2.5 ms on channel 1
           "01 0E BB 00 01 02 00 01 05 04",              // link on: 0 -> 1, 5 -> 4
           "01 0F BB 00 01",                             // locked
       }) {
    host.Send(write);
    ASSERT_EQ(host.Drain().size(), 1u) << write;
  }
  unit.WithState([](AmplifierState& s) {
    const DspStateView view(s);
    // The gain byte is 32 times the type, plus the whole dB, plus 18; the tenths are then added
    // upwards. 2E is 46 = 32 + 14, so type 1 and 14 - 18 = -4, and 5 tenths make it -3.5. Q is 4
    // plus 00 FA, 250 thousandths.
    const StoredEqBand band = view.EqBand(2, 3);
    EXPECT_EQ(band.frequency, 1000);
    EXPECT_DOUBLE_EQ(band.q, 4.25);
    EXPECT_DOUBLE_EQ(band.gain, -3.5);
    EXPECT_EQ(band.type, 1);
    const StoredEqBand fresh = view.EqBand(2, 4);
    EXPECT_EQ(fresh.frequency, 50) << "a band never written reads as the unit's default";
    EXPECT_DOUBLE_EQ(fresh.q, 1.0);
    const StoredFilter hp = view.Filter(1, kHighPassFilter);
    EXPECT_EQ((std::vector<int>{hp.frequency, hp.type, hp.slope}), (std::vector<int>{80, 3, 2}));
    const StoredFilter lp = view.Filter(1, kLowPassFilter);
    EXPECT_EQ((std::vector<int>{lp.frequency, lp.type, lp.slope}), (std::vector<int>{20000, 1, 0}));
    // FD is -3 as a signed byte and 0C is 12. The one-byte form keeps a positive trim, unlike the
    // two-byte form, which reads a boost back as none.
    EXPECT_EQ(view.Trim(0), -3.0);
    EXPECT_EQ(view.Trim(1), 12.0);
    EXPECT_DOUBLE_EQ(view.Delay(1), 2.5);
    // The write carries the scene, the switch, the pair count and the pairs. Each pair keeps its
    // direction: 5 -> 4 must not come back as 4 -> 5.
    const StoredLinks links = view.Links();
    EXPECT_TRUE(links.on);
    EXPECT_EQ(links.pairs, (std::vector<std::pair<int, int>>{{0, 1}, {5, 4}}));
    EXPECT_TRUE(view.Locked());
  });
  // Unlinking writes no pairs: none are held any more.
  host.Send("01 0E BB 00 00 00");
  host.Drain();
  // Switching off with a count of zero must empty the earlier list, not just hide it behind the
  // flag.
  unit.WithState([](AmplifierState& s) {
    EXPECT_FALSE(DspStateView(s).Links().on);
    EXPECT_TRUE(DspStateView(s).Links().pairs.empty());
  });
}

// The unit is fresh, so values nobody has written must be answered too. A read over a range of
// channels gets one frame for the whole range, not one per channel.
TEST(VirtualAmplifier, ConnectReadsGetOneValueFrameEach) {
  // The requests of the current-scene read at connect, for 8 outputs.
  const char* requests[] = {
      "01 01 66",                    // source
      "01 02 66",                    // main volume
      "03 92 66",                    // ACC
      "03 97 66",                    // remote-out delay
      "03 95 66",                    // USB power
      "01 04 66",                    // mute
      "01 3F 66",                    // amp mute
      "02 0F 66",                    // valid mask
      "01 07 66 00 00 00 07",        // delay
      "01 0D 66 00 00 00 07",        // channel types
      "01 34 66 00 00 00 07",        // solo
      "01 0E 66 00",                 // links
      "01 0F 66 00",                 // lock
      "01 05 66 00 00 00 03",        // filters 0..3
      "01 12 66 00 00 00 07",        // EQ bypass
      "01 06 66 00 00 00 00 05",     // EQ bands 0..5 of channel 0
      "01 08 66 00 00 00 07",        // trims
      "01 09 66 00 00 00 07",        // channel mutes
      "01 0A 66 00 00 00 07",        // phases
      "01 0B 66 00 01 00 07",        // mixer masks of source 1
      "01 24 66 00 01 00 00 07",     // input mix trims
      "01 47 66 00 01 00 00 00 00",  // cross-source mix
      "02 0B 66 01",                 // scene 1 name
      "01 4C 66 00 00 04",           // output bridges
  };
  VirtualAmplifier unit;
  Host host(unit);
  for (const char* request : requests) {
    host.Send(request);
    auto replies = host.Drain();
    ASSERT_EQ(replies.size(), 1u) << request;
    // Behind AA 55, byte 2 of the reply is the length and bytes 3 to 5 are group, command and
    // operation, while the request strings start at the group.
    auto bytes = testing::Hex(replies[0]);
    auto sent = testing::Hex(request);
    EXPECT_EQ(bytes[3], sent[0]) << request << ": same group";
    EXPECT_EQ(bytes[4], sent[1]) << request << ": same command";
    EXPECT_EQ(bytes[5], 0xDD) << request << ": a value frame";
    // Group, command and operation already make a length of 3, so 4 means at least one payload
    // byte.
    EXPECT_GE(bytes[2], 4) << request << ": the decoders need a payload";
  }
  EXPECT_EQ(unit.Recorder().Received().size(), std::size(requests));
}

}  // namespace
}  // namespace velmox::emulator
