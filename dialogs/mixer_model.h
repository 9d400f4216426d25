// The mixer's logic without a window: which inputs and outputs the grid has,
// the cell state (routing mask bit and trim), the input phases and delays,
// the bridge partners, the cross-source ("vice") columns and the meter poll
// schedule. The window (CMixerWnd) binds skin controls to it; tests drive it
// with a recording link.
//
// Every change is stored in the Profile at once and sent at once through the
// MixerLink; the model never blocks. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "control/value_edit_rule.h"
#include "model/model_config.h"
#include "model/profile.h"

namespace velmox::dialogs {

// What the mixer sends. The session's implementation queues the commands on
// the open device link and calls the controller; tests record the calls.
class MixerLink {
 public:
  virtual ~MixerLink() = default;
  // Input_Mix_Trim_Ctrl: scene 0, one output, one trim byte.
  virtual void SendTrim(int source, int input, int output, int trim) = 0;
  // Input_Phase_Ctrl: scene 0, one input, one phase byte.
  virtual void SendInputPhase(int source, int input, int phase) = 0;
  // Cross_Source_Mix_Ctrl (6 bytes) and Cross_Source_Mix_Ctrl_CS47048 (5).
  virtual void SendCrossSource(int source, int channel, int vice_source, int vice_channel,
                               int gain_byte) = 0;
  virtual void SendCrossSourceCs47048(int source, int index, int vice_source, int vice_channel) = 0;
  // Through the controller.
  virtual void SendInputDelay(int source, int input, float delay_ms) = 0;
  virtual void SetBridge(int pair, bool bridged) = 0;
  virtual void CopyChannelToMonitor(int output, int monitor) = 0;
  virtual void ToggleHiLevel16ChSwitch() = 0;
  virtual void SendWholeMix(const model::Profile& profile, int source) = 0;
  // Reads, all queued.
  virtual void ReadInputNoise(int first, int last) = 0;
  virtual void ReadOutputNoise(int first, int last) = 0;
  virtual void ReadInputDistortion(int source, int first, int last) = 0;
  virtual void ReadOutputDistortion(int source, int first, int last) = 0;
};

// What the model asks of the window when values change under a control.
class MixerView {
 public:
  virtual ~MixerView() = default;
  // The cell's box, slider and edit from the model (silently).
  virtual void RefreshCell(int column, int output) = 0;
  // The cell's slider and edit show `volume` (the box is left alone).
  virtual void ShowCellVolume(int column, int output, int volume) = 0;
  // The input's phase box and delay controls from the model (silently).
  virtual void RefreshInput(int column) = 0;
  // Selects the combo item of (vice source, vice channel) of a column; the
  // selection comes back as OnViceSourceSelected.
  virtual void SelectViceSource(int column, int vice_source, int vice_channel) = 0;
  virtual void ShowViceGain(int column, int gain) = 0;
  // Focus and select the whole text of a cell's edit.
  virtual void FocusCellEdit(int column, int output) = 0;
  // True while the cell's slider is being dragged.
  virtual bool IsCellSliderDragged(int column, int output) const = 0;
  // The enable box state: -1 when the cell has no box, else 0 or 1; and
  // setting it without a notification.
  virtual int EnableBoxState(int column, int output) const = 0;
  virtual void SetEnableBox(int column, int output, bool on) = 0;
};

// A meter request of one poll tick.
struct MeterRequest {
  enum Kind { kNone, kInput, kOutput } kind = kNone;
  int first = 0;
  int last = -1;
  bool operator==(const MeterRequest&) const = default;
};

class MixerModel {
 public:
  static constexpr int kMaxColumns = model::kMaxInputRows;    // 34
  static constexpr int kMaxOutputs = model::kMaxOutChannels;  // 34
  static constexpr int kRecordChannels = 32;                  // floats in a level/delay record
  // The largest grid's outputs (the layout's), and its pairs that can be
  // bridged: half of them, one flag each in the Profile.
  static constexpr int kGridOutputs = 32;
  static constexpr int kBridgePairs = kGridOutputs / 2;
  static_assert(kBridgePairs == std::extent_v<decltype(model::Profile::bridgeOutputs)>);

  // InitWindow steps 2 and 4 for `source` of the current model.
  MixerModel(model::Profile& profile, MixerLink& link, int source);
  void SetView(MixerView* view) { view_ = view; }

  const model::ModelConfig& config() const { return m_; }
  int source() const { return source_; }
  int input_count() const { return input_count_; }
  int source_input_count() const { return source_input_count_; }
  int cross_source_extra() const { return extra_; }
  bool has_mixer_source() const { return has_mixer_source_; }
  model::Profile& profile() { return profile_; }

  // Grid geometry. Columns 0 .. ColumnCount()-1 (own inputs, then split
  // cross-source columns); output rows 0 .. OutputRows()-1, of which the
  // first OutputCount() are real outputs.
  int ColumnCount() const;
  int OutputRows() const;
  int OutputCount() const;
  // The Profile's input index of a column; -1 when it lies outside the
  // Profile's arrays.
  int MapInputIndex(int column) const;
  bool IsInputColumnVisible(int column) const;
  // The cell has controls and takes values.
  bool IsCellActive(int column, int output) const;

  // Routing mask and cell values.
  bool IsMixEnabled(int column, int output) const;
  void mixEnable(int column, int output, bool on);
  int DefaultVolume(int output) const;
  int GetCellVolume(int column, int output, bool enabled) const;
  int GetEffectiveVolume(int column, int output) const;
  int StoredVolume(int column, int output) const;
  void StoreCellVolume(int column, int output, int volume);
  bool IsBridgedPair(int output) const;

  // The cell update path every change goes through.
  void OnVolChanged(int column, int output, int volume, bool from_enable_box);
  void OnEnableBox(int column, int output, bool checked);
  // A slider position or a typed text (with an arrow step). A text that is
  // no value commits nothing: the cell shows its volume again (an arrow
  // step then steps from it).
  void OnVolSlider(int column, int output, int value);
  void OnVolEditText(int column, int output, std::string_view text, int step, int min, int max);
  // The focus arriving at or leaving a cell's edit: a text that reads as
  // another value than the cell holds is committed, the same value changes
  // and sends nothing, a text that is no value shows the cell's volume
  // again, and the focus is never taken back to the cell (the user is
  // moving it elsewhere).
  void OnVolEditFocus(int column, int output, std::string_view text, int min, int max);
  // The cell whose edit the arrow keys move the focus to.
  std::pair<int, int> MoveCellFocus(int column, int output, bool right) const;

  // Display conversion of a cell volume and the edit's text: the displayed
  // value in whole dB with its unit ("-32 dB") when the model shows dB,
  // else the bare percentage.
  int MixerVolumeToDisplay(int volume) const;
  int MixerDisplayToVolume(int display) const;
  std::string VolumeText(int volume) const;
  // The value of a typed volume: a typed value (model/typed_value.h, "dB"
  // behind it allowed) truncated to a whole display value, display to
  // volume, step, clamped to min..max; nullopt when the text is no value.
  std::optional<int> ParseVolume(std::string_view text, int step, int min, int max) const;

  // The rules of the grid's value edits (control/value_edit_rule.h): a
  // cell's volume held to min..max (its slider's range), an input's delay
  // in ms held to 0..the model's maximum, a cross-source gain in whole dB.
  control::ValueEditRule CellRule(int min, int max) const;
  control::ValueEditRule InputDelayRule() const;
  control::ValueEditRule ViceGainRule() const;
  // What a gain and a delay edit show ("-3 dB", "2.500 ms").
  static std::string ViceGainText(int gain);
  static std::string InputDelayText(float ms);

  // Bridge, phase, delay.
  void OnBridgeBox(int pair, bool checked);
  void OnInputPhase(int column, bool phase);
  bool InputPhase(int column) const;
  float InputDelay(int column) const;
  // A typed delay in ms (clamped; a text that is no value keeps the stored
  // delay and sends nothing, as does the delay the input holds). The stored
  // value after the change.
  float OnInputDelayText(int column, std::string_view text);
  // An arrow step or the wheel over a delay edit the user typed into: the
  // typed delay one slider step (21 us) on, stored and sent as Enter on it
  // would. The stored value after the change.
  float StepTypedInputDelay(int column, std::string_view text, bool up);
  float OnInputDelaySlider(int column, int slider_value);
  void OnInputDelayReply(const std::int32_t (&header)[4], const float* delays, int count);

  // Bulk operations.
  void ClearMix();
  void CopyFromA2b();
  void ResetMixToVehicleDefault();

  // Cross-source columns. The Profile index of a column's vice settings (the
  // CS47048 format shifts it by the input count); -1 when out of range.
  int CsmIndex(int column) const;
  int ViceSource(int column) const;
  int ViceChannel(int column) const;
  int ViceGain(int column) const;
  void OnViceSourceSelected(int column, int tag_value);
  // A typed gain (dB, clamped to the gain range) stored and sent; a text
  // that is no value shows the stored gain again and sends nothing.
  void OnViceGainText(int column, std::string_view text);
  // The focus arriving at or leaving a gain edit: only a changed gain is
  // stored and sent.
  void OnViceGainFocus(int column, std::string_view text);
  // The gain an arrow step gives (from the typed gain, else the stored
  // one); false when it does not change.
  bool StepViceGain(int column, std::string_view text, bool up, int& gain);

  // Meter poll: the request of one 500 ms tick, and the state.
  MeterRequest NextMeterRequest();
  int poll_state() const { return poll_state_; }
  // The distortion reads of one 1000 ms tick (queued).
  void ReadDistortion();
  // Distortion flags as last reported (the indicators show them).
  bool InputDistorted(int column) const;
  bool OutputDistorted(int output) const;
  void SetDistortion(bool input, int first, int last, const std::int8_t* values);

  // The skin fragment of the channel-name area ("xml/channel_name_area_..."),
  // or null when the model's names do not differ by source.
  const char* ChannelNameAreaFile() const;

  // The high-level 16-channel relabelling applies to this mixer's block.
  bool IsHiLevel16Mode(int block) const;

 private:
  void SendCellTrim(int column, int output, int volume);
  // A typed text that is no value: the cell shows the volume it holds again.
  void ShowHeldVolume(int column, int output, std::string_view text);
  void MirrorBridgedCell(int column, int output);
  void SetLinkToDsp2(int column, int output);
  void SyncDsp2Monitor(int column, int output);
  void SyncEnableBox(int column, int output, int volume);
  std::int32_t& Mask(int output);
  std::int32_t* Volumes(int input);
  // A delay held in range and at the unit's resolution (whole microseconds).
  float ClampDelay(float ms) const;
  int ColumnOfInput(int input) const;
  void StoreDelay(int column, float ms);

  model::Profile& profile_;
  MixerLink& link_;
  MixerView* view_ = nullptr;
  const model::ModelConfig& m_;
  int source_ = 0;
  int input_count_ = 0;
  int source_input_count_ = 0;
  int extra_ = 0;
  bool has_mixer_source_ = false;
  int poll_state_ = 0;
  bool pairing_ = false;
  bool focus_moving_ = false;  // a focus change runs the cell update
  std::array<std::uint8_t, kMaxColumns> in_distort_{};
  std::array<std::uint8_t, kMaxOutputs> out_distort_{};
};

// "%02d%02d" of a vice source and channel, the tag of a combo item.
std::string ViceTag(int vice_source, int vice_channel);
// The source's language key stem ("source_opt" ... "source_a2b").
const char* GetSourceKeyName(int source);

}  // namespace velmox::dialogs
