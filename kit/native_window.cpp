// The backend registry and the headless window.
#include "kit/native_window.h"

namespace velmox::kit {

namespace {

// The function-local static is built on the first call, so a window can be made during another
// file's static initialisation too.
HeadlessWindowFactory& HeadlessFactory() {
  static HeadlessWindowFactory factory;
  return factory;
}

// Not owned: an installed factory must outlive its use through GetNativeWindowFactory. Null stands
// for the headless factory.
NativeWindowFactory* g_factory = nullptr;

}  // namespace

void SetNativeWindowFactory(NativeWindowFactory* factory) {
  g_factory = factory;
}

NativeWindowFactory& GetNativeWindowFactory() {
  return g_factory ? *g_factory : HeadlessFactory();
}

// Only title, bounds and the WS_VISIBLE bit of the style are kept; the window starts neither
// zoomed nor iconic, whatever else the style says.
HeadlessNativeWindow::HeadlessNativeWindow(const NativeWindowParams& params)
    : title_(params.title), bounds_(params.bounds), visible_((params.style & WS_VISIBLE) != 0) {}

void HeadlessNativeWindow::Show(ShowCommand command) {
  switch (command) {
    case ShowCommand::kHide:
      visible_ = false;
      break;
    case ShowCommand::kShow:
    case ShowCommand::kShowNoActivate:
      visible_ = true;
      break;
    // zoomed_ is left alone, so a maximized window that is minimized reports both states until
    // kMaximize or kRestore clears iconic_.
    case ShowCommand::kMinimize:
      visible_ = true;
      iconic_ = true;
      break;
    case ShowCommand::kMaximize:
      visible_ = true;
      zoomed_ = true;
      iconic_ = false;
      break;
    case ShowCommand::kRestore:
      visible_ = true;
      zoomed_ = false;
      iconic_ = false;
      break;
  }
}

Size HeadlessNativeWindow::MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                                       int max_width) {
  ++measurements_;
  return measurer_.MeasureText(text, font, flags, max_width);
}

std::unique_ptr<NativeWindow> HeadlessWindowFactory::Create(const NativeWindowParams& params) {
  return std::make_unique<HeadlessNativeWindow>(params);
}

}  // namespace velmox::kit
