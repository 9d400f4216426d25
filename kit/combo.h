// The combo box: a closed box showing the selected item's text and a
// drop-down popup window listing the items. Choosing an item sends
// "itemselect" (wParam new index, lParam old); code selects without it by
// passing notify = false. A double click sends "dbclick".
#pragma once

#include <memory>
#include <string>

#include "kit/container.h"
#include "kit/list.h"

namespace velmox::kit {

class CComboWnd;

class CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  CComboUI();
  ~CComboUI() override;
  std::string_view GetClass() const override { return "Combo"; }
  unsigned GetControlFlags() const override { return UIFLAG_TABSTOP; }
  void* GetInterface(std::string_view name) override;

  // The selected item's text (empty when none).
  std::string GetText() const override;
  int GetCurSel() const override { return cur_sel_; }
  bool SelectItem(int index, bool notify = true) override;
  const ListInfo& GetListInfo() const override { return info_; }
  ListInfo& GetListInfo() { return info_; }
  int GetElementIndex(const CControlUI* element) const override { return GetItemIndex(element); }
  // Adds a text item; returns its index.
  int AddString(std::string_view text, std::string_view userdata = {});
  void RemoveAllItems();

  // Opens the drop-down list (a popup window); false when disabled, empty,
  // or not in a window.
  bool ShowDropDown();
  void CloseDropDown();
  bool IsDroppedDown() const;
  CComboWnd* GetDropWindow() const { return drop_.get(); }
  Size GetDropBoxSize() const { return drop_size_; }

  bool AddAt(std::unique_ptr<CControlUI> control, int index) override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  CControlUI* FindControlAt(Point pt) override;
  bool DoPaint(Canvas& canvas, const Rect& paint) override;
  void PaintStatusImage(Canvas& canvas) override;
  void PaintText(Canvas& canvas) override;
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(std::string_view name, std::string_view value) override;

 private:
  friend class CComboWnd;
  void OnDropClosed();
  // Selects the next shown item in `direction` (-1 up, +1 down), notifying.
  void StepSelection(int direction);

  int cur_sel_ = -1;
  ListInfo info_;
  Size drop_size_{0, 150};
  Rect text_padding_;
  int font_ = -1;
  ARGB text_color_ = 0xFF000000;
  ARGB disabled_text_color_ = 0xFFA0A0A0;
  unsigned text_style_ = TextFlags::kVCenter | TextFlags::kSingleLine;
  std::string normal_image_;
  std::string hot_image_;
  std::string pushed_image_;
  std::string disabled_image_;
  bool hot_ = false;
  std::unique_ptr<CComboWnd> drop_;
};

}  // namespace velmox::kit
