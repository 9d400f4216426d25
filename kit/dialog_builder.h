// Builds a control tree from layout XML: the <Window> element's attributes
// go to the paint manager (size, caption, sizebox, mininfo, maxinfo,
// roundcorner), <Font> and <Default> elements fill its font table and tag
// defaults, <Template> elements its templates (kept, not built),
// <Include source="..." count="n"/> pulls in layout fragments,
// and every other element becomes a control of that tag (the kit's own, or
// one the callback creates) with its attributes applied in order. A layout
// that would build more than 20000 controls (repeated includes, as a rule)
// is refused whole. Layouts the skin names are parsed once per process
// (ParsedLayouts).
//
// A window that shows only part of a large layout at first can choose, per
// named element, to build it now, never (a part it hides for its whole
// life) or later (a part its first frame does not show): see
// ILayoutPartChooser. A part the layout repeats (a grid's cell) is written
// once as a <Template> and built by the window for each copy it shows: see
// kit/layout_template.h and BuildTemplate.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/control.h"
#include "kit/layout_template.h"
#include "kit/notify.h"

namespace tinyxml2 {
class XMLElement;
}

namespace velmox::kit {

class CContainerUI;
class CPaintManagerUI;
class LayoutDocument;

// A named element left out of a build, to be built later into its place.
struct DeferredLayoutPart {
  std::string name;
  std::shared_ptr<const LayoutDocument> document;  // keeps `element` alive
  const tinyxml2::XMLElement* element = nullptr;
  CContainerUI* parent = nullptr;  // the container it belongs to
  int index = 0;                   // its place among the container's elements
};

// Asked by the builder for every element that has a name.
class ILayoutPartChooser {
 public:
  enum class Choice { kBuild, kSkip, kDefer };
  virtual ~ILayoutPartChooser() = default;
  virtual Choice ChooseLayoutPart(std::string_view name) = 0;
  // A part chosen kDefer, in layout order.
  virtual void KeepDeferredPart(DeferredLayoutPart part) = 0;
};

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
  // does): the one parsed at an earlier opening where layouts stay put, else
  // the text read and parsed now. nullptr when the skin lacks it
  // (LayoutMissing) or as Create.
  std::unique_ptr<CControlUI> CreateFromSkin(std::string_view skin,
                                             IDialogBuilderCallback* callback,
                                             CPaintManagerUI* manager);
  // True when the last CreateFromSkin found no such layout in the skin.
  bool LayoutMissing() const { return layout_missing_; }
  // Asks `chooser` which named elements to build (nullptr: all). A part can
  // be deferred only in a layout the builder parsed or took itself
  // (CreateFromSkin, Create from text); elsewhere it is built at once.
  void SetPartChooser(ILayoutPartChooser* chooser) { chooser_ = chooser; }
  // Builds a deferred part into its container, at its place among the
  // container's elements, and returns it (nullptr when it builds nothing).
  // Parts are built in layout order (each takes its place among what the
  // container holds by then); the chooser's answers for the elements inside
  // apply again, but none is deferred a second time.
  CControlUI* BuildDeferred(const DeferredLayoutPart& part, IDialogBuilderCallback* callback,
                            CPaintManagerUI* manager);
  // Builds one copy of the template `name` that `manager` holds (from a
  // layout built for it) into `parent` at `index` (-1: after its last
  // child), each "{key}" in its attribute values replaced by the value
  // `values` give that key (a placeholder without one stays as written).
  // The chooser's answers apply to the named elements inside, by their
  // filled-in names; none is deferred. Returns the copy's root; nullptr
  // when there is no such template, `parent` is no container, or the copy
  // builds nothing (GetLastError says why).
  CControlUI* BuildTemplate(std::string_view name, std::span<const TemplateValue> values,
                            IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                            CControlUI* parent, int index = -1);
  // Adds the layout's controls to `parent` (and its templates to
  // `manager`); returns the first, or nullptr.
  CControlUI* CreateInto(std::string_view xml, IDialogBuilderCallback* callback,
                         CPaintManagerUI* manager, CControlUI* parent);

  const std::string& GetLastError() const { return error_; }

 private:
  std::unique_ptr<CControlUI> Build(std::shared_ptr<const LayoutDocument> owned,
                                    const LayoutDocument& layout, IDialogBuilderCallback* callback,
                                    CPaintManagerUI* manager);

  std::string error_;
  ILayoutPartChooser* chooser_ = nullptr;
  bool layout_missing_ = false;
  int include_depth_ = 0;
};

}  // namespace velmox::kit
