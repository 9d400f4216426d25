// CSButtonUI: a push button with a second, "selected" look (its own images,
// background, text colours and font). A click only sends "click"; the
// program decides the selected state with SetSelected (channel buttons,
// mute/phase/solo indicators, band enable buttons).
#pragma once

#include <string>

#include "kit/button.h"

namespace velmox::ui {

class CSButtonUI : public kit::CButtonUI {
 public:
  // Button state bits (GetButtonState).
  static constexpr unsigned kStateSelected = 0x01;
  static constexpr unsigned kStateHot = 0x02;
  static constexpr unsigned kStatePushed = 0x04;
  static constexpr unsigned kStateFocused = 0x08;
  // Text colours used where none is set.
  static constexpr kit::ARGB kDefaultTextColor = 0xFF000000;
  static constexpr kit::ARGB kDefaultDisabledTextColor = 0xFFA0A0A0;

  std::string_view GetClass() const override { return "SButtonUI"; }
  // "SButton" answers this button; other names go to the kit's button.
  void* GetInterface(std::string_view name) override;

  bool IsSelected() const { return selected_; }
  // Stores the flag and repaints; sends nothing.
  virtual void SetSelected(bool selected);
  unsigned GetButtonState() const;

  const std::string& GetSelectedImage() const { return selected_image_; }
  void SetSelectedImage(std::string_view image);
  const std::string& GetSelectedHotImage() const { return selected_hot_image_; }
  void SetSelectedHotImage(std::string_view image);
  const std::string& GetSelectedPushedImage() const { return selected_pushed_image_; }
  void SetSelectedPushedImage(std::string_view image);
  const std::string& GetSelectedForeImage() const { return selected_fore_image_; }
  void SetSelectedForeImage(std::string_view image);
  virtual const std::string& GetSelectedStateImage() const { return selected_state_image_; }
  virtual void SetSelectedStateImage(std::string_view image);
  int GetSelectedStateCount() const { return state_count_; }
  void SetSelectedStateCount(int count);
  // The button's own font while no selected font (-1) is set.
  int GetSelectedFont() const { return selected_font_ == -1 ? font_ : selected_font_; }
  void SetSelectedFont(int index);
  // A colour never set reads as the default text colour (and keeps it).
  kit::ARGB GetSelectedTextColor();
  void SetSelectedTextColor(kit::ARGB color) { selected_text_color_ = color; }
  kit::ARGB GetSelectedHotTextColor() const { return selected_hot_text_color_; }
  void SetSelectedHotTextColor(kit::ARGB color);
  kit::ARGB GetSelectedBkColor() const { return selected_bk_color_; }
  void SetSelectedBkColor(kit::ARGB color) { selected_bk_color_ = color; }

  // Disabling clears hot and pushed (the selected look stays).
  void SetEnabled(bool enabled = true) override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintBkColor(kit::Canvas& canvas) override;
  void PaintStatusImage(kit::Canvas& canvas) override;
  void PaintText(kit::Canvas& canvas) override;

 private:
  // Cuts the selected state strip into the selected, hot and pushed images.
  void CutStateStrip();

  bool selected_ = false;
  int selected_font_ = -1;
  kit::ARGB selected_bk_color_ = 0;
  kit::ARGB selected_text_color_ = 0;
  kit::ARGB selected_hot_text_color_ = 0;
  std::string selected_image_;
  std::string selected_hot_image_;
  std::string selected_pushed_image_;
  std::string selected_fore_image_;
  std::string selected_state_image_;
  int state_count_ = 0;
};

}  // namespace velmox::ui
