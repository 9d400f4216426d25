// Fuzzes the skin builder and layout: any text built as a layout, laid out
// and painted into a recording canvas, read as a language file, and read as
// the markup of a language text.
#include <cstdint>
#include <string_view>

#include "kit/dialog_builder.h"
#include "kit/html_text.h"
#include "kit/paint_manager.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velmox::kit::CPaintManagerUI pm;
  velmox::kit::CDialogBuilder builder;
  if (auto root = builder.Create(text, nullptr, &pm)) {
    pm.AttachDialog(std::move(root));
    pm.SetClientSize({640, 480});
    pm.UpdateLayout();
    velmox::kit::RecordingCanvas canvas;
    pm.Paint(canvas, {0, 0, 640, 480});
  }
  auto& rm = velmox::kit::CResourceManager::GetInstance();
  rm.LoadLanguageText(text, "fuzz");
  rm.ResolveText(text);
  rm.ResetLanguage();
  (void)velmox::kit::ParseHtmlText(text);
  return 0;
}
