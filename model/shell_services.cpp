// The process-wide message box and language text services of the model.
#include "model/shell_services.h"

#include <atomic>

namespace velmox::model {
namespace {

// Keeps one atomic pointer per service and falls back to a built-in object that does nothing while
// the pointer is null. A scoped installer swaps its service in and puts the previous pointer back
// on destruction, so nested installers must end in reverse order. The pointers own nothing: an
// installed service has to outlive its installer.
class SilentBoxes : public MsgBoxService {
 public:
  int ShowMsgBoxChoice(platform::HWND, std::string_view, std::string_view,
                       const std::array<std::string_view, 3>&, int, int) override {
    // To callers this reads as the second button or a close, so nothing is confirmed without a
    // user.
    return 0;
  }
};

class NoTexts : public TextSource {
 public:
  std::string LookupText(std::string_view) const override { return {}; }
};

std::atomic<MsgBoxService*> g_boxes{nullptr};
std::atomic<const TextSource*> g_texts{nullptr};

}  // namespace

MsgBoxService& CurrentMsgBoxService() {
  if (MsgBoxService* s = g_boxes.load(std::memory_order_acquire)) return *s;
  static SilentBoxes silent;
  return silent;
}

const TextSource& CurrentTextSource() {
  if (const TextSource* s = g_texts.load(std::memory_order_acquire)) return *s;
  static const NoTexts none;
  return none;
}

ScopedMsgBoxService::ScopedMsgBoxService(MsgBoxService& service)
    : previous_(g_boxes.exchange(&service, std::memory_order_acq_rel)) {}
ScopedMsgBoxService::~ScopedMsgBoxService() {
  g_boxes.store(previous_, std::memory_order_release);
}

ScopedTextSource::ScopedTextSource(const TextSource& source)
    : previous_(g_texts.exchange(&source, std::memory_order_acq_rel)) {}
ScopedTextSource::~ScopedTextSource() {
  g_texts.store(previous_, std::memory_order_release);
}

void ShowNotice(platform::HWND owner, std::string_view title, std::string_view text) {
  CurrentMsgBoxService().ShowMsgBoxChoice(owner, title, text, {"${confirm}", "", ""}, 1, 0);
}

}  // namespace velmox::model
