// The selectable button.
#include "ui/controls/sbutton.h"

#include <cstdio>
#include <cstdlib>

#include "kit/html_text.h"
#include "kit/paint_manager.h"
#include "kit/text_util.h"

namespace velmox::ui {

namespace {

// Reads the file, resource type and destination of a kit image string
// ("file='a.png' dest='0,0,8,8'" or a bare file name).
struct ImageParts {
  std::string file;
  std::string restype;
  std::string dest;
};

// Reads name='value' pairs from left to right and stops at the first piece that does not fit,
// keeping the pairs already read. For "file='a.png' dest='0,0,8,8'" the first pass finds '=' at 4
// and the closing quote at 11, takes the 5 characters from 6, and goes on from 12. A name given
// twice keeps its last value.
ImageParts ParseImageParts(std::string_view text) {
  ImageParts parts;
  bool any = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const auto eq = text.find('=', pos);
    // The second test keeps the read of text[eq + 1] inside the text when '=' is the last
    // character.
    if (eq == std::string_view::npos || eq + 1 >= text.size()) break;
    const char quote = text[eq + 1];
    if (quote != '\'' && quote != '"') break;
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside.
    const auto end = text.find(quote, eq + 2);
    if (end == std::string_view::npos) break;
    const std::string_view name = text.substr(pos, eq - pos);
    const std::string value(text.substr(eq + 2, end - eq - 2));
    any = true;
    if (name == "file" || name == "res") {
      parts.file = value;
    } else if (name == "restype") {
      parts.restype = value;
    } else if (name == "dest") {
      parts.dest = value;
    }
    pos = end + 1;
  }
  // Without a single complete pair the whole text is the file name, even one that contains '='.
  if (!any) parts.file = std::string(text);
  return parts;
}

}  // namespace

void* CSButtonUI::GetInterface(std::string_view name) {
  if (name == "SButton") return this;
  return CButtonUI::GetInterface(name);
}

void CSButtonUI::SetSelected(bool selected) {
  selected_ = selected;
  Invalidate();
}

unsigned CSButtonUI::GetButtonState() const {
  // The bits are independent and can combine: a selected button under the pointer gives 0x01 |
  // 0x02 = 0x03.
  unsigned state = 0;
  if (selected_) state |= kStateSelected;
  if (hot_) state |= kStateHot;
  if (pushed_) state |= kStatePushed;
  if (focused_) state |= kStateFocused;
  return state;
}

void CSButtonUI::SetSelectedImage(std::string_view image) {
  selected_image_ = std::string(image);
  Invalidate();
}
void CSButtonUI::SetSelectedHotImage(std::string_view image) {
  selected_hot_image_ = std::string(image);
  Invalidate();
}
void CSButtonUI::SetSelectedPushedImage(std::string_view image) {
  selected_pushed_image_ = std::string(image);
  Invalidate();
}
void CSButtonUI::SetSelectedForeImage(std::string_view image) {
  selected_fore_image_ = std::string(image);
  Invalidate();
}
void CSButtonUI::SetSelectedStateImage(std::string_view image) {
  selected_state_image_ = std::string(image);
  Invalidate();
}
void CSButtonUI::SetSelectedStateCount(int count) {
  // The strip is not cut here but at the next selected paint, so image and count may be set in
  // either order. A count of 0 or less turns cutting off; frames cut earlier stay in the selected
  // images.
  state_count_ = count;
  Invalidate();
}
void CSButtonUI::SetSelectedFont(int index) {
  selected_font_ = index;
  Invalidate();
}
void CSButtonUI::SetSelectedHotTextColor(kit::ARGB color) {
  selected_hot_text_color_ = color;
  Invalidate();
}

kit::ARGB CSButtonUI::GetSelectedTextColor() {
  if (selected_text_color_ == 0) selected_text_color_ = kDefaultTextColor;
  return selected_text_color_;
}

void CSButtonUI::SetEnabled(bool enabled) {
  CButtonUI::SetEnabled(enabled);
  // Tests the state the base class ended up with, not the argument. Focus is cleared along with
  // hot and pushed, so GetButtonState can then report only the selected bit.
  if (!IsEnabled()) {
    hot_ = false;
    pushed_ = false;
    focused_ = false;
  }
}

void CSButtonUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selected") {
    // Only the exact text "true" selects; any other value deselects.
    SetSelected(value == "true");
  } else if (name == "selectedimage") {
    SetSelectedImage(value);
  } else if (name == "selectedhotimage") {
    SetSelectedHotImage(value);
  } else if (name == "selectedpushedimage") {
    SetSelectedPushedImage(value);
  } else if (name == "selectedforeimage") {
    SetSelectedForeImage(value);
  } else if (name == "selectedstateimage") {
    SetSelectedStateImage(value);
  } else if (name == "selectedstatecount") {
    SetSelectedStateCount(kit::ParseSkinInt(value));
  } else if (name == "selectedbkcolor") {
    SetSelectedBkColor(kit::ParseColor(value));
  } else if (name == "selectedtextcolor") {
    SetSelectedTextColor(kit::ParseColor(value));
  } else if (name == "selectedhottextcolor") {
    SetSelectedHotTextColor(kit::ParseColor(value));
  } else if (name == "selectedfont") {
    SetSelectedFont(kit::ParseSkinInt(value));
  } else {
    // "hottextcolor" and everything else: the kit's button.
    CButtonUI::SetAttribute(name, value);
  }
}

void CSButtonUI::PaintBkColor(kit::Canvas& canvas) {
  if (!selected_) {
    CButtonUI::PaintBkColor(canvas);
    return;
  }
  // Colour 0 means no fill: the selected look does not fall back to the button's plain background.
  if (selected_bk_color_ != 0) canvas.FillRect(pos_, selected_bk_color_);
}

// Turns one image with its states side by side into kit image strings, each with its own source
// rectangle. A 90 x 30 strip with 3 states gives 0,0,30,30 for selected, 30,0,60,30 for hot and
// 60,0,90,30 for pushed.
void CSButtonUI::CutStateStrip() {
  if (selected_state_image_.empty() || state_count_ <= 0) return;
  const ImageParts parts = ParseImageParts(selected_state_image_);
  const auto image = kit::CPaintManagerUI::GetImage(parts.file);
  // Until the image can be found, the selected images keep what they held; the next selected paint
  // tries again.
  if (!image) return;
  // Whole pixels only: 100 pixels in 3 states give frames of 33, and the last column is unused.
  const int w = image->width / state_count_;
  const int h = image->height;
  // Without a destination the frame fills the button, as a plain image does.
  const std::string dest = parts.dest.empty() ? std::string() : " dest='" + parts.dest + "'";
  auto frame = [&](int index) {
    // Four 32-bit numbers of at most 11 characters plus the fixed text and the terminator need 58
    // bytes.
    char source[80];
    std::snprintf(source, sizeof source, " source='%d,%d,%d,%d'", index * w, 0, (index + 1) * w, h);
    return "res='" + parts.file + "' restype='" + parts.restype + "'" + dest + source;
  };
  // This replaces an image set through SetSelectedImage, so a working strip takes precedence over
  // it.
  selected_image_ = frame(0);
  // With one state, hot and pushed keep their own images. With two, both show frame 1; from three
  // on, pushed gets frame 2, and further frames are not used.
  if (state_count_ > 1) {
    selected_hot_image_ = frame(1);
    selected_pushed_image_ = frame(1);
  }
  if (state_count_ > 2) selected_pushed_image_ = frame(2);
}

void CSButtonUI::PaintStatusImage(kit::Canvas& canvas) {
  if (!selected_) {
    CButtonUI::PaintStatusImage(canvas);
    return;
  }
  // Must come first, since the choice below reads the images that the cut writes.
  CutStateStrip();
  bool drawn = false;
  // Pushed goes before hot. A pushed button without a pushed image can still show the hot one, but
  // if the chosen image fails to draw, the plain selected image takes its place.
  if (pushed_ && !selected_pushed_image_.empty()) {
    drawn = DrawImage(canvas, selected_pushed_image_);
  } else if (hot_ && !selected_hot_image_.empty()) {
    drawn = DrawImage(canvas, selected_hot_image_);
  }
  if (!drawn && !selected_image_.empty()) DrawImage(canvas, selected_image_);
  // Fore image: the selected one, else the button's own.
  if (!selected_fore_image_.empty() && DrawImage(canvas, selected_fore_image_)) return;
  // Reached also when the selected fore image is set but could not be drawn.
  const std::string& fore = (hot_ && !hot_fore_image_.empty()) ? hot_fore_image_ : fore_image_;
  if (!fore.empty()) DrawImage(canvas, fore);
}

void CSButtonUI::PaintText(kit::Canvas& canvas) {
  if (!selected_) {
    CButtonUI::PaintText(canvas);
    return;
  }
  // Colour 0 stands for "not set" at each step: the hot colour replaces the selected one only when
  // it is set, and the default steps in when neither gives a colour.
  kit::ARGB color = selected_text_color_;
  if (hot_ && selected_hot_text_color_ != 0) color = selected_hot_text_color_;
  if (color == 0) color = kDefaultTextColor;
  // Stored in the member, so the default remains the button's disabled colour after this paint.
  if (disabled_text_color_ == 0) disabled_text_color_ = kDefaultDisabledTextColor;
  const int font = selected_font_ != -1 ? selected_font_ : font_;
  const std::string text = GetDisplayText();
  if (text.empty()) return;
  const kit::Rect rc = pos_.Deflate(GetTextPadding());
  const kit::FontSpec spec = manager_ ? manager_->GetFont(font) : kit::FontSpec{};
  const kit::ARGB drawn = IsEnabled() ? color : disabled_text_color_;
  // Markup needs the manager's text measurer; without a manager the text is drawn as it stands,
  // tags included.
  if (show_html_ && manager_) {
    kit::DrawHtmlText(canvas, manager_->GetTextMeasurer(), rc, text, spec, drawn, text_style_);
  } else {
    canvas.DrawText(rc, text, spec, drawn, text_style_);
  }
}

}  // namespace velmox::ui
