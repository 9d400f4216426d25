// The skin set up and the main window's files parsed on a worker.
#include "ui/skin_prefetch.h"

#include <vector>

#include "kit/resource_manager.h"
#include "ui/languages.h"
#include "ui/main_wnd.h"
#include "ui/skin_package.h"

namespace velmox::ui {

// worker_ is declared last, so the flag, error text and promise exist before the thread touches
// them.
SkinPrefetch::SkinPrefetch(const model::ModelConfig& model)
    : worker_([this, &model] {
        ready_ = SetupSkinResource(model, &error_);
        auto& resources = kit::CResourceManager::GetInstance();
        const std::vector<std::string> layouts = MainWindowLayouts(model);
        const std::vector<std::string> languages = LanguageFiles(model);
        // Comes before the promise is set, because the UI thread may ask for these files right
        // after.
        if (ready_) resources.AnnouncePrefetch(layouts, languages);
        // Set on failure too, or SetUpSkin would wait forever; ready_ and error_ are not written
        // after this.
        set_up_promise_.set_value();
        if (!ready_) return;
        // In the order the window needs them.
        for (const std::string& layout : layouts) resources.PrefetchLayout(layout);
        for (const std::string& file : languages) resources.PrefetchLanguage(file);
      }) {}

SkinPrefetch::~SkinPrefetch() {
  if (worker_.joinable()) worker_.join();
}

bool SkinPrefetch::SetUpSkin(const model::ModelConfig& model, std::string* error) {
  // get() leaves the future invalid, so only the first call enters here.
  if (set_up_.valid()) {
    set_up_.get();
    if (!ready_ && error) *error = error_;
    return ready_;
  }
  // The worker may still be parsing the previous skin's files.
  if (worker_.joinable()) worker_.join();
  return SetupSkinResource(model, error);
}

}  // namespace velmox::ui
