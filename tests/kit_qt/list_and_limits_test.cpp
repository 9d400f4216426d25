// On screen through the Qt backend: a list's header stays where it is while
// the rows scroll under it, and a skin full of extreme values paints without
// overflowing (CI runs this under UndefinedBehaviorSanitizer too). Set
// VELMOX_SCREENSHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/list.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

namespace fs = std::filesystem;
using testing::Settle;
using testing::TestWindow;

// Where screenshots go: VELMOX_SCREENSHOTS, else a folder removed afterwards.
class ShotFolder {
 public:
  ShotFolder() {
    // A variable that is set but empty counts as unset, so the shots then go to a temporary
    // folder.
    if (const char* keep = std::getenv("VELMOX_SCREENSHOTS"); keep && *keep) {
      path_ = keep;
      fs::create_directories(path_);
      return;
    }
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a mutable
    // string, not a literal.
    std::string pattern = (fs::temp_directory_path() / "kitqt-shots-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    remove_ = true;
  }
  ~ShotFolder() {
    // remove_ is set only for the folder made here; a folder the user named is kept, along with
    // whatever else it holds.
    if (remove_) fs::remove_all(path_);
  }
  // Settles first so that pending events are handled before the shot. The picture returned is read
  // back from the written PNG, and a failed save or load gives a null QImage; the EXPECT doesn't
  // stop the test, so callers check isNull().
  QImage Take(TestWindow& w, const std::string& name) {
    Settle();
    const fs::path png = path_ / name;
    std::string error;
    EXPECT_TRUE(SaveWindowScreenshot(w.GetHWND(), png, &error)) << error;
    return QImage(QString::fromStdString(png.string()));
  }

 private:
  fs::path path_;
  bool remove_ = false;
};

// Twelve rows of 24 px make 288 px, while the 160 px window leaves 134 px under the 26 px header,
// so the list has rows to scroll.
std::string ListSkin() {
  std::string rows;
  for (int i = 0; i < 12; ++i) {
    rows += "<ListTextElement texts=\"Channel " + std::to_string(i + 1) + "|" + std::to_string(-i) +
            " dB\" bkcolor=\"" + (i % 2 ? "#FFE8EEF6" : "#FFFFFFFF") + "\"/>";
  }
  return R"(<Window size="240,160"><VerticalLayout bkcolor="#FFFFFFFF">
      <List name="list" itemheight="24" itemtextpadding="6,0,0,0" itemfont="0">
        <ListHeader height="26" bkcolor="#FF2B2B2B">
          <ListHeaderItem text="Channel" width="140" textcolor="#FFFFFFFF"/>
          <ListHeaderItem text="Level" textcolor="#FFFFFFFF"/>
        </ListHeader>)" +
         rows + "</List></VerticalLayout></Window>";
}

TEST(QtList, HeaderStaysPutWhileTheRowsScroll) {
  ShotFolder shots;
  TestWindow w(ListSkin());
  ASSERT_TRUE(w.CreateShown());
  auto* list = w.GetPaintManager().FindControlAs<CListUI>("list");
  ASSERT_NE(list, nullptr);
  const QImage top = shots.Take(w, "list_unscrolled.png");
  // The row colours repeat every 48 px (two rows), so a scroll by 48 would leave the backgrounds
  // looking the same. 60 px shifts the stripes by 12 px.
  list->SetScrollPos({0, 60});
  const QImage scrolled = shots.Take(w, "list_scrolled.png");
  ASSERT_FALSE(top.isNull());
  ASSERT_FALSE(scrolled.isNull());
  const int header_bottom = list->GetHeader()->GetPos().bottom;
  ASSERT_EQ(header_bottom, 26);
  // The header band is the same picture before and after scrolling, and it
  // is the header's dark colour, not a row scrolled over it.
  for (int y = 0; y < header_bottom; ++y) {
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(top.pixel(x, y), scrolled.pixel(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(scrolled.pixel(1, header_bottom - 1), qRgb(0x2B, 0x2B, 0x2B));
  // Below the header the rows moved.
  bool moved = false;
  // Column 3 lies left of the 6 px text padding, so the row backgrounds are compared and not the
  // glyphs. One differing pixel is enough.
  for (int y = header_bottom; y < 150 && !moved; ++y)
    moved = top.pixel(3, y) != scrolled.pixel(3, y);
  EXPECT_TRUE(moved);
  w.DestroyWindow();
}

TEST(QtSkinLimits, ExtremeValuesPaintOnTheQtCanvas) {
  // A 4x4 BMP for the nine-grid image with extreme corners.
  std::string pattern = (fs::temp_directory_path() / "kitqt-skin-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  std::vector<std::uint8_t> bmp = {'B', 'M', 102, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                   4,   0,   0,   0, 4, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 48, 0,
                                   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
  bmp.resize(bmp.size() + 48, 0x40);
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // window loads it.
  std::ofstream(dir / "grid.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  auto& rm = CResourceManager::GetInstance();
  rm.SetResourceKind(CResourceManager::kResourceFile);
  // The skin names grid.bmp without a folder, so the path must be set before the windows are
  // created.
  rm.SetResourcePath(dir.string() + "/");
  const char* big = "2147483647";
  // Builds one attribute of n values, the largest and smallest int in turn: attr("thumbsize", 2)
  // gives thumbsize="2147483647,-2147483648" and a trailing space that parts it from the next
  // attribute.
  auto attr = [&](const char* name, int n) {
    std::string v;
    for (int i = 0; i < n; ++i) v += std::string(i ? "," : "") + (i % 2 ? "-2147483648" : big);
    return std::string(name) + "=\"" + v + "\" ";
  };
  // The window itself keeps an ordinary size, so there is a real picture to take. The extremes are
  // in its contents, where plain int arithmetic would not do: the slider's max minus min is
  // 4294967295, and two corners side by side need 4294967294.
  const std::string skin =
      "<Window size=\"200,120\"><VerticalLayout " + attr("inset", 4) + attr("childpadding", 1) +
      "vscrollbar=\"true\"><Control height=\"2147483647\" " + attr("padding", 4) +
      "bkimage=\"file='grid.bmp' "
      "corner='2147483647,2147483647,2147483647,2147483647' "
      "dest='-2147483648,-2147483648,2147483647,2147483647' "
      "source='0,0,2147483647,2147483647'\" bordersize=\"2147483647\" "
      "bordercolor=\"#FF000000\" " +
      attr("borderround", 2) + "/><Label text=\"x\" height=\"20\" " + attr("textpadding", 4) +
      "/><Slider height=\"20\" min=\"-2147483648\" max=\"2147483647\" value=\"2147483647\" "
      "thumbcolor=\"#FF0000FF\" " +
      attr("thumbsize", 2) + "/></VerticalLayout></Window>";
  ShotFolder shots;
  // 384 is four times 96, so the second pass also puts the extreme values through scaling. Each
  // pass has its own window and file name.
  for (const int dpi : {96, 384}) {
    TestWindow w(skin);
    ASSERT_TRUE(w.CreateShown());
    w.GetPaintManager().SetDPI(dpi);
    const QImage shot = shots.Take(w, "extreme_" + std::to_string(dpi) + ".png");
    EXPECT_FALSE(shot.isNull()) << dpi;
    w.DestroyWindow();
  }
  rm.Release();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmox::kit::qt
