// Builds a control tree from layout XML: the <Window> element's attributes
// go to the paint manager (size, caption, sizebox, mininfo, maxinfo,
// roundcorner), <Font> and <Default> elements fill its font table and tag
// defaults, <Include source="..." count="n"/> pulls in layout fragments,
// and every other element becomes a control of that tag (the kit's own, or
// one the callback creates) with its attributes applied in order. A layout
// that would build more than 20000 controls (repeated includes, as a rule)
// is refused whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kit/control.h"
#include "kit/notify.h"

namespace velmox::kit {

class CPaintManagerUI;
class LayoutDocument;

// The kit's control for a skin tag (letter case ignored); nullptr for tags
// the kit does not know.
std::unique_ptr<CControlUI> CreateKitControl(std::string_view tag);

class CDialogBuilder {
 public:
  // Parses `xml` and returns the root control (the first control element);
  // nullptr when the text is no layout (GetLastError says why).
  std::unique_ptr<CControlUI> Create(std::string_view xml, IDialogBuilderCallback* callback,
                                     CPaintManagerUI* manager);
  // The same from a layout parsed before (perhaps on another thread).
  std::unique_ptr<CControlUI> Create(const LayoutDocument& layout, IDialogBuilderCallback* callback,
                                     CPaintManagerUI* manager);
  // Builds the layout `skin` names (as CResourceManager::LoadLayoutText
  // does): the one parsed ahead at start-up when there is one, else the text
  // read now. nullptr when the skin lacks it (LayoutMissing) or as Create.
  std::unique_ptr<CControlUI> CreateFromSkin(std::string_view skin,
                                             IDialogBuilderCallback* callback,
                                             CPaintManagerUI* manager);
  // True when the last CreateFromSkin found no such layout in the skin.
  bool LayoutMissing() const { return layout_missing_; }
  // Adds the layout's controls to `parent`; returns the first, or nullptr.
  CControlUI* CreateInto(std::string_view xml, IDialogBuilderCallback* callback,
                         CPaintManagerUI* manager, CControlUI* parent);

  const std::string& GetLastError() const { return error_; }

 private:
  std::string error_;
  bool layout_missing_ = false;
  int include_depth_ = 0;
};

}  // namespace velmox::kit
