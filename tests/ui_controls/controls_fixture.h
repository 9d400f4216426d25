// Shared helpers of the control tests: a paint manager on a headless window
// (DPI scale, repaint requests, cursor) that records every notification as
// "type:userdata", synthetic mouse events, a flat curve store, a model record
// with chosen switches, and a summary of recorded drawing calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/native_window.h"
#include "kit/paint_manager.h"
#include "kit/recording_canvas.h"
#include "model/model_config.h"

namespace velmox::ui::testing {

class NoteRecorder : public kit::INotifyUI {
 public:
  void Notify(kit::TNotifyUI& msg) override;
  std::vector<std::string> notes;
};

class ControlHost {
 public:
  explicit ControlHost(int scale_percent = 100);
  ~ControlHost();
  // A control of type T attached to this host at `pos`.
  template <class T>
  std::unique_ptr<T> Make(const kit::Rect& pos) {
    auto control = std::make_unique<T>();
    control->SetManager(&pm, nullptr, false);
    control->SetPos(pos, false);
    return control;
  }
  int invalidations() const { return window.invalidations(); }
  kit::CursorShape cursor() const { return window.cursor(); }

  kit::HeadlessNativeWindow window;
  kit::CPaintManagerUI pm;
  NoteRecorder recorder;
};

// Sends one mouse event to `control`.
void Mouse(kit::CControlUI& control, kit::UIEvent type, kit::Point at);
kit::Point Centre(const kit::Rect& r);

// `count` curves on the chart grid (LogFrequencyGrid at 48000 Hz, 512 points)
// each flat at `level` dB (phase curves flat at level / 2).
struct CurveStore {
  CurveStore(int count, double level);
  std::vector<double> freq, mag, phase;
  std::vector<std::uint8_t> visible;
};

// The compiled-in model record with changes, installed for the scope.
class ModelScope {
 public:
  template <class Change>
  explicit ModelScope(Change change) : scope_(Record(change)) {}

 private:
  template <class Change>
  static std::vector<model::ModelConfig> Record(Change change) {
    model::ModelConfig m = model::CompiledInModel();
    change(m);
    return {m};
  }
  model::ScopedModelTableForTest scope_;
};

// "PushClip FillRect DrawLine*5 ...": the recorded operations with runs of
// one kind collapsed.
std::string Summary(const kit::RecordingCanvas& canvas);

}  // namespace velmox::ui::testing
