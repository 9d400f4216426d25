// The dialog builder.
#include "kit/dialog_builder.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kit/button.h"
#include "kit/combo.h"
#include "kit/container.h"
#include "kit/edit.h"
#include "kit/frozen_panes.h"
#include "kit/label.h"
#include "kit/layout_document.h"
#include "kit/list.h"
#include "kit/menu.h"
#include "kit/paint_manager.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit/text_util.h"

namespace velmox::kit {

namespace {

// An include is refused once this many are open around it. Depth falls again after each fragment,
// so this bounds nesting, while kMaxIncludes bounds the total.
constexpr int kMaxIncludeDepth = 8;
// Fragments one layout may pull in, counting repeats: a guard against a
// fragment that includes itself many times over.
constexpr int kMaxIncludes = 4096;
// Controls one layout may build (the largest window has a few thousand):
// past this the layout is refused, so a small skin cannot ask for millions.
constexpr int kMaxControls = 20000;

// Gives every control class a factory of one signature, so that plain function pointers fit in the
// tag table.
template <class T>
std::unique_ptr<CControlUI> Make() {
  return std::make_unique<T>();
}

struct TagEntry {
  std::string_view tag;
  std::unique_ptr<CControlUI> (*make)();
};

// A new kit control needs a row here to be usable in layouts; tags without a row are offered to
// the builder's callback.
constexpr TagEntry kTags[] = {
    {"Control", Make<CControlUI>},
    {"Container", Make<CContainerUI>},
    {"VerticalLayout", Make<CVerticalLayoutUI>},
    {"HorizontalLayout", Make<CHorizontalLayoutUI>},
    {"TabLayout", Make<CTabLayoutUI>},
    {"FrozenPanes", Make<CFrozenPanesUI>},
    {"ScrollBar", Make<CScrollBarUI>},
    {"Label", Make<CLabelUI>},
    {"Text", Make<CTextUI>},
    {"Button", Make<CButtonUI>},
    {"Option", Make<COptionUI>},
    {"CheckBox", Make<CCheckBoxUI>},
    {"Progress", Make<CProgressUI>},
    {"Slider", Make<CSliderUI>},
    {"Edit", Make<CEditUI>},
    {"Combo", Make<CComboUI>},
    {"List", Make<CListUI>},
    {"ListHeader", Make<CListHeaderUI>},
    {"ListHeaderItem", Make<CListHeaderItemUI>},
    {"ListLabelElement", Make<CListLabelElementUI>},
    {"ListTextElement", Make<CListTextElementUI>},
    {"ListContainerElement", Make<CListContainerElementUI>},
    {"Menu", Make<CMenuUI>},
    {"MenuElement", Make<CMenuElementUI>},
};

// Called from Build alone, so the window attributes of an included fragment or of a layout added
// by CreateInto do not touch the window. Unknown attributes are ignored.
void ApplyWindowAttributes(const tinyxml2::XMLElement* window, CPaintManagerUI* pm) {
  if (!pm) return;
  for (const auto* a = window->FirstAttribute(); a; a = a->Next()) {
    const std::string_view name = a->Name();
    // Declared inside the loop so that numbers from one attribute cannot leak into the next.
    int v[4] = {0, 0, 0, 0};
    if (name == "size") {
      ParseIntList(a->Value(), v, 2);
      pm->SetInitSize(v[0], v[1]);
    } else if (name == "caption") {
      pm->SetCaptionRect(ParseRect(a->Value()));
    } else if (name == "sizebox") {
      pm->SetSizeBox(ParseRect(a->Value()));
    } else if (name == "mininfo") {
      ParseIntList(a->Value(), v, 2);
      pm->SetMinInfo(v[0], v[1]);
    } else if (name == "maxinfo") {
      ParseIntList(a->Value(), v, 2);
      pm->SetMaxInfo(v[0], v[1]);
    } else if (name == "roundcorner") {
      ParseIntList(a->Value(), v, 2);
      pm->SetRoundCorner(v[0], v[1]);
    }
  }
}

void AddFont(const tinyxml2::XMLElement* e, CPaintManagerUI* pm) {
  if (!pm) return;
  const char* name = e->Attribute("name");
  const char* id = e->Attribute("id");
  const char* size = e->Attribute("size");
  // Attribute returns null when the attribute is absent, hence the checks. A font without an id is
  // registered under -1, and one without a size gets 12.
  pm->AddFont(id ? ParseSkinInt(id) : -1, name ? name : "", size ? ParseSkinInt(size) : 12,
              ParseBool(e->Attribute("bold") ? e->Attribute("bold") : ""),
              ParseBool(e->Attribute("underline") ? e->Attribute("underline") : ""),
              ParseBool(e->Attribute("italic") ? e->Attribute("italic") : ""),
              ParseBool(e->Attribute("default") ? e->Attribute("default") : ""));
}

}  // namespace

// Returns nullptr for an unknown tag, which lets ParseElement try the callback next. Kit tags are
// looked up first, so a callback cannot replace one of them.
std::unique_ptr<CControlUI> CreateKitControl(std::string_view tag) {
  for (const auto& t : kTags) {
    if (EqualsIgnoreCase(t.tag, tag)) return t.make();
  }
  return nullptr;
}

namespace {

// The controls one element list builds, and where deferred parts go.
struct Siblings {
  // Owns the controls until the caller hands them to a container, so an abandoned build frees them
  // by itself.
  std::vector<std::unique_ptr<CControlUI>> controls;
  CContainerUI* parent = nullptr;  // null at the top of a build
  int deferred = 0;                // parts left out so far
};

// Layouts read from an archive the resource manager holds stay as they were
// read until the resources change, so one parse serves the whole process;
// plain files are read afresh, as the skin's author may be editing them.
bool LayoutsStayPut() {
  const int kind = CResourceManager::GetInstance().GetResourceKind();
  return kind == CResourceManager::kResourceZip || kind == CResourceManager::kResourceZipMemory;
}

// The layout `skin` names, parsed by `parse` once per process where layouts
// stay put, else every time.
std::shared_ptr<const LayoutDocument> ParseOnce(std::string_view skin,
                                                const ParsedLayouts::Parse& parse) {
  // `parse` may not run at all when the layout is already kept, so callers must give the variables
  // it sets a sound value beforehand.
  return LayoutsStayPut() ? ParsedLayouts::FindOrParse(skin, parse) : parse();
}

// Walks the XML depth first for one build. Its counters cover that whole build, nested fragments
// included, while the include depth and the error text are references into the builder. The
// callback, the manager and the chooser may each be null.
class Parser {
 public:
  Parser(IDialogBuilderCallback* callback, CPaintManagerUI* pm, int& depth, std::string& error)
      : callback_(callback), pm_(pm), depth_(depth), error_(error) {}

  // Asks `chooser` about named elements; parts of `document` may be left
  // for later when `defer` holds. Templates of `document` are kept.
  void Choose(ILayoutPartChooser* chooser, std::shared_ptr<const LayoutDocument> document,
              bool defer) {
    chooser_ = chooser;
    document_ = std::move(document);
    // A deferred part keeps a pointer into the XML, so deferring is allowed only with a document
    // that the part can share ownership of.
    defer_ = defer && document_ != nullptr;
  }

  // The values that fill the placeholders of a template's copy.
  void Fill(std::span<const TemplateValue> values) { values_ = values; }

  // Parses the children of `node` into controls appended to `out`.
  void ParseChildren(const tinyxml2::XMLElement* node, Siblings& out) {
    // refused_ is tested at every level, so going over the control limit unwinds the whole
    // recursion quickly.
    for (const auto* e = node->FirstChildElement(); e && !refused_; e = e->NextSiblingElement()) {
      ParseElement(e, out);
    }
  }

  // True when the layout asked for more than the builder makes; error_ says why.
  bool refused() const { return refused_; }

  // Tags that build no control are dealt with first, then the chooser is asked, and only then is a
  // control made. It joins `out` last, complete with its attributes and children.
  void ParseElement(const tinyxml2::XMLElement* e, Siblings& out) {
    const std::string_view tag = e->Name();
    if (EqualsIgnoreCase(tag, "Font")) {
      AddFont(e, pm_);
      return;
    }
    if (EqualsIgnoreCase(tag, "Default")) {
      const char* name = e->Attribute("name");
      const char* value = e->Attribute("value");
      if (pm_ && name && value) pm_->AddDefaultAttributeList(name, value);
      return;
    }
    // Accepted without an error, but nothing is built from them.
    if (EqualsIgnoreCase(tag, "Image") || EqualsIgnoreCase(tag, "Style")) return;
    if (EqualsIgnoreCase(tag, "Include")) {
      Include(e, out);
      return;
    }
    if (EqualsIgnoreCase(tag, "Template")) {
      KeepTemplate(e);
      return;
    }
    if (chooser_) {
      if (const char* name = e->Attribute("name")) {
        // Asked before anything is created, so a skipped element costs nothing, children included.
        // In a template's copy the chooser sees the name with its placeholders filled in.
        switch (chooser_->ChooseLayoutPart(Filled(name))) {
          case ILayoutPartChooser::Choice::kSkip:
            return;
          case ILayoutPartChooser::Choice::kDefer:
            // Without a container to return to, the part cannot be deferred and is built now.
            if (defer_ && out.parent) {
              // The index is the place the part has once all its siblings are there. With A built,
              // B deferred, C built and D deferred, B gets 1 + 0 = 1 and D gets 2 + 1 = 3.
              const int index = static_cast<int>(out.controls.size()) + out.deferred++;
              chooser_->KeepDeferredPart({name, document_, e, out.parent, index});
              return;
            }
            break;
          case ILayoutPartChooser::Choice::kBuild:
            break;
        }
      }
    }
    std::unique_ptr<CControlUI> control = CreateKitControl(tag);
    if (!control && callback_) control = callback_->CreateControl(tag);
    if (!control) {
      // An unknown tag drops this element and its children, but the build goes on. The first
      // message is kept, so error_ may be set although a control is returned.
      if (error_.empty()) error_ = "unknown skin tag \"" + std::string(tag) + "\"";
      return;
    }
    // The count rises before the test, so control number 20000 is still built and the next one
    // refuses the layout.
    if (++built_ > kMaxControls) {
      refused_ = true;
      error_ = "layout builds more than " + std::to_string(kMaxControls) + " controls";
      return;
    }
    if (pm_) {
      // The defaults of the tag are applied before the element's own attributes, so the latter
      // win: a default height of 30 followed by height="24" leaves 24.
      const std::string defaults = pm_->GetDefaultAttributeList(tag);
      if (!defaults.empty()) control->ApplyAttributeList(defaults);
    }
    for (const auto* a = e->FirstAttribute(); a; a = a->Next()) {
      // The view from Filled may point into the shared buffer filled_, so SetAttribute has to take
      // what it needs before the next call overwrites it.
      control->SetAttribute(a->Name(), Filled(a->Value()));
    }
    if (e->FirstChildElement()) {
      Siblings children;
      // Null when the control is no container. Its child elements are then still parsed and
      // counted, but not attached, and are freed with `children`.
      children.parent = dynamic_cast<CContainerUI*>(control.get());
      ParseChildren(e, children);
      // Leaving before the hand-over frees the half-built control together with its children.
      if (refused_) return;
      if (children.parent) {
        for (auto& child : children.controls) children.parent->Add(std::move(child));
      }
    }
    out.controls.push_back(std::move(control));
  }

 private:
  // `value` with its placeholders filled in (the text itself when it has
  // none, or when no values are given).
  std::string_view Filled(std::string_view value) {
    // The common case returns the text itself, without a copy. Otherwise the result lives in
    // filled_ and holds until the next call that fills something in.
    if (values_.empty() || value.find('{') == std::string_view::npos) return value;
    filled_.clear();
    std::size_t at = 0;
    while (at < value.size()) {
      const std::size_t open = value.find('{', at);
      // Without an opening brace the search is skipped, because npos + 1 wraps round to 0 and
      // would search from the start.
      const std::size_t close = open == std::string_view::npos ? open : value.find('}', open + 1);
      if (close == std::string_view::npos) break;
      // With n = 7, "row{n}_a" is put together from "row", "7" and "_a".
      filled_.append(value.substr(at, open - at));
      const std::string_view key = value.substr(open + 1, close - open - 1);
      const auto it = std::find_if(values_.begin(), values_.end(),
                                   [key](const TemplateValue& v) { return v.key == key; });
      // An unknown key stays in the text with its braces.
      if (it == values_.end()) {
        filled_.append(value.substr(open, close + 1 - open));
      } else {
        filled_.append(std::to_string(it->value));
      }
      at = close + 1;
    }
    // Adds what follows the last placeholder, including a '{' that is not closed.
    filled_.append(value.substr(std::min(at, value.size())));
    return filled_;
  }

  // A <Template name="..." count="n"> holding one control element: kept
  // with the paint manager, not built.
  void KeepTemplate(const tinyxml2::XMLElement* e) {
    const char* name = e->Attribute("name");
    // Just the first child element becomes the template; further ones are not looked at.
    const tinyxml2::XMLElement* element = e->FirstChildElement();
    if (!name || !element) {
      if (error_.empty()) error_ = "a layout template needs a name and a control";
      return;
    }
    // The template stores a pointer to its element, so it can be kept only along with the document
    // that owns the element. A layout passed in by reference brings no such ownership.
    if (!document_) {
      if (error_.empty()) error_ = std::string("layout template ") + name + " is not kept";
      return;
    }
    // A missing count means 1, and a negative one is raised to 0.
    if (pm_) pm_->AddTemplate(name, {document_, element, std::max(e->IntAttribute("count", 1), 0)});
  }

  void Include(const tinyxml2::XMLElement* e, Siblings& out) {
    const char* source = e->Attribute("source");
    if (!source) return;
    if (depth_ >= kMaxIncludeDepth) {
      error_ = "layout includes nest too deep";
      return;
    }
    // The count is forced into range: 0 or less still includes the fragment once, and 5000 becomes
    // 4096.
    const int count = std::clamp(e->IntAttribute("count", 1), 1, kMaxIncludes);
    // Parsed once however many times it repeats, and once per process.
    bool missing = false;
    const std::shared_ptr<const LayoutDocument> fragment =
        ParseOnce(source, [&]() -> std::shared_ptr<const LayoutDocument> {
          const auto text = CResourceManager::GetInstance().LoadLayoutText(source);
          missing = !text;
          return text ? LayoutDocument::Parse(*text) : nullptr;
        });
    if (!fragment) {
      // A broken fragment replaces an earlier message, while a missing one is reported only if
      // nothing else has been.
      if (!missing) {
        error_ = std::string("broken layout fragment ") + source;
      } else if (error_.empty()) {
        error_ = std::string("missing layout fragment ") + source;
      }
      return;
    }
    // Parts and templates of the fragment are kept with the fragment's document.
    const auto outer = document_;
    document_ = fragment;
    for (int i = 0; i < count && !refused_; ++i) {
      // Counts every copy over the whole build, nested ones too. Stopping here is no refusal: the
      // controls made so far stay and error_ tells of the limit.
      if (++includes_ > kMaxIncludes) {
        error_ = "layout includes too many fragments";
        break;
      }
      // depth_ refers to the builder's own counter, so each increment needs its matching decrement
      // or later builds would start too deep.
      ++depth_;
      const auto* root = &fragment->Root();
      // A Window root is only a wrapper here: its children land in `out` as siblings of the
      // elements around the Include, while any other root is built as a control itself.
      if (EqualsIgnoreCase(root->Name(), "Window")) {
        ParseChildren(root, out);
      } else {
        ParseElement(root, out);
      }
      --depth_;
    }
    // Elements after the Include belong to the outer document again, and parts deferred from them
    // must hold that one.
    document_ = outer;
  }

  IDialogBuilderCallback* callback_;
  CPaintManagerUI* pm_;
  int& depth_;
  std::string& error_;
  ILayoutPartChooser* chooser_ = nullptr;
  // The document that the current elements come from, shared with deferred parts and templates;
  // null when the builder does not own it.
  std::shared_ptr<const LayoutDocument> document_;
  bool defer_ = false;
  std::span<const TemplateValue> values_;
  std::string filled_;
  int includes_ = 0;
  int built_ = 0;
  bool refused_ = false;
};

}  // namespace

std::unique_ptr<CControlUI> CDialogBuilder::Create(std::string_view xml,
                                                   IDialogBuilderCallback* callback,
                                                   CPaintManagerUI* manager) {
  error_.clear();
  std::string why;
  auto layout = LayoutDocument::Parse(xml, &why);
  if (!layout) {
    error_ = "layout is no valid XML: " + why;
    return nullptr;
  }
  // Bound before the move because arguments are evaluated in no fixed order, and `layout` could be
  // empty by the time it was read. The document itself stays where it is.
  const LayoutDocument& document = *layout;
  return Build(std::move(layout), document, callback, manager);
}

std::unique_ptr<CControlUI> CDialogBuilder::Create(const LayoutDocument& layout,
                                                   IDialogBuilderCallback* callback,
                                                   CPaintManagerUI* manager) {
  // The caller keeps ownership, so a null owner is passed: parts of this layout are built at once
  // instead of being deferred.
  return Build(nullptr, layout, callback, manager);
}

std::unique_ptr<CControlUI> CDialogBuilder::Build(std::shared_ptr<const LayoutDocument> owned,
                                                  const LayoutDocument& layout,
                                                  IDialogBuilderCallback* callback,
                                                  CPaintManagerUI* manager) {
  error_.clear();
  const auto* root = &layout.Root();
  Siblings controls;
  Parser parser(callback, manager, include_depth_, error_);
  // Deferring is asked for here, but Choose turns it off when `owned` is null.
  parser.Choose(chooser_, std::move(owned), true);
  if (EqualsIgnoreCase(root->Name(), "Window")) {
    ApplyWindowAttributes(root, manager);
    parser.ParseChildren(root, controls);
  } else {
    parser.ParseElement(root, controls);
  }
  // Tested before the empty check so that the message about the control limit is kept.
  if (parser.refused()) return nullptr;
  if (controls.controls.empty()) {
    if (error_.empty()) error_ = "layout holds no control";
    return nullptr;
  }
  // A build yields one root. Further controls at the top level are freed with the list.
  return std::move(controls.controls.front());
}

std::unique_ptr<CControlUI> CDialogBuilder::CreateFromSkin(std::string_view skin,
                                                           IDialogBuilderCallback* callback,
                                                           CPaintManagerUI* manager) {
  auto& resources = CResourceManager::GetInstance();
  // Reset first, because the function below does not run when a kept layout is found.
  layout_missing_ = false;
  // The one kept from an earlier opening, else the layout read and parsed
  // now (and kept where layouts stay put).
  std::string why;
  std::shared_ptr<const LayoutDocument> layout =
      ParseOnce(skin, [&]() -> std::shared_ptr<const LayoutDocument> {
        const auto text = resources.LoadLayoutText(skin);
        layout_missing_ = !text;
        return text ? LayoutDocument::Parse(*text, &why) : nullptr;
      });
  if (!layout) {
    if (layout_missing_) {
      // A missing layout leaves the error text empty and is reported through layout_missing_
      // instead, so callers can tell it from broken XML.
      error_.clear();
    } else {
      error_ = "layout is no valid XML: " + why;
    }
    return nullptr;
  }
  const LayoutDocument& document = *layout;
  return Build(std::move(layout), document, callback, manager);
}

CControlUI* CDialogBuilder::BuildDeferred(const DeferredLayoutPart& part,
                                          IDialogBuilderCallback* callback,
                                          CPaintManagerUI* manager) {
  error_.clear();
  // The element belongs to the document held in the part, so `part` must stay alive during this
  // call.
  if (!part.element || !part.parent) return nullptr;
  // Built as the first build would have made it; the chooser is asked about
  // the named elements again, and a part it would defer is built now.
  Siblings controls;
  Parser parser(callback, manager, include_depth_, error_);
  // With deferring off, a kDefer answer falls through to building, so the part cannot be put off
  // again. A kSkip answer still gives nullptr.
  parser.Choose(chooser_, nullptr, false);
  parser.ParseElement(part.element, controls);
  if (parser.refused() || controls.controls.empty()) return nullptr;
  CControlUI* built = controls.controls.front().get();
  // Other deferred siblings may still be missing, so the index is limited to the current count.
  // With A and C in place, D with index 3 goes in at 2; B with index 1 then moves C and D up,
  // giving A, B, C, D.
  part.parent->AddAt(std::move(controls.controls.front()),
                     std::clamp(part.index, 0, part.parent->GetCount()));
  return built;
}

CControlUI* CDialogBuilder::BuildTemplate(std::string_view name,
                                          std::span<const TemplateValue> values,
                                          IDialogBuilderCallback* callback,
                                          CPaintManagerUI* manager, CControlUI* parent, int index) {
  error_.clear();
  const LayoutTemplate* found = manager ? manager->FindTemplate(name) : nullptr;
  // The cast gives null both for a null parent and for a control that is no container.
  auto* container = dynamic_cast<CContainerUI*>(parent);
  if (!found || !found->element) {
    error_ = "no layout template " + std::string(name);
    return nullptr;
  }
  if (!container) {
    error_ = "layout template " + std::string(name) + " needs a container to go into";
    return nullptr;
  }
  Siblings controls;
  Parser parser(callback, manager, include_depth_, error_);
  // The parser shares ownership of the template's document, which keeps the element alive
  // throughout the build.
  parser.Choose(chooser_, found->document, false);
  parser.Fill(values);
  parser.ParseElement(found->element, controls);
  if (parser.refused() || controls.controls.empty()) return nullptr;
  CControlUI* built = controls.controls.front().get();
  // A negative index appends, and one past the end is cut back: 5 in a container of 3 becomes 3.
  const int at = index < 0 ? container->GetCount() : std::min(index, container->GetCount());
  container->AddAt(std::move(controls.controls.front()), at);
  return built;
}

// Adds every top-level control to `parent` and returns the first one, whereas Create returns the
// first alone. A Window root serves as a plain wrapper and its attributes are ignored.
CControlUI* CDialogBuilder::CreateInto(std::string_view xml, IDialogBuilderCallback* callback,
                                       CPaintManagerUI* manager, CControlUI* parent) {
  auto* container = dynamic_cast<CContainerUI*>(parent);
  if (!container) return nullptr;
  error_.clear();
  auto layout = LayoutDocument::Parse(xml);
  if (!layout) {
    error_ = "layout is no valid XML";
    return nullptr;
  }
  // Taken before `layout` is moved into the parser, which then keeps the document alive until the
  // end of this method.
  const auto* root = &layout->Root();
  Siblings controls;
  Parser parser(callback, manager, include_depth_, error_);
  parser.Choose(chooser_, std::move(layout), false);
  if (EqualsIgnoreCase(root->Name(), "Window")) {
    parser.ParseChildren(root, controls);
  } else {
    parser.ParseElement(root, controls);
  }
  // Nothing has been added to the container yet, so a refused layout leaves it as it was.
  if (parser.refused()) return nullptr;
  // The raw pointer is read before the loop moves the ownership away.
  CControlUI* first = controls.controls.empty() ? nullptr : controls.controls.front().get();
  for (auto& c : controls.controls) container->Add(std::move(c));
  return first;
}

}  // namespace velmox::kit
