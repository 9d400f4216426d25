// The selectable button: clicks never select, the selected look (image
// strips, colours, fonts) and disabling.
#include "ui/controls/sbutton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "controls_fixture.h"
#include "kit/resource_manager.h"
#include "platform/files.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;
using testing::Mouse;

// Left, top, right and bottom, so the button is 80 by 30. The mouse point {20, 20} used throughout
// lies inside it and {200, 200} outside.
constexpr kit::Rect kButton{10, 10, 90, 40};

// A skin folder holding one 24-bit BMP strip of the given size.
class StripSkin {
 public:
  // A private folder of its own: test processes run in parallel, and a
  // shared name would let one remove another's strip.
  StripSkin(int width, int height) : dir_(*platform::TempDir::Create("sbutton")) {
    // The strip is written before the resource path points at its folder. Each skin uses the same
    // name, strip.bmp, so the shared resources are released last: an image kept from an earlier
    // skin must not stand in for this one.
    WriteBmp(dir_.path() / "strip.bmp", width, height);
    auto& rm = kit::CResourceManager::GetInstance();
    rm.SetResourceKind(1);
    rm.SetResourcePath(dir_.path().string());
    kit::CPaintManagerUI::ReleaseSharedResources();
  }
  // This body runs before dir_ is destroyed, so the shared resources go while the folder still
  // exists.
  ~StripSkin() { kit::CPaintManagerUI::ReleaseSharedResources(); }

 private:
  // Writes an uncompressed BMP: a 54-byte header, then the pixels. Every pixel byte is 0x80, as
  // the tests look at source rectangles and never at the picture itself.
  static void WriteBmp(const std::filesystem::path& path, int w, int h) {
    // BMP rows are padded to a multiple of 4 bytes: 90 pixels take 270 bytes, rounded up to 272.
    // With 30 rows the file is 54 + 8160 = 8214 bytes.
    const int row = (w * 3 + 3) & ~3;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
    std::vector<std::uint8_t> b(size, 0x80);
    // Stores the value low byte first, as the format wants, whatever the byte order of the host.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    // Two 16-bit fields in one write: the plane count, 1, in the low half and 24 bits per pixel in
    // the high half.
    put32(26, 1 | (24u << 16));
    put32(30, 0);
    put32(34, static_cast<std::uint32_t>(row * h));
    // The buffer starts out filled with 0x80, so the header fields left over have to be cleared
    // explicitly.
    for (int i = 38; i < 54; i += 4) put32(static_cast<std::size_t>(i), 0);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the constructor goes on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  platform::TempDir dir_;
};

std::vector<kit::DrawCall> PaintButton(CSButtonUI& button) {
  kit::RecordingCanvas canvas;
  button.DoPaint(canvas, button.GetPos());
  return canvas.calls();
}

TEST(SelectableButton, ClickNotifiesButNeverSelects) {
  ControlHost host;
  auto button = host.Make<CSButtonUI>(kButton);
  button->SetName("pt_enable_3");
  Mouse(*button, kit::UIEvent::kButtonDown, {20, 20});
  Mouse(*button, kit::UIEvent::kButtonUp, {20, 20});
  EXPECT_EQ(host.recorder.notes, (std::vector<std::string>{"click:"}));
  EXPECT_FALSE(button->IsSelected());
  // Counted after the click, so that only the repaint caused by SetSelected can raise it.
  const int before = host.invalidations();
  button->SetSelected(true);
  EXPECT_TRUE(button->IsSelected());
  EXPECT_GT(host.invalidations(), before);
  EXPECT_EQ(host.recorder.notes.size(), 1u) << "selecting from code sends nothing";
  // Activating a selected button must not toggle it off either.
  button->Activate();
  EXPECT_TRUE(button->IsSelected());
}

// The 90 pixel strip is divided evenly by the count: 3 gives frames 30 wide, 2 gives 45. With two
// frames the pushed look shares the second one with hot; with one, hot and pushed stay empty.
TEST(SelectableButton, StateStripIsCutIntoTheSelectedImages) {
  StripSkin skin(90, 30);
  struct Case {
    int count;
    const char* normal;
    const char* hot;
    const char* pushed;
  };
  for (const Case c :
       {Case{3, "0,0,30,30", "30,0,60,30", "60,0,90,30"},
        Case{2, "0,0,45,30", "45,0,90,30", "45,0,90,30"}, Case{1, "0,0,90,30", "", ""}}) {
    ControlHost host;
    auto button = host.Make<CSButtonUI>(kButton);
    button->SetAttribute("selectedstateimage", "file='strip.bmp' dest='0,0,30,30'");
    button->SetAttribute("selectedstatecount", std::to_string(c.count));
    button->SetSelected(true);
    // The recorded calls are dropped here; the images are read back once the button has been
    // painted in its selected state.
    PaintButton(*button);
    // Returns what stands between the quotes of source='...', skipping the 8 characters of the
    // opening, or an empty string if the image has no source.
    auto source = [](const std::string& image) {
      const auto at = image.find("source='");
      return at == std::string::npos ? std::string()
                                     : image.substr(at + 8, image.find('\'', at + 8) - at - 8);
    };
    EXPECT_EQ(source(button->GetSelectedImage()), c.normal) << c.count;
    EXPECT_EQ(source(button->GetSelectedHotImage()), c.hot) << c.count;
    EXPECT_EQ(source(button->GetSelectedPushedImage()), c.pushed) << c.count;
    // The file key of the attribute comes back as res, while dest is carried over unchanged.
    EXPECT_NE(button->GetSelectedImage().find("res='strip.bmp'"), std::string::npos);
    EXPECT_NE(button->GetSelectedImage().find("dest='0,0,30,30'"), std::string::npos);
  }
}

TEST(SelectableButton, PushedAndHotSelectedImagesAreChosenByState) {
  StripSkin skin(90, 30);
  ControlHost host;
  auto button = host.Make<CSButtonUI>(kButton);
  button->SetAttribute("selectedstateimage", "strip.bmp");
  button->SetAttribute("selectedstatecount", "3");
  button->SetSelected(true);
  // Paints afresh on each call and gives the left edge of the first image's source. The -1 keeps a
  // missing image apart from the first frame, which starts at 0.
  auto drawn_source = [&] {
    const auto calls = PaintButton(*button);
    for (const auto& c : calls) {
      if (c.op == DrawOp::kDrawImage) return c.image_draw.source.left;
    }
    return -1;
  };
  EXPECT_EQ(drawn_source(), 0);
  Mouse(*button, kit::UIEvent::kMouseEnter, {20, 20});
  EXPECT_EQ(drawn_source(), 30);
  // No leave event came in between, so the button is hot and pushed at once, and pushed wins.
  Mouse(*button, kit::UIEvent::kButtonDown, {20, 20});
  EXPECT_EQ(drawn_source(), 60);
}

// The normal image is not a fallback for the selected look: once selected, the button draws no
// image at all.
TEST(SelectableButton, SelectedWithoutSelectedImagesDrawsNoStatusImage) {
  StripSkin skin(90, 30);
  ControlHost host;
  auto button = host.Make<CSButtonUI>(kButton);
  button->SetAttribute("normalimage", "strip.bmp");
  auto images = [&] {
    int n = 0;
    for (const auto& c : PaintButton(*button)) n += c.op == DrawOp::kDrawImage;
    return n;
  };
  EXPECT_EQ(images(), 1);
  button->SetSelected(true);
  EXPECT_EQ(images(), 0);
}

TEST(SelectableButton, SelectedColoursFontAndHotTextColour) {
  ControlHost host;
  host.pm.AddFont(3, "Sans", 20, true, false, false, false);
  auto button = host.Make<CSButtonUI>(kButton);
  button->SetText("SUB");
  button->SetAttribute("textcolor", "#FF808080");
  button->SetAttribute("selectedtextcolor", "#FF00FF00");
  button->SetAttribute("selectedhottextcolor", "#FFFFFF00");
  button->SetAttribute("selectedbkcolor", "#FF203040");
  button->SetAttribute("selectedfont", "3");
  // Repaints and returns the first text call; without one, a default DrawCall makes the
  // comparisons below fail.
  auto text = [&] {
    for (const auto& c : PaintButton(*button)) {
      if (c.op == DrawOp::kDrawText) return c;
    }
    return kit::DrawCall{};
  };
  EXPECT_EQ(text().color, 0xFF808080u);
  button->SetSelected(true);
  const auto calls = PaintButton(*button);
  // The background fill has to come first, or it would cover what was drawn before it.
  ASSERT_EQ(calls[0].op, DrawOp::kFillRect);
  EXPECT_EQ(calls[0].color, 0xFF203040u);
  EXPECT_EQ(text().color, 0xFF00FF00u);
  EXPECT_EQ(text().font.size, 20);
  Mouse(*button, kit::UIEvent::kMouseEnter, {20, 20});
  EXPECT_EQ(text().color, 0xFFFFFF00u);
  Mouse(*button, kit::UIEvent::kMouseLeave, {200, 200});
  EXPECT_EQ(text().color, 0xFF00FF00u);
  EXPECT_EQ(button->GetSelectedFont(), 3);
}

// With markup on, the text splits where the bold ends, giving two draws of which only the first is
// bold. With it off, the braces are drawn literally in a single call.
TEST(SelectableButton, ShowHtmlDrawsTheMarkupInEitherLook) {
  struct Case {
    bool selected;
    bool html;
    std::vector<std::string> texts;
    kit::ARGB color;
  };
  for (const Case& c : {Case{true, true, {"ON", " air"}, 0xFF00FF00u},
                        Case{false, true, {"ON", " air"}, 0xFF808080u},
                        Case{true, false, {"{b}ON{/b} air"}, 0xFF00FF00u}}) {
    ControlHost host;
    auto button = host.Make<CSButtonUI>(kButton);
    button->SetText("{b}ON{/b} air");
    button->SetAttribute("textcolor", "#FF808080");
    button->SetAttribute("selectedtextcolor", "#FF00FF00");
    button->SetAttribute("showhtml", c.html ? "true" : "false");
    button->SetSelected(c.selected);
    std::vector<kit::DrawCall> texts;
    for (const auto& call : PaintButton(*button)) {
      if (call.op == DrawOp::kDrawText) texts.push_back(call);
    }
    const std::string what =
        std::string(c.selected ? "selected" : "plain") + (c.html ? " with html" : " without html");
    ASSERT_EQ(texts.size(), c.texts.size()) << what;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].text, c.texts[i]) << what;
      EXPECT_EQ(texts[i].color, c.color) << what;
      EXPECT_EQ(texts[i].font.bold, c.html && i == 0) << what;
    }
  }
}

// Only the plain font is set here, so the selected font reads as 2 and the selected text colour as
// the default one.
TEST(SelectableButton, UnsetSelectedValuesReadAsTheButtonsOwn) {
  CSButtonUI button;
  button.SetAttribute("font", "2");
  EXPECT_EQ(button.GetSelectedFont(), 2);
  EXPECT_EQ(button.GetSelectedTextColor(), CSButtonUI::kDefaultTextColor);
  EXPECT_EQ(button.GetInterface("SButton"), &button);
  EXPECT_EQ(button.GetClass(), "SButtonUI");
}

TEST(SelectableButton, DisablingKeepsOnlyTheSelectedBit) {
  ControlHost host;
  auto button = host.Make<CSButtonUI>(kButton);
  button->SetSelected(true);
  Mouse(*button, kit::UIEvent::kMouseEnter, {20, 20});
  Mouse(*button, kit::UIEvent::kButtonDown, {20, 20});
  // All three bits must be set first, otherwise the check after disabling would prove nothing
  // about hot and pushed being cleared.
  ASSERT_EQ(button->GetButtonState(),
            CSButtonUI::kStateSelected | CSButtonUI::kStateHot | CSButtonUI::kStatePushed);
  button->SetEnabled(false);
  EXPECT_EQ(button->GetButtonState(), CSButtonUI::kStateSelected);
  // The selection can still be changed from code while the button is disabled.
  button->SetSelected(false);
  EXPECT_EQ(button->GetButtonState(), 0u);
}

}  // namespace
}  // namespace velmox::ui
