// Lists: a header of columns and rows of elements; selecting a row sends
// "itemselect" (not when code selects with notify = false), a click on a row
// "itemclick", a double click "itemactivate". The same elements fill combo
// boxes.
#pragma once

#include <string>
#include <vector>

#include "kit/container.h"
#include "kit/label.h"

namespace velmox::kit {

// How the rows of a list or combo look.
struct ListInfo {
  int font = -1;
  unsigned text_style = TextFlags::kVCenter | TextFlags::kSingleLine;
  Rect text_padding;
  ARGB text_color = 0xFF000000;
  ARGB bk_color = 0;
  ARGB selected_text_color = 0;
  ARGB selected_bk_color = 0xFFC1E3FF;
  ARGB hot_text_color = 0;
  ARGB hot_bk_color = 0xFFE9F5FF;
  ARGB disabled_text_color = 0xFFA0A0A0;
  int item_height = 24;  // skin pixels
  // Applies an "item..." attribute; false when `name` is none.
  bool SetAttribute(std::string_view name, std::string_view value);
};

class CListHeaderUI;

// What a list element needs of the list or combo that holds it.
class IListOwnerUI {
 public:
  virtual ~IListOwnerUI() = default;
  virtual const ListInfo& GetListInfo() const = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int index, bool notify = true) = 0;
  virtual int GetElementIndex(const CControlUI* element) const = 0;
  virtual CListHeaderUI* GetHeader() const { return nullptr; }
};

// The selection and hover state every row shares.
struct ListElementState {
  IListOwnerUI* owner = nullptr;
  bool selected = false;
  bool hot = false;
};

class CListElementUI : public CControlUI {
 public:
  std::string_view GetClass() const override { return "ListElement"; }
  void* GetInterface(std::string_view name) override;
  IListOwnerUI* GetOwner() const { return state_.owner; }
  void SetOwner(IListOwnerUI* owner) { state_.owner = owner; }
  int GetIndex() const { return state_.owner ? state_.owner->GetElementIndex(this) : -1; }
  bool IsSelected() const { return state_.selected; }
  // Marks the row selected or not (the owner's selection is not changed).
  void SetSelectedState(bool selected) {
    state_.selected = selected;
    Invalidate();
  }
  bool IsHot() const { return state_.hot; }

  // "selected"="true": the list or combo selects this row when it is added.
  void SetAttribute(std::string_view name, std::string_view value) override;
  void DoEvent(TEventUI& event) override;
  void PaintBkColor(Canvas& canvas) override;

 protected:
  ARGB RowTextColor() const;
  ListElementState state_;
};

// A row with one text.
class CListLabelElementUI : public CListElementUI {
 public:
  std::string_view GetClass() const override { return "ListLabelElement"; }
  Size EstimateSize(Size available) override;
  void PaintText(Canvas& canvas) override;
};

// A row with one text per column, placed under the header's columns.
class CListTextElementUI : public CListLabelElementUI {
 public:
  std::string_view GetClass() const override { return "ListTextElement"; }
  std::string GetText(int column) const;
  void SetText(int column, std::string_view text);
  using CListLabelElementUI::GetText;
  using CListLabelElementUI::SetText;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintText(Canvas& canvas) override;

 private:
  std::vector<std::string> texts_;
};

// A row that holds controls of its own.
class CListContainerElementUI : public CHorizontalLayoutUI {
 public:
  std::string_view GetClass() const override { return "ListContainerElement"; }
  void* GetInterface(std::string_view name) override;
  IListOwnerUI* GetOwner() const { return state_.owner; }
  void SetOwner(IListOwnerUI* owner) { state_.owner = owner; }
  bool IsSelected() const { return state_.selected; }
  void SetSelectedState(bool selected) {
    state_.selected = selected;
    Invalidate();
  }
  void SetAttribute(std::string_view name, std::string_view value) override;
  void DoEvent(TEventUI& event) override;
  void PaintBkColor(Canvas& canvas) override;

 private:
  ListElementState state_;
};

class CListHeaderItemUI : public CLabelUI {
 public:
  CListHeaderItemUI();
  std::string_view GetClass() const override { return "ListHeaderItem"; }
  void DoEvent(TEventUI& event) override;
};

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  std::string_view GetClass() const override { return "ListHeader"; }
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  CListUI();
  std::string_view GetClass() const override { return "List"; }
  unsigned GetControlFlags() const override { return UIFLAG_TABSTOP; }
  void* GetInterface(std::string_view name) override;

  // The header (columns), or nullptr.
  CListHeaderUI* GetHeader() const override { return header_; }
  // Rows, without the header.
  int GetElementCount() const;
  CControlUI* GetElementAt(int index) const;
  int GetElementIndex(const CControlUI* element) const override;
  bool AddElement(std::unique_ptr<CControlUI> element) { return Add(std::move(element)); }
  void RemoveAllElements();

  int GetCurSel() const override { return cur_sel_; }
  // Selects row `index` (-1 clears); "itemselect" (wParam new, lParam old)
  // when `notify` and the selection changed.
  bool SelectItem(int index, bool notify = true) override;
  const ListInfo& GetListInfo() const override { return info_; }
  ListInfo& GetListInfo() { return info_; }

  bool AddAt(std::unique_ptr<CControlUI> control, int index) override;
  void SetAttribute(std::string_view name, std::string_view value) override;

  // The header stays at the top of the list while the rows scroll (only
  // sideways it follows them); the rows and the vertical scroll bar take
  // the area below it.
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  bool DoPaint(Canvas& canvas, const Rect& paint) override;
  CControlUI* FindControlAt(Point pt) override;

 private:
  bool HeaderShown() const { return header_ && header_->IsVisible(); }
  // Where the rows are shown: the inner area below the header.
  Rect RowsRect() const;

  CListHeaderUI* header_ = nullptr;
  int header_height_ = 0;  // laid out, scaled
  int cur_sel_ = -1;
  ListInfo info_;
};

// Marks a list element (CListElementUI or CListContainerElementUI)
// selected or not; false for other controls.
bool SetElementSelected(CControlUI* element, bool selected);
// Whether a list element is marked selected (by code or by its skin's
// "selected" attribute); false for other controls.
bool IsElementSelected(const CControlUI* element);
// Binds a list element to its owner; false for other controls.
bool SetElementOwner(CControlUI* element, IListOwnerUI* owner);

}  // namespace velmox::kit
