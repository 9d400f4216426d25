// Helpers of the control tests.
#include "controls_fixture.h"

#include "model/filter_math.h"

namespace velmox::ui::testing {

// Control tests run here against a paint manager tied to a headless window, with a recorder
// subscribed for the lifetime of the host. Mouse passes its event straight to the given control,
// so the caller picks the target rather than the manager. CurveStore supplies flat input, and
// Summary condenses the recorded drawing for comparison.
void NoteRecorder::Notify(kit::TNotifyUI& msg) {
  notes.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetUserData() : std::string()));
}

ControlHost::ControlHost(int scale_percent) : window(kit::NativeWindowParams{}) {
  pm.Init({}, &window);
  pm.SetDPI(96 * scale_percent / 100);
  pm.AddNotifier(&recorder);
}

// The recorder is declared after the manager and so is destroyed first; it has to be unsubscribed
// before its address goes stale.
ControlHost::~ControlHost() {
  pm.RemoveNotifier(&recorder);
}

void Mouse(kit::CControlUI& control, kit::UIEvent type, kit::Point at) {
  kit::TEventUI event;
  event.Type = type;
  event.pSender = &control;
  event.ptMouse = at;
  control.DoEvent(event);
}

kit::Point Centre(const kit::Rect& r) {
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The sizes of `mag` and `phase` come from `freq`, so `freq` must stay the first member declared.
// Two curves give 1024 entries in each array but only two visibility flags.
CurveStore::CurveStore(int count, double level)
    : freq(static_cast<std::size_t>(count) * 512),
      mag(freq.size(), level),
      phase(freq.size(), level / 2),
      visible(static_cast<std::size_t>(count), 1) {
  std::vector<double> grid(512);
  model::LogFrequencyGrid(48000, grid);
  for (int c = 0; c < count; ++c) std::copy(grid.begin(), grid.end(), freq.begin() + c * 512);
}

std::string Summary(const kit::RecordingCanvas& canvas) {
  // The names are indexed by the numeric value of the operation, so their order must match the
  // enumerators of the drawing operation type.
  static const char* const kNames[] = {
      "FillRect",    "DrawRect",     "DrawRoundRect", "DrawLine",  "DrawText",
      "DrawImage",   "SetAntiAlias", "DrawBeziers",   "DrawCurve", "DrawPolyline",
      "FillPolygon", "FillPie",      "FillEllipse",   "PushClip",  "PopClip"};
  std::string out;
  const auto& calls = canvas.calls();
  for (std::size_t i = 0; i < calls.size();) {
    std::size_t j = i;
    while (j < calls.size() && calls[j].op == calls[i].op) ++j;
    if (!out.empty()) out += ' ';
    out += kNames[static_cast<int>(calls[i].op)];
    if (j - i > 1) out += "*" + std::to_string(j - i);
    i = j;
  }
  return out;
}

}  // namespace velmox::ui::testing
