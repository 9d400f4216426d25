// The unit's command set: one method per command (writes "_Ctrl"/"Set_",
// reads "Get_"), each filling the payload of its frames and handing them to
// the link in one of the fixed shapes. DeviceProtocol derives from this class
// and supplies the transport; the methods never interpret a reply (values
// arrive through the reply decoders as window messages).
//
// Shapes. A write with `direct` true is sent at once and waits up to 10 s for
// the next reply frame; with `direct` false it is queued for the command
// thread, and dropped while command control is off. Reads are sent at once and
// wait for one reply per request (10 s unless the command says otherwise).
// Every method returns true when each of its frames was answered (direct) or
// queued (queued), false when one was not, or when the call was refused: a
// value array shorter than the range, a payload that does not fit a frame.
//
// Threads: any thread may call; direct and read calls block it for the wait.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "device/frame_capacity.h"
#include "device/link_locks.h"
#include "device/value_records.h"
#include "platform/clock.h"

namespace velmox::device {

// One link of CH_Link_Ctrl and its trim and delay twins.
struct LinkPair {
  std::uint8_t from = 0;
  std::uint8_t to = 0;
};

// One channel of Compressor_Ctrl2.
struct Compressor2ChannelSettings {
  float threshold_db = 0;
  std::int32_t attack_ms = 0;
  std::uint32_t release_ms = 0;
};

// The cross-source automatic switching block, sent unchanged (52 bytes).
struct CsAutoSettings {
  std::uint8_t first = 0;                   // sent as the window holds it
  std::array<std::uint8_t, 11> switches{};  // 0 or 1
  std::array<float, 9> values{};            // IEEE-754, little-endian on the wire
  std::uint8_t mode = 0, front = 0, surround = 0, subwoofer = 0;

  // The 52 wire bytes.
  std::array<std::uint8_t, 52> Bytes() const;
};

// Reply waits of the shapes.
inline constexpr platform::Millis kReplyWait{10000};
inline constexpr platform::Millis kSceneDataWait{20000};
inline constexpr platform::Millis kShortReadWait{500};
inline constexpr platform::Millis kPresetWait{1000};

// Direct requests in a row a transfer or a read lets go unanswered before it
// stops and reports the unit silent (one or two lost answers are let pass).
inline constexpr int kUnansweredLimit = 3;

class DeviceCommands {
 public:
  DeviceCommands() = default;
  virtual ~DeviceCommands() = default;
  DeviceCommands(const DeviceCommands&) = delete;
  DeviceCommands& operator=(const DeviceCommands&) = delete;

  // The model parameters the encoders use (output channels, mixer inputs,
  // two-byte trim, extended Q). Any thread.
  void SetCommandModelParams(const CommandModelParams& params);
  CommandModelParams GetCommandModelParams() const;

  // Direct requests in a row that went out and got no answer in time; any
  // answer sets it back to 0. A transfer or a read sets it to 0 when it
  // starts and stops once it reaches kUnansweredLimit. Any thread.
  int unanswered_in_a_row() const { return unanswered_.load(); }
  void ResetUnanswered() { unanswered_.store(0); }
  bool UnitSilent() const { return unanswered_in_a_row() >= kUnansweredLimit; }
  // Calibration statuses the unit's replies and reports carried that the
  // decoder could read, so far: a status poll that left it unchanged went
  // unanswered or its answer was unreadable. Any thread.
  std::uint32_t calibration_statuses_read() const { return calibration_statuses_.load(); }

  // The last A2B control block the unit reported; the DSP decoder stores it.
  A2BBlock GetA2BBlock() const;
  void StoreA2BBlock(const A2BBlock& block);

  // --- Scene transfers (FLASH group; always sent at once) ---
  bool SaveScene(std::uint8_t scene, std::uint8_t immediately);
  bool ReadScene(std::uint8_t from, std::uint8_t to);
  bool DeleteScene(std::uint8_t scene);
  // Refused (false, nothing sent) for names longer than 28 bytes.
  bool SetSceneName(std::uint8_t scene, std::span<const std::uint8_t> name);
  bool GetSceneName(std::uint8_t scene);
  bool GetSceneProfile(std::uint8_t scene, std::uint16_t offset, std::uint8_t length);
  // Refused for more than 53 data bytes (split longer data).
  bool SetSceneProfile(std::uint8_t scene, std::uint16_t offset,
                       std::span<const std::uint8_t> data);
  bool GetSceneProfileSize(std::uint8_t scene);
  bool GetSceneId();
  bool GetSceneValid();

  // --- Output-channel DSP commands ---
  bool Filter_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                   std::uint8_t filter, int frequency, std::uint8_t slope, std::uint8_t type,
                   bool direct);
  bool EQ_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel, std::uint8_t band,
               int frequency, float q, float gain, std::uint8_t band_type, bool direct);
  bool Delay_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                  std::span<const float> delays_ms, bool direct);
  bool Trim_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                 std::span<const float> trims_db, bool direct);
  bool Mute_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                    std::span<const std::uint8_t> mutes, bool direct);
  bool Phase_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                  std::span<const std::uint8_t> phases, bool direct);
  bool Remap_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t output_channel,
                     std::span<const std::uint8_t> inputs, bool direct);
  bool CH_Type_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                    std::span<const std::uint8_t> types, bool direct);
  bool CH_Link_Ctrl(std::uint8_t scene, std::uint8_t link, std::span<const LinkPair> pairs,
                    bool direct);
  bool CH_Lock_Ctrl(std::uint8_t scene, std::uint8_t lock, bool direct);
  bool DSP_Bypass_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                       std::uint8_t bypass, bool direct);
  bool PEQ_Reset_Ctrl(std::uint8_t scene, std::uint8_t source,
                      std::span<const std::uint8_t> channels, bool direct);
  bool PEQ_Bypass_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                       std::span<const std::uint8_t> bypasses, bool direct);
  bool CH_Trim_Link_Ctrl(std::uint8_t scene, std::uint8_t link, std::span<const LinkPair> pairs,
                         bool direct);
  bool CH_Delay_Link_Ctrl(std::uint8_t scene, std::uint8_t link, std::span<const LinkPair> pairs,
                          bool direct);
  bool Solo_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                 std::span<const std::uint8_t> solos, bool direct);
  bool HPF_Q_Fact_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                       std::span<const std::uint8_t> modes, bool direct);
  bool LPF_Q_Fact_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                       std::span<const std::uint8_t> modes, bool direct);
  bool Spk_Dist_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                     std::span<const std::uint16_t> distances, bool direct);
  bool Output_Bridge_Ctrl(std::uint8_t scene, std::uint8_t source,
                          std::span<const std::int32_t> values, bool direct);

  bool Get_Filter(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_EQ(std::uint8_t scene, std::uint8_t source, std::uint8_t channel, int first_band,
              int last_band);
  bool Get_Delay(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Trim(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Mute_Ch(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Phase(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Remap_Ch(std::uint8_t scene, std::uint8_t source, std::uint8_t output_channel,
                    std::uint8_t last);
  bool Get_CH_Type(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_CH_Link(std::uint8_t scene);
  bool Get_CH_Lock(std::uint8_t scene);
  bool Get_All_Bypass(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_PEQ_Reset(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_PEQ_Bypass(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_CH_Trim_Link(std::uint8_t scene);
  bool Get_CH_Delay_Link(std::uint8_t scene);
  bool Get_Ch_Solo(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_HPF_Q_Fact_Mode(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_LPF_Q_Fact_Mode(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Spk_Dist(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Ouput_Bridge(std::uint8_t scene, std::uint8_t source, std::uint8_t count);

  // --- Input, source, volume and mixer DSP commands ---
  bool Source_Switch_Ctrl(std::uint8_t source, bool direct);
  bool Main_Volume_Ctrl(float volume, bool direct);  // rounded, halves away from zero
  bool Subwoofer_Volume_Ctrl(int volume, bool direct);
  bool Mute_Ctrl(std::uint8_t mute, bool direct);
  bool Mix_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first_output, int last_output,
                   std::span<const std::uint32_t> input_masks, bool direct);
  bool Input_Trim_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                       std::span<const std::int8_t> gains, bool direct);
  bool Mute_Input_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                          std::span<const std::uint8_t> mutes, bool direct);
  bool Input_Phase_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                        std::span<const std::uint8_t> phases, bool direct);
  // At most 8 bands (one frame); frequencies, Qs and gains hold one entry per band.
  bool Input_EQ_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel, int first_band,
                     int last_band, std::span<const int> frequencies, std::span<const float> qs,
                     std::span<const float> gains, bool direct);
  bool Input_Mix_Trim_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t input,
                           int first_output, int last_output, std::span<const std::int8_t> trims,
                           bool direct);
  bool Input_Ch_Threshold_Ctrl(int threshold, bool direct);
  bool Input_Mix_Trim_Ctrl2(std::uint8_t scene, std::uint8_t source, int first_input,
                            int last_input, std::uint8_t output_channel,
                            std::span<const std::int8_t> trims, bool direct);
  bool Input_Delay_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                        std::span<const float> delays_ms, bool direct);
  bool Mix_Type_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t type, bool direct);
  bool Mix_Type2_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t type, bool direct);
  bool Mix_Source_Switch_Ctrl(std::uint8_t source, bool direct);
  bool Cross_Source_Mix_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                             std::uint8_t vice_source, std::uint8_t vice_channel,
                             std::uint8_t vice_gain, bool direct);
  bool Cross_Source_Mix_Ctrl_CS47048(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                                     std::uint8_t vice_source, std::uint8_t vice_channel,
                                     bool direct);
  // 1 to 16 bytes (more are cut to 16); nothing is sent for an empty block.
  bool A2B_Ctrl_Set(std::span<const std::uint8_t> block, bool direct);
  bool A2B_Ctrl_Select(std::uint8_t subtype, bool direct);
  bool Hi_Level_16Ch_Switch_Ctrl(int on, bool direct);

  bool Get_Source_Config();
  bool Get_Source();
  bool Get_Main_Volume();
  bool Get_Subwoofer_Volume();
  bool Get_Mute();
  bool Get_Mix_Ch(std::uint8_t scene, std::uint8_t source, int first_output, int last_output);
  bool Get_Input_Trim(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Mute_Input_Ch(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Phase_Input_Ch(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Input_EQ(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                    std::uint8_t first_band, std::uint8_t last_band);
  bool Get_Input_Mix_CH_Trim(std::uint8_t scene, std::uint8_t source, std::uint8_t input,
                             std::uint8_t first_output, std::uint8_t last_output);
  bool Get_Input_Threshold(std::uint8_t scene, std::uint8_t source, bool direct);
  bool Get_Input_Noise(std::uint8_t first, std::uint8_t last, bool direct);
  bool Get_Output_Noise(std::uint8_t first, std::uint8_t last, bool direct);
  bool Get_Input_Delay(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Mix_Type(std::uint8_t scene, std::uint8_t source);
  bool Get_Mix_Source();
  bool Get_Mix_Source2(std::uint8_t scene, std::uint8_t source, std::uint8_t channel);
  bool Get_Mix_Source2_CS47048(std::uint8_t scene, std::uint8_t source, std::uint8_t channel);
  bool Get_A2B_Ctrl();
  bool Get_Hi_Level_16Ch_Switch();
  bool Get_Mix_Type2(std::uint8_t scene, std::uint8_t source);

  // --- Effects, calibration and service DSP commands ---
  bool IRC_Ctrl(std::uint8_t control, std::uint16_t channel_mask, std::uint8_t mode, bool direct);
  bool IRC_Set_Test_Mic(std::uint8_t on, bool direct);
  bool IRC_Sel_Test_Module(std::uint8_t module, bool direct);
  bool Sel_Remote_CH_Ctrl(std::uint16_t selection, bool direct);
  bool Remote_CH_Volume_Ctrl(std::uint8_t volume, bool direct);
  bool Speaker_Config_Ctrl(std::uint8_t configuration, bool direct);
  bool Factory_Preset_Ctrl(std::uint8_t mode);  // always at once, 1000 ms
  bool Setup_Mode_Ctrl(std::uint8_t mode);      // always at once, 1000 ms
  bool AUTO_ON_Ctrl(std::uint8_t first, std::uint8_t second, bool direct);
  bool IRC_Active_Bypass_Ctrl(std::uint8_t first, std::uint8_t second, bool direct);
  bool CS_Auto_Setting_Ctrl(const CsAutoSettings& block, bool direct);
  bool Compressor_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                       const std::uint8_t& bypass, const float& threshold_db, const float& ratio,
                       const std::int32_t& attack_ms, const std::int32_t& release_ms,
                       const float& soft_knee_db, bool direct);
  bool Amp_Mute_Ctrl(std::uint8_t mute, bool direct);
  bool Set_MemData(std::uint32_t address, std::uint32_t data, bool direct);
  bool Rem_Out_Ctrl(std::uint8_t remote_out1, std::uint8_t remote_out2, bool direct);
  bool Compressor_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                          std::span<const std::uint8_t> on, bool direct);
  bool Compressor_Ctrl2(std::uint8_t scene, std::uint8_t source, int first, int last,
                        std::span<const Compressor2ChannelSettings> settings, bool direct);
  bool Spk_Ohm_Ctrl(std::uint8_t impedance, bool direct);
  bool Noise_Gate_Ctrl(std::uint8_t on, bool direct);
  bool Noise_Gate_Drc_Gain_Ctrl(int ignored1, int ignored2, int index, bool direct);
  bool Noise_Gate_Threshold_Ctrl(int ignored1, int ignored2, int index, bool direct);
  bool Spk_Ohm13_21_Ctrl(std::uint8_t ohm13, std::uint8_t ohm21, bool direct);

  bool IRC_Get();
  bool IRC_Get_Distance(std::uint8_t first, std::uint8_t last);
  bool IRC_Get_Trim(std::uint8_t first, std::uint8_t last);
  bool IRC_Get_EQ(std::uint8_t channel, std::uint8_t first_band, std::uint8_t last_band);
  bool IRC_Get_Spk_Size(std::uint8_t first, std::uint8_t last);
  bool IRC_Get_Spk_Phase(std::uint8_t first, std::uint8_t last);
  bool IRC_Get_Spk_Level(std::uint8_t first, std::uint8_t last);
  bool IRC_Get_Spectrum(std::uint8_t channel, std::uint8_t first_band, std::uint8_t last_band);
  bool IRC_Get_Noise_Level(std::uint8_t first, std::uint8_t last);
  bool IRC_Get_RTA();
  bool Get_Sel_Remote_CH();
  bool Get_Speaker_Config();
  bool Get_Factory_Preset();
  bool Get_Setup_Mode();
  bool Get_AUTO_ON();
  bool Get_Compressor(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Amp_Mute();
  // Sent at once unless `direct` is false (then queued: the mixer's
  // status timer must not block the UI thread on a silent unit).
  bool Get_InDistort(std::uint8_t scene, std::uint8_t source, std::uint8_t first,
                     std::uint8_t last, bool direct = true);
  bool Get_OutDistort(std::uint8_t scene, std::uint8_t source, std::uint8_t first,
                      std::uint8_t last, bool direct = true);
  bool Get_MemData(std::uint32_t address);
  bool Get_Rem_Out();
  bool Get_Compressor_Ch_On(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Compressor2(std::uint8_t scene, std::uint8_t source, int first, int last);
  bool Get_Spk_Ohm();
  bool Get_Noise_Gate();
  bool Get_Noise_Gate_Gain();
  bool Get_Noise_Gate_Threshold();
  bool Get_Spk_Ohm13_21();

  // --- Microcontroller and karaoke commands ---
  bool Set_Power_Off_Time(int delay_ms, bool direct);
  bool Set_Acc(int delay, bool direct);
  bool Set_Usb_Power_Pin(int value, bool direct);
  bool Set_RemOutDelay(int delay, bool direct);
  // Always at once. Refused when both parts do not fit the 40-byte block.
  bool SetPWD(std::span<const std::uint8_t> password, std::span<const std::uint8_t> remark);
  bool MCU_Reboot_Ctrl();  // always at once

  bool Get_Flash_Version();       // 500 ms
  bool Get_Bootloader_Version();  // 500 ms
  bool GetPWD();
  bool Get_Test_Pin(bool direct);
  bool Get_Delay_Power_Off_Time();  // 500 ms
  bool Get_Acc();
  bool Get_Usb_Power_Pin();
  bool Get_RemOutDelay();

  bool KTV_Mic_Volume_Ctrl(int value, bool direct);
  bool KTV_Music_Volume_Ctrl(int value, bool direct);
  bool KTV_Howling_Ctrl(int value, bool direct);
  bool KTV_Echo_Level_Ctrl(int value, bool direct);
  bool KTV_Echo_Delay_Ctrl(int value, bool direct);  // two bytes, big-endian
  bool KTV_Reverb_Level_Ctrl(int value, bool direct);
  bool KTV_Reverb_Time_Ctrl(int value, bool direct);
  bool KTV_Voice_Changer_Ctrl(int value, bool direct);
  bool KTV_Bass_Gain_Ctrl(int value, bool direct);    // signed
  bool KTV_Treble_Gain_Ctrl(int value, bool direct);  // signed
  bool Get_KTV_Mic_Volume();
  bool Get_KTV_Music_Volume();
  bool Get_KTV_Howling();
  bool Get_KTV_Echo_Level();
  bool Get_KTV_Echo_Delay();
  bool Get_KTV_Reverb_Level();
  bool Get_KTV_Reverb_Time();
  bool Get_KTV_Voice_Changer();
  bool Get_KTV_Bass_Gain();
  bool Get_KTV_Treble_Gain();

  // The shared bodies of the split commands.
  bool SendDelaySplit(std::uint8_t code, std::uint8_t scene, std::uint8_t source, int first,
                      int last, std::span<const float> delays_ms, bool direct, const char* name);
  bool GetEqSplit(std::uint8_t code, std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                  int first_band, int last_band, int bands_per_frame, const char* name);
  bool GetChannelRangeSplit(std::uint8_t code, std::uint8_t scene, std::uint8_t source, int first,
                            int last, int channels_per_frame, const char* name);

 protected:
  // The transport, supplied by the link.
  // Sends one frame at once (any HID session) and waits up to `wait` for the
  // next reply frame; true when one arrived. Logs a failed wait itself.
  virtual bool SendAndWaitReply(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                                std::span<const std::uint8_t> payload, platform::Millis wait) = 0;
  // Queues one frame for the command thread while command control is on;
  // false (nothing queued) otherwise.
  virtual bool QueueCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                            std::span<const std::uint8_t> payload) = 0;
  // One finished log line.
  virtual void CommandLog(std::string_view line) = 0;
  // The transport tells whether a direct request it sent was answered.
  void CountAnswer(bool answered) {
    if (answered) {
      unanswered_.store(0);
    } else {
      unanswered_.fetch_add(1);
    }
  }

  void CountCalibrationStatus() { calibration_statuses_.fetch_add(1); }

  // The write shape: direct or queued. Refuses a payload longer than a frame.
  bool Write(std::uint8_t group, std::uint8_t command, std::span<const std::uint8_t> payload,
             bool direct, const char* name);
  // The read shape: sent at once, one reply awaited.
  bool Read(std::uint8_t group, std::uint8_t command, std::span<const std::uint8_t> payload,
            platform::Millis wait = kReplyWait);
  // A read that is queued unless `direct`.
  bool ReadOrQueue(std::uint8_t group, std::uint8_t command, std::span<const std::uint8_t> payload,
                   bool direct);

 private:
  bool RangeWrite(std::uint8_t code, std::uint8_t scene, std::uint8_t source, int first, int last,
                  std::span<const std::uint8_t> values, bool direct, const char* name);
  bool LinkWrite(std::uint8_t code, std::uint8_t scene, std::uint8_t link,
                 std::span<const LinkPair> pairs, bool direct, const char* name);
  bool RangeRead(std::uint8_t code, std::uint8_t scene, std::uint8_t source, int first, int last);
  bool KtvWrite(std::uint8_t code, int value, bool direct, const char* name);
  bool Refuse(const char* name, const char* why);

  mutable RankedLock<std::mutex, LinkLockRank::kParams> params_mutex_;
  CommandModelParams params_;
  // The A2B lock: decoder (report thread) and A2B_Ctrl_Select.
  mutable RankedLock<std::mutex, LinkLockRank::kA2B> a2b_mutex_;
  A2BBlock a2b_;
  std::atomic<int> unanswered_{0};
  std::atomic<std::uint32_t> calibration_statuses_{0};
};

}  // namespace velmox::device
