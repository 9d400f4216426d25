// CMixerWnd: the modal input-to-output mixer of one input source. A thin
// window over MixerModel: it finds the grid's controls, shows the model's
// values, passes the user's changes to the model, runs the meter and
// distortion timers and applies the unit's meter replies.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogs/mixer_meters.h"
#include "dialogs/mixer_model.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/dialog_builder.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::control {
class EqualizerManager;
}
namespace velmox::device {
class DeviceProtocol;
struct DspLevelRecord;
}  // namespace velmox::device

namespace velmox::dialogs {

inline constexpr std::uintptr_t kMixerStatusTimer = 8193;  // distortion, 1000 ms
inline constexpr std::uintptr_t kMixerMeterTimer = 8194;   // meters, 500 ms
inline constexpr std::uintptr_t kMixerFrameTimer = 8195;   // meter motion, while it moves
// Builds the next few parts of the grid the first frame did not show.
inline constexpr kit::UINT kMixerBuildRestMessage = platform::WM_APP + 0x344;

// The mixer's link to the session: commands queued on the open device link,
// the rest through the controller (either may be null: then nothing goes).
class SessionMixerLink : public MixerLink {
 public:
  SessionMixerLink(device::DeviceProtocol* device, control::EqualizerManager* manager)
      : device_(device), manager_(manager) {}
  void SendTrim(int source, int input, int output, int trim) override;
  void SendInputPhase(int source, int input, int phase) override;
  void SendCrossSource(int source, int channel, int vice_source, int vice_channel,
                       int gain_byte) override;
  void SendCrossSourceCs47048(int source, int index, int vice_source, int vice_channel) override;
  void SendInputDelay(int source, int input, float delay_ms) override;
  void SetBridge(int pair, bool bridged) override;
  void CopyChannelToMonitor(int output, int monitor) override;
  void ToggleHiLevel16ChSwitch() override;
  void SendWholeMix(const model::Profile& profile, int source) override;
  void ReadInputNoise(int first, int last) override;
  void ReadOutputNoise(int first, int last) override;
  void ReadInputDistortion(int source, int first, int last) override;
  void ReadOutputDistortion(int source, int first, int last) override;

 private:
  device::DeviceProtocol* device_;
  control::EqualizerManager* manager_;
};

class CMixerWnd : public ui::DialogBase, public MixerView {
 public:
  // Bridging joins two outputs: half the grid's outputs can be bridge pairs.
  static constexpr int kBridgePairs = MixerModel::kBridgePairs;

  CMixerWnd();
  ~CMixerWnd() override;

  // What the opener hands over before RunModal.
  void SetSource(int source) { source_ = source; }
  void SetManager(control::EqualizerManager* manager) { manager_ = manager; }
  void SetProfile(model::Profile* profile) { profile_ = profile; }
  void SetDevice(device::DeviceProtocol* device) { device_ = device; }
  // Whether the main page shows an output (its "ch_show_%d" control); the
  // grid of model 47 hides the outputs the main page hides.
  void SetOutputShown(std::function<bool(int)> shown) { output_shown_ = std::move(shown); }
  // Replaces the session link (tests record what the window sends).
  void SetLink(MixerLink* link) { link_override_ = link; }

  // The skin's own tags: "SButton" only.
  std::unique_ptr<kit::CControlUI> CreateControl(std::string_view tag) override;
  // The input names again (after the high-level 16-channel switch changed).
  void UpdateInputChannelLabels();
  void BlockSelect(int block);
  int block() const { return block_; }
  bool ready() const { return ready_; }
  MixerModel* model() { return model_.get(); }
  // The meters' motion between the unit's replies.
  const MeterBallistics& meters() const { return meters_; }
  // Frames the meters' motion has drawn since the window opened.
  long meter_frames() const { return meter_frames_; }
  // The client size SizeWindow chose, in skin pixels before DPI scaling.
  kit::Size DesignSize() const { return design_size_; }
  // Parts of the grid still to build (after the first frame).
  std::size_t DeferredParts() const { return deferred_.size(); }

  // MixerView.
  void RefreshCell(int column, int output) override;
  void ShowCellVolume(int column, int output, int volume) override;
  void RefreshInput(int column) override;
  void SelectViceSource(int column, int vice_source, int vice_channel) override;
  void ShowViceGain(int column, int gain) override;
  void FocusCellEdit(int column, int output) override;
  bool IsCellSliderDragged(int column, int output) const override;
  int EnableBoxState(int column, int output) const override;
  void SetEnableBox(int column, int output, bool on) override;

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void Notify(kit::TNotifyUI& msg) override;
  ui::LRESULT HandleCustomMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam,
                                  bool& bHandled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  struct Cell {
    kit::CControlUI* box = nullptr;
    kit::COptionUI* enable = nullptr;
    kit::CSliderUI* slider = nullptr;
    kit::CEditUI* edit = nullptr;
  };
  struct Input {
    kit::CControlUI* row = nullptr;
    kit::CControlUI* title = nullptr;
    kit::CControlUI* nickname = nullptr;
    kit::CProgressUI* meter = nullptr;
    kit::COptionUI* phase = nullptr;
    kit::CControlUI* distort = nullptr;
    kit::CControlUI* delay_box = nullptr;
    kit::CSliderUI* delay_slider = nullptr;
    kit::CEditUI* delay_edit = nullptr;
    kit::CComboUI* combo = nullptr;
    kit::CEditUI* gain = nullptr;
  };
  // A part of the grid the window builds from the skin's templates: an
  // input's row of names and controls, an output's head, or one input's
  // row of cells in a column chunk (`chunk`).
  struct GridPart {
    enum class Kind { kInputRow, kOutputHead, kCellRow };
    Kind kind = Kind::kInputRow;
    int index = 0;  // the input, or the output
    int chunk = 0;
  };
  // What a grid control the user works does, and for which cell, input or
  // pair: read from its name once, when the grid is built, so a
  // notification finds it by the control alone.
  struct ControlRole {
    enum class Kind {
      kCellEnable,
      kCellVolume,
      kCellEdit,
      kBridge,
      kInputPhase,
      kInputDelaySlider,
      kInputDelayEdit,
      kViceSource,
      kViceGain,
      kBlockSelect,
    };
    Kind kind = Kind::kCellEnable;
    int column = 0;  // the input column; the bridge pair; the block
    int output = 0;
  };
  struct Output {
    kit::CControlUI* column = nullptr;
    kit::CControlUI* label = nullptr;
    kit::CControlUI* distort = nullptr;
    kit::CProgressUI* meter = nullptr;
    kit::CProgressUI* level0 = nullptr;
    kit::CProgressUI* level1 = nullptr;
  };

  // Makes the model (and the session link) once the profile is known.
  bool EnsureModel();
  bool OutputShown(int out) const;
  bool InputShown(int in) const;
  // Whether the first frame shows the output (-1: any) and input row (-1: any).
  bool InFirstView(int out, int in) const;
  // Builds the parts of the grid the model shows: those the first frame
  // shows at once, the rest after that frame (on a screen).
  void BuildGridParts();
  bool BuildGridPart(kit::CDialogBuilder& builder, const GridPart& part);
  void BuildDeferredParts();
  void SetUpBuiltPart(const GridPart& part);
  kit::CControlUI* FindNumbered(const char* format, int a) const;
  kit::CControlUI* FindNumbered(const char* format, int a, int b) const;
  int PitchWidth() const;
  int PitchHeight() const;
  int NameWidth() const;
  bool GapShown(int column) const;
  void SetUpOutput(int out);
  void SetUpCell(int out, int in);
  void SetUpBridge(int pair);
  void SetUpInput(int in);
  void BuildChannelNameArea();
  void BuildMixerGrid();
  void SizeWindow();
  // The work area of the screen the window opens on.
  kit::Rect OpeningWorkArea() const;
  void FitGrid(bool block_view);
  // The design size of a box that holds `count` columns or rows of `pitch`.
  int HoldingSize(int count, int pitch) const;
  void SelectCsmComboByTag(int column, int vice_source, int vice_channel);
  void ShowBridgedLook();
  void OnStatusReadTimer();
  void StartMeterTimer();
  bool HasNoiseMeter() const;
  void OnLevels(bool input, const device::DspLevelRecord* record);
  // The controls of a meter of MeterBallistics (input noise, or the output's
  // three level meters).
  std::array<kit::CProgressUI*, 3> MeterControls(int meter) const;
  void PlaceMeters();
  void ShowMeters();
  void OnMeterFrame();
  // The frame timer, due when a moving meter next shows another unit.
  void ArmMeterFrame(platform::TimePoint now);
  std::string InputLabel(int column) const;
  std::string A2bLabel(int channel, bool short_form) const;
  // Records what `control` does (nothing when the skin lacks it).
  void SetRole(kit::CControlUI* control, ControlRole::Kind kind, int column, int output = 0);
  const ControlRole* RoleOf(const kit::CControlUI* control) const;
  void OnCellOrInputKey(const ControlRole& role, kit::TNotifyUI& msg);
  void OnCellOrInputCommit(const ControlRole& role, kit::TNotifyUI& msg);
  Cell* CellAt(int column, int output);
  const Cell* CellAt(int column, int output) const;
  void ShowDelay(int column);
  void ResetMix();
  MixerLink& Link();

  int source_ = 0;
  control::EqualizerManager* manager_ = nullptr;
  model::Profile* profile_ = nullptr;
  device::DeviceProtocol* device_ = nullptr;
  MixerLink* link_override_ = nullptr;
  std::function<bool(int)> output_shown_;
  std::unique_ptr<SessionMixerLink> session_link_;
  std::unique_ptr<MixerModel> model_;
  bool ready_ = false;
  int block_ = 0;
  bool status_timer_ = false;
  bool meter_registered_ = false;
  bool frame_timer_ = false;
  MeterBallistics meters_;
  long meter_frames_ = 0;
  kit::Size design_size_{};
  std::vector<Cell> cells_;  // [output * columns + column]
  std::array<Input, MixerModel::kMaxColumns> inputs_{};
  std::array<Output, MixerModel::kMaxOutputs> outputs_{};
  std::unordered_map<const kit::CControlUI*, ControlRole> roles_;
  std::array<kit::COptionUI*, kBridgePairs> bridges_{};
  std::array<kit::COptionUI*, 4> block_buttons_{};
  kit::CControlUI* block_box_ = nullptr;
  std::array<kit::CControlUI*, 2> column_chunks_{};
  std::array<kit::CControlUI*, 2> headers_{};  // the output heads of each column chunk
  std::array<std::array<kit::CControlUI*, 2>, 2> row_chunks_{};  // [column chunk][row chunk]
  std::array<kit::CControlUI*, 2> name_chunks_{};
  std::array<kit::CControlUI*, 2> in_ctrl_chunks_{};
  kit::CControlUI* name_area_ = nullptr;
  bool has_second_columns_ = true;  // outputs past 16 to show
  bool has_second_rows_ = true;     // inputs past 17 to show
  kit::COptionUI* btn_hilevel_ = nullptr;
  kit::CControlUI* btn_copy_a2b_ = nullptr;
  std::vector<GridPart> deferred_;
  bool rest_posted_ = false;
};

// The process-wide pointer to the open mixer (null when none).
CMixerWnd* OpenMixerWindowInstance();
// The registry's opener of DialogId::kMixer.
kit::UINT OpenMixerWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::dialogs
