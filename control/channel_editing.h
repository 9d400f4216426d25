// The seams and records behind channel editing on the main page: the
// controls the handlers read and set (by skin name), the device writes they
// issue, the clock and window timers of the change throttles, the throttle
// record itself and the editing state the manager keeps.
//
// The main window implements EditControls over its skin controls; tests use a
// fake control tree, a recording device and a manual clock. Every call comes
// on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/channel_records.h"
#include "model/profile.h"

namespace velmox::device {
class DeviceCommands;
class DeviceProtocol;
}  // namespace velmox::device

namespace velmox::control {

// Window timers of the main page.
inline constexpr std::uint32_t kChVolumeTimer = 7699;    // CACHE_CH_VOLUME_TIMER
inline constexpr std::uint32_t kMainVolumeTimer = 7700;  // CACHE_MAIN_VOLUME_TIMER
inline constexpr std::uint32_t kEqSliderTimer = 7701;    // CACHE_EQ_TIMER
inline constexpr std::uint32_t kDelayTimer = 7702;       // CACHE_DELAY_TIMER
inline constexpr std::uint32_t kEqReadUiTimer = 7703;    // CACHE_EQ_READ_UI_TIMER
inline constexpr std::uint32_t kEqCallbackTimer = 7704;  // CACHE_EQ_CALLBACK_TIMER

// A slider's range, position and whether its thumb is being dragged.
struct SliderState {
  int min = 0;
  int max = 0;
  int value = 0;
  bool captured = false;
};

// One left/right pair chosen in the link-selection window: `first` keeps its
// settings and `second` takes them.
struct LinkPair {
  int first = 0;
  int second = 0;
  bool operator==(const LinkPair&) const = default;
};

// The main page's controls, found by skin name. A name the skin lacks is
// simply absent: Has() is false, reads give empty values and writes do
// nothing. Selecting an option or a selectable button from here never raises
// a notification; only Activate() does (synchronously, as a click).
class EditControls {
 public:
  virtual ~EditControls() = default;
  virtual bool Has(std::string_view name) const = 0;
  virtual std::string Text(std::string_view name) const = 0;
  virtual void SetText(std::string_view name, std::string_view text) = 0;
  virtual void SetVisible(std::string_view name, bool visible) = 0;
  virtual void SetEnabled(std::string_view name, bool enabled) = 0;
  virtual bool IsSelected(std::string_view name) const = 0;
  // Whether the control keeps a selected state (an option or a selectable button).
  virtual bool IsSelectable(std::string_view name) const = 0;
  virtual void SetSelected(std::string_view name, bool selected) = 0;
  virtual SliderState Slider(std::string_view name) const = 0;
  virtual void SetSliderRange(std::string_view name, int min, int max) = 0;
  // Moves the thumb (clamped to the range) without a notification.
  virtual void SetSliderValue(std::string_view name, int value) = 0;
  // Gives an edit the focus and selects its whole text, unless another edit
  // of the page is being typed in: that one keeps the keyboard and its
  // digits (a slider moved meanwhile never takes them).
  virtual void FocusAndSelectAll(std::string_view name) = 0;
  // Whether the user typed into the edit (kit::IsTypedInto: it holds
  // another text than the one last written into it from here).
  virtual bool IsTyped(std::string_view name) const = 0;
  // Delivers "click" to the control, as the user's click does.
  virtual void Activate(std::string_view name) = 0;
  // For an edit or a slider about to stand for another value: when it has
  // the keyboard, it gives it up to no control, so what was typed in an
  // edit goes by the focus leaving ("killfocus") where the edit stands for
  // now, and keys pressed next go nowhere (not to the other value). Nothing
  // when it has not the keyboard.
  virtual void GiveUpKeyboard(std::string_view name) = 0;
  // The language text of a "${key}" reference ("${off}" -> "OFF").
  virtual std::string LanguageText(std::string_view key) const = 0;
  // The modal question `text` (a key), titled by its subject `title` (a
  // key), its accept button named by its act `action` (a key, "${lock}"):
  // never a plain OK, so the answer says what it does. True when accepted.
  virtual bool Confirm(std::string_view title, std::string_view text, std::string_view action) = 0;
  // A statement that asks nothing (`text`, a key), titled by its subject
  // `title` (a key): one button that acknowledges it, no Cancel.
  virtual void Tell(std::string_view title, std::string_view text) = 0;
  // The same question before something that cannot be undone: the warning
  // box, its confirm button named `action` (a key, "${reset}").
  virtual bool ConfirmWarning(std::string_view title, std::string_view text,
                              std::string_view action) {
    return Confirm(title, text, action);
  }
  // A box with two choices besides cancel: 0 cancelled, 1 or 2 the choice
  // ("${empty_output_tips}": 1 "${default}", 2 "${emptied}"; "${link_tips}":
  // 1 "${copy_left_to_right}", 2 "${copy_right_to_left}").
  virtual int Choose(std::string_view text) = 0;
  // The modal link-selection window over `profile`: true when confirmed,
  // with the checked pairs in `pairs` (emptied first, possibly left empty);
  // false when closed or cancelled.
  virtual bool ShowLinkSelWnd(const model::Profile& profile, std::vector<LinkPair>& pairs) = 0;
  // Background colour (ARGB) of a container.
  virtual void SetBkColor(std::string_view name, std::uint32_t argb) = 0;
  // The selected item of a combo, -1 when none; selecting raises no notification.
  virtual int ComboSelection(std::string_view name) const = 0;
  virtual void SelectComboItem(std::string_view name, int index) = 0;
  virtual void SetComboItemVisible(std::string_view name, int index, bool visible) = 0;
  // The pictures of a button: normal, focused, and selected (also used when
  // selected and hot). Skin image references ("speaker_sub_3.png").
  virtual void SetButtonImages(std::string_view name, std::string_view normal,
                               std::string_view focused, std::string_view selected) = 0;
};

// The EQ chart of the main page ("equalizer").
class EqChart {
 public:
  virtual ~EqChart() = default;
  // The current channel's bands (gains as they are to be drawn) and the
  // selected band (-1: none).
  virtual void SetBands(const model::EqBand* bands, int count, int selected) = 0;
  virtual void SetPassFilters(int high_pass, int low_pass) = 0;
  // `count` channels of model::kCurvePoints frequencies, dB and phase values;
  // `current` is drawn highlighted, `visible` holds one shown byte per channel.
  virtual void SetCurves(const double* frequencies, const double* magnitudes, const double* phases,
                         int count, int current, const std::uint8_t* visible) = 0;
  virtual void SetShowQ(bool show) = 0;
  virtual void SetShowPhase(bool show) = 0;
  virtual int SelectedBand() const = 0;
  // What a drag left on the chart: the band as the chart holds it and the
  // two corner frequencies.
  virtual model::EqBand DraggedBand(int band) const = 0;
  virtual int HighPass() const = 0;
  virtual int LowPass() const = 0;
};

// The device writes of channel editing, with the unit's command names. Each
// is queued (`direct` false in every call of channel editing).
class EditDevice {
 public:
  virtual ~EditDevice() = default;
  virtual void CH_Type_Ctrl(int scene, int ch, std::uint8_t type) = 0;
  virtual void Delay_Ctrl(int scene, int ch, float delay_ms) = 0;
  virtual void Filter_Ctrl(int scene, int ch, int filter, int frequency, int slope, int type) = 0;
  virtual void Mute_Ch_Ctrl(int scene, int first, int last,
                            std::span<const std::uint8_t> mutes) = 0;
  virtual void Phase_Ctrl(int scene, int ch, std::uint8_t phase) = 0;
  virtual void Trim_Ctrl(int scene, int first, int last, std::span<const float> trims_db) = 0;
  virtual void Solo_Ctrl(int scene, int first, int last, std::span<const std::uint8_t> solos) = 0;
  virtual void Output_Bridge_Ctrl(int scene, std::span<const std::int32_t> bridged) = 0;
  virtual void EQ_Ctrl(int scene, int ch, int band, int frequency, float q, float gain,
                       int type) = 0;
  virtual void PEQ_Bypass_Ctrl(int scene, int ch, std::uint8_t bypass) = 0;
  virtual void PEQ_Reset_Ctrl(int scene, std::span<const std::uint8_t> channels) = 0;
  virtual void CH_Link_Ctrl(int scene, bool link, std::span<const std::uint8_t> pairs) = 0;
  virtual void CH_Lock_Ctrl(int scene, bool lock) = 0;
  virtual void Mix_Ch_Ctrl(int scene, int source, int ch, std::uint32_t mask) = 0;
  virtual void Input_Mix_Trim_Ctrl(int source, int input, int ch, std::int8_t trim) = 0;
  virtual void Main_Volume_Ctrl(float volume) = 0;
  virtual void Mute_Ctrl(std::uint8_t mute) = 0;
  virtual void Set_Acc(int value) = 0;
  virtual void Source_Switch_Ctrl(std::uint8_t code) = 0;
  virtual void Amp_Mute_Ctrl(std::uint8_t mute) = 0;
  virtual void Rem_Out_Ctrl(std::uint8_t out1, std::uint8_t out2) = 0;
  virtual void Spk_Ohm_Ctrl(std::uint8_t ohm) = 0;
  virtual void Spk_Ohm13_21_Ctrl(std::uint8_t ohm13, std::uint8_t ohm21) = 0;
  virtual void Noise_Gate_Ctrl(std::uint8_t on) = 0;
  virtual void Input_Ch_Threshold_Ctrl(int threshold) = 0;
  virtual void AUTO_ON_Ctrl(int scene, std::uint8_t on, bool wait) = 0;
  virtual void Set_Usb_Power_Pin(int value) = 0;
  // Whether the command queue has drained (any thread).
  virtual bool IsQueueIdle() const = 0;
};

// EditDevice over the device link (every write queued).
class ProtocolEditDevice : public EditDevice {
 public:
  explicit ProtocolEditDevice(device::DeviceProtocol& link);
  // Over a bare command set (no queue of its own to drain: always idle).
  explicit ProtocolEditDevice(device::DeviceCommands& commands);
  void CH_Type_Ctrl(int scene, int ch, std::uint8_t type) override;
  void Delay_Ctrl(int scene, int ch, float delay_ms) override;
  void Filter_Ctrl(int scene, int ch, int filter, int frequency, int slope, int type) override;
  void Mute_Ch_Ctrl(int scene, int first, int last, std::span<const std::uint8_t> mutes) override;
  void Phase_Ctrl(int scene, int ch, std::uint8_t phase) override;
  void Trim_Ctrl(int scene, int first, int last, std::span<const float> trims_db) override;
  void Solo_Ctrl(int scene, int first, int last, std::span<const std::uint8_t> solos) override;
  void Output_Bridge_Ctrl(int scene, std::span<const std::int32_t> bridged) override;
  void EQ_Ctrl(int scene, int ch, int band, int frequency, float q, float gain, int type) override;
  void PEQ_Bypass_Ctrl(int scene, int ch, std::uint8_t bypass) override;
  void PEQ_Reset_Ctrl(int scene, std::span<const std::uint8_t> channels) override;
  void CH_Link_Ctrl(int scene, bool link, std::span<const std::uint8_t> pairs) override;
  void CH_Lock_Ctrl(int scene, bool lock) override;
  void Mix_Ch_Ctrl(int scene, int source, int ch, std::uint32_t mask) override;
  void Input_Mix_Trim_Ctrl(int source, int input, int ch, std::int8_t trim) override;
  void Main_Volume_Ctrl(float volume) override;
  void Mute_Ctrl(std::uint8_t mute) override;
  void Set_Acc(int value) override;
  void Source_Switch_Ctrl(std::uint8_t code) override;
  void Amp_Mute_Ctrl(std::uint8_t mute) override;
  void Rem_Out_Ctrl(std::uint8_t out1, std::uint8_t out2) override;
  void Spk_Ohm_Ctrl(std::uint8_t ohm) override;
  void Spk_Ohm13_21_Ctrl(std::uint8_t ohm13, std::uint8_t ohm21) override;
  void Noise_Gate_Ctrl(std::uint8_t on) override;
  void Input_Ch_Threshold_Ctrl(int threshold) override;
  void AUTO_ON_Ctrl(int scene, std::uint8_t on, bool wait) override;
  void Set_Usb_Power_Pin(int value) override;
  // Whether the command queue has drained (any thread).
  bool IsQueueIdle() const override;

 private:
  device::DeviceCommands& link_;
  const device::DeviceProtocol* queue_ = nullptr;
};

// Menu alignment values: where the point lies relative to the menu (or, for
// a menu element, where its sub-menu opens relative to the element).
inline constexpr int kMenuAlignLeft = 2;     // left edge at the point
inline constexpr int kMenuAlignTop = 4;      // top edge at the point
inline constexpr int kMenuAlignRight = 8;    // right edge at the point (opens leftward)
inline constexpr int kMenuAlignBottom = 16;  // bottom edge at the point (opens upward)
// A channel menu opens down and right from the clicked control's top-left
// corner; for a channel in the right half its groups and entries carry 44
// (right edge and top, plus a bit the kit keeps as given) so sub-menus open
// toward the window's middle.
inline constexpr int kChannelMenuAlignment = kMenuAlignLeft | kMenuAlignTop;  // 6
inline constexpr int kRightHalfMenuAlignment = 44;

// One node of an open popup menu: a menu element (an entry, or a group whose
// entries open as its sub-menu) or another control of the menu layout.
class MenuNode {
 public:
  virtual ~MenuNode() = default;
  virtual bool IsMenuElement() const = 0;
  // The node named `name` inside this one (at any depth); null when none.
  virtual MenuNode* Find(std::string_view name) = 0;
  // The icon drawn before the entry's text ("right.png"); empty: none.
  virtual void SetIcon(std::string_view image) = 0;
  virtual void SetIconSize(int width, int height) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Where the element's sub-menu opens (the menu alignment bits above).
  virtual void SetAlignment(int alignment) = 0;
};

// The main window's popup menu slot as channel editing uses it.
class EditMenus {
 public:
  virtual ~EditMenus() = default;
  // Closes and destroys a menu still open, then builds the menu file
  // `skin_file` to open at the top-left corner of control `anchor` (screen
  // coordinates) with `alignment`, for output channel `channel` (carried by
  // its choices). The new menu's root; null when the file cannot be loaded.
  virtual MenuNode* Open(std::string_view skin_file, std::string_view anchor, int alignment,
                         int channel) = 0;
  // Shows the menu Open built.
  virtual void Show() = 0;
};

// The tick count and the repeating window timers of the throttles.
class EditTimers {
 public:
  virtual ~EditTimers() = default;
  virtual std::uint64_t NowMs() const = 0;
  // (Re)arms repeating timer `id` with period `ms`.
  virtual void Arm(std::uint32_t id, std::uint32_t ms) = 0;
  virtual void Kill(std::uint32_t id) = 0;
};

// A change throttle: the first change after a quiet interval may be sent at
// once; changes inside the interval wait for one timer tick that sends the
// latest value. A forced send from the tick leaves the last-send time alone.
class CacheTimer {
 public:
  CacheTimer(std::uint32_t id, std::uint32_t interval_ms, std::uint32_t minimum_ms = 100)
      : id_(id), interval_(interval_ms), minimum_(minimum_ms) {}

  void Bind(EditTimers* timers) { timers_ = timers; }
  // True when the change may be sent now; else the record is pending and its
  // timer armed for the rest of the interval.
  bool Touch();
  // Marks the record pending and arms the timer for the rest of the interval.
  void ScheduleRemaining();
  void Arm(std::uint32_t delay_ms);
  // Records now as the last send, clears pending and kills the timer.
  void Reset();
  // The tick's take: true (and pending cleared) when a change was pending.
  bool TakePending();

  bool pending() const { return pending_; }
  std::uint64_t last_send() const { return last_send_; }
  std::uint32_t id() const { return id_; }
  int index = -1;  // channel of the pending change, for users that keep one

 private:
  std::uint64_t Now() const;
  EditTimers* timers_ = nullptr;
  std::uint32_t id_;
  std::uint32_t interval_;
  std::uint32_t minimum_;
  bool pending_ = false;
  std::uint64_t last_send_ = 0;
};

// One requested change of one band of the current channel.
struct EqBandEdit {
  int band = -1;
  bool has_type = false;
  int type = 0;
  bool has_freq = false;
  int freq = 0;
  bool has_gain = false;
  float gain = 0;
  bool has_q = false;
  float q = 0;
  bool has_enable = false;
  std::uint8_t enable = 1;
};

// How ApplyEqBandEdit carries an edit on.
struct EqApplyOptions {
  bool propagate = false;       // link deltas or copies, bypass, own send
  bool deriveBypass = false;    // re-derive the channel's bypass byte from its gains
  bool sliderEdit = false;      // bypass with a 0.01 tolerance; clamp delta results
  bool refreshPartner = false;  // recompute the partner first
  bool deferSend = false;       // the Profile only; the caller sends later
};

// What channel editing keeps between notifications (UI thread).
struct ChannelEditState {
  EditControls* controls = nullptr;
  EditMenus* menus = nullptr;  // the output menu's slot; null: no menus
  EqChart* chart = nullptr;
  EditDevice* device = nullptr;
  EditTimers* timers = nullptr;
  std::unique_ptr<EditDevice> owned_device;  // the link's writes when none was bound
  std::unique_ptr<EditTimers> owned_timers;  // the main window's timers when none was bound
  // Partner cache written by GetLinkedPartnerChannel.
  int partner = -1;
  bool partner_valid = false;
  // Throttles.
  CacheTimer ch_volume{kChVolumeTimer, 200};
  CacheTimer main_volume{kMainVolumeTimer, 200};
  CacheTimer delay{kDelayTimer, 200};
  CacheTimer eq_callback{kEqCallbackTimer, 500};
  int delay_partner = -1;
  bool eq_read_refresh_pending =
      false;  // a full EQ view refresh is scheduled  // partner of the throttled delay's channel
  // The EQ gain-slider cache.
  bool eq_pending = false;
  int eq_cached_band = -1;
  int eq_cached_channel = -1;
  std::uint64_t eq_last_flush = 0;
  std::uint32_t eq_flush_interval = 500;
  // Channels whose bypass byte changed on a deferred (slider) path and is
  // still to be sent with the next flush; bit n = output channel n.
  std::uint64_t eq_bypass_unsent = 0;
  // The chart-drag path: pending command (-1 none, 0 band) and band.
  int eq_callback_cmd = -1;
  int eq_callback_band = -1;
  int eq_callback_channel = -1;  // the channel the pending band was dragged on
  // Set while a commit runs because its edit lost the focus: the handlers
  // then leave the focus where the user put it.
  bool focus_leaving = false;
  // The direct flag of every command of channel editing: never set.
  bool direct = false;
};

// A typed channel level, in tenths of a dB as typed (-24.5 for "-2.45"),
// held on the model's trim grid: whole dB, or with fractional trims tenths
// (halves of a dB where the model aligns trims); a level between at the
// nearest (HeldWhole, control/value_edit_rule.h: -2.5 dB typed is -3 dB,
// -2.45 dB is -2 dB), rounded here once. Only typed levels go through here:
// a slider's own positions are the steps its user chose.
int HeldTrimTenths(double tenths);

// The dB text of a channel level in the program's unit style: the value
// truncated toward zero ("-3 dB"), or with fractional trims one decimal
// ("-3.7 dB", aligned down to 0.5 toward zero when the model aligns trims),
// as the trim's frame carries it: the unit keeps the whole dB of a level
// it is sent (the hundredths, cut, with fractional trims), so a slider's
// fine position shows as the unit holds it. A typed level is on the grid
// already (HeldTrimTenths), where the cut changes nothing. Returns its own
// string (no shared buffer).
std::string FormatTrimDb(float value);

}  // namespace velmox::control
