// The dialogs' background head start.
#include "ui/dialog_warm_up.h"

#include "kit/qt/qt_backend.h"
#include "kit/screen_info.h"
#include "ui/dialog_base.h"
#include "ui/skin_prefetch.h"

namespace velmox::ui {

// Starts three preparations for later dialogs in one call: layout parsing, memory sized from the
// primary work area, and spare native windows.
void DialogWarmUp::Start() {
  layouts_.Start(DialogLayoutsToParseAhead());
  const kit::Rect work_area = kit::PrimaryWorkArea();
  memory_.Start(platform::WarmHeapBytesFor(work_area.Width(), work_area.Height(),
                                           kit::qt::WindowSurfacesOnTheHeap()));
  // The same style constants that DialogBase::Open passes to Create.
  kit::qt::MakeSpareWindowsAhead(kDialogStyle, kDialogExStyle);
}

}  // namespace velmox::ui
