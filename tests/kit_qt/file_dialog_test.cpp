// The Qt file dialog as the program opens it: each filter named once, the
// program's colours and text, and Qt's own words in the program's language.
#include "kit/file_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdlib>
#include <string>

#include "kit/qt/qt_file_dialog.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

TEST(QtFileDialog, EachFilterShowsItsPatternsOnce) {
  struct Case {
    const char* description;
    const char* patterns;
    const char* shown;
  } cases[] = {
      {"Scene files", "*.spf", "Scene files (*.spf)"},
      // A description that already ends in its patterns keeps them once.
      {"场景配置文件(*.spf)", "*.spf", "场景配置文件 (*.spf)"},
      {"Filter Settings (*.txt;*.filter;*.eq)", "*.txt;*.filter;*.eq",
       "Filter Settings (*.txt *.filter *.eq)"},
      {"All Files(*.*)", "*.*", "All Files (*.*)"},
      // Brackets that hold something else are part of the description.
      {"Scenes (old)", "*.spf", "Scenes (old) (*.spf)"},
      {"MCU2 Upgrade File (*MCU2_UPG.bin)", "*MCU2_UPG.bin", "MCU2 Upgrade File (*MCU2_UPG.bin)"},
      {"Images", "", "Images (*)"},
  };
  for (const Case& c : cases) {
    FileDialogOptions options;
    options.filters = {{c.description, c.patterns}};
    EXPECT_EQ(NameFilters(options), std::vector<std::string>{c.shown}) << c.description;
  }
}

// What the open dialog shows, read while it runs, then cancelled.
struct Seen {
  QColor window;
  QColor text;
  QColor highlight;
  QString font_family;
  int font_pixels = 0;
  QString cancel;
  QStringList filters;
  // The file-type list as it drops down, drawn, and where its chosen row
  // and the row below it lie in that picture.
  QImage file_types;
  QRect chosen_row;
  QRect other_row;
};

Seen OpenAndCancel(const FileDialogOptions& options) {
  testing::EnsureBackend();
  QtFileDialogProvider provider;
  Seen seen;
  bool looked = false;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible() || looked) continue;
      looked = true;
      seen.window = dialog->palette().color(QPalette::Window);
      seen.text = dialog->palette().color(QPalette::Text);
      seen.highlight = dialog->palette().color(QPalette::Highlight);
      seen.font_family = dialog->font().family();
      seen.font_pixels = dialog->font().pixelSize();
      if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
        if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel))
          seen.cancel = cancel->text();
      }
      seen.filters = dialog->nameFilters();
      if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
        types->showPopup();
        QAbstractItemView* view = types->view();
        const auto row = [&](int index) {
          const QRect at = view->visualRect(view->model()->index(index, 0));
          return QRect(view->viewport()->mapTo(view->window(), at.topLeft()), at.size());
        };
        seen.chosen_row = row(types->currentIndex());
        seen.other_row = row(types->currentIndex() + 1);
        seen.file_types = view->window()->grab().toImage();
        types->hidePopup();
      }
      dialog->reject();
    }
  });
  look.start();
  EXPECT_FALSE(provider.Run(options)) << "cancelled";
  EXPECT_TRUE(looked) << "the dialog was never seen open";
  return seen;
}

TEST(QtFileDialog, TakesTheProgramsColoursTextAndLanguage) {
  FileDialogOptions options;
  options.filters = {{"场景配置文件(*.spf)", "*.spf"}};
  options.colours.window = 0xFF16191D;
  options.colours.text = 0xFFE6E9ED;
  options.colours.accent = 0xFF38B2A3;
  options.font = FontSpec{"DejaVu Sans", 20};
  options.locale = "zh_CN";
  const Seen chinese = OpenAndCancel(options);
  EXPECT_EQ(chinese.window, QColor(0x16, 0x19, 0x1D));
  EXPECT_EQ(chinese.text, QColor(0xE6, 0xE9, 0xED));
  EXPECT_EQ(chinese.highlight, QColor(0x38, 0xB2, 0xA3));
  EXPECT_EQ(chinese.font_family, "DejaVu Sans");
  EXPECT_EQ(chinese.font_pixels, 20);
  EXPECT_EQ(chinese.cancel, QString::fromUtf8("取消")) << chinese.cancel.toStdString();
  EXPECT_EQ(chinese.filters, QStringList{QString::fromUtf8("场景配置文件 (*.spf)")});

  options.locale = "en_US";
  const Seen english = OpenAndCancel(options);
  EXPECT_EQ(english.cancel, "Cancel") << "the Chinese words went with the Chinese dialog";
}

// What the file list and the tool buttons show, read while the dialog runs
// in a folder with a subfolder, then cancelled.
struct ContentsSeen {
  QString folder_kind;      // the type column of the subfolder's row
  QString date;             // its date column
  QDateTime modified;       // when it was last changed
  int coloured_pixels = 0;  // of the tool buttons' icons, not grey
  int icons = 0;            // tool buttons with an icon
  QStringList places;       // the places list's names
  QStringList headers;      // the file list's column titles
};

ContentsSeen LookAtContents(FileDialogOptions options) {
  testing::EnsureBackend();
  QTemporaryDir folder;
  EXPECT_TRUE(QDir(folder.path()).mkdir("scenes"));
  options.initial_dir = folder.path().toStdString();
  QtFileDialogProvider provider;
  ContentsSeen seen;
  bool looked = false;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible() || looked) continue;
      auto* list = dialog->findChild<QTreeView*>();
      if (!list || !list->model() || list->model()->rowCount(list->rootIndex()) < 1) continue;
      looked = true;
      const QModelIndex row = list->model()->index(0, 0, list->rootIndex());
      seen.folder_kind = row.siblingAtColumn(2).data().toString();
      for (int column = 0; column < list->model()->columnCount(list->rootIndex()); ++column) {
        seen.headers << list->model()->headerData(column, Qt::Horizontal).toString();
      }
      seen.date = row.siblingAtColumn(3).data().toString();
      seen.modified = QFileInfo(folder.filePath("scenes")).lastModified();
      if (auto* sidebar = dialog->findChild<QListView*>("sidebar")) {
        for (int place = 0; place < sidebar->model()->rowCount(); ++place) {
          seen.places << sidebar->model()->index(place, 0).data().toString();
        }
      }
      for (QToolButton* button : dialog->findChildren<QToolButton*>()) {
        if (button->icon().isNull()) continue;
        ++seen.icons;
        const QImage icon = button->icon().pixmap(QSize(16, 16)).toImage();
        for (int y = 0; y < icon.height(); ++y) {
          for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            if (c.alpha() > 0 && c.hslSaturation() > 40) ++seen.coloured_pixels;
          }
        }
      }
      dialog->reject();
    }
  });
  look.start();
  EXPECT_FALSE(provider.Run(options)) << "cancelled";
  EXPECT_TRUE(looked) << "the dialog was never seen with its file list";
  return seen;
}

// The Chinese dialog is Chinese throughout: a folder's kind in the
// language's word, dates in the language's form, the home folder named by
// the language's word rather than by the user's login name, and its tool
// buttons' icons drawn in the skin's greys rather than the toolkit's
// coloured ones.
TEST(QtFileDialog, ItsFileListAndToolButtonsFollowTheProgram) {
  FileDialogOptions options;
  options.colours.text = 0xFFE6E9ED;
  options.colours.caption_text = 0xFF8E979F;
  options.colours.disabled_text = 0xFF59616A;
  options.locale = "zh_CN";
  options.folder_kind = "文件夹";
  options.home_place = "主文件夹";
  const ContentsSeen chinese = LookAtContents(options);
  EXPECT_EQ(chinese.folder_kind, QString::fromUtf8("文件夹"));
  EXPECT_EQ(
      chinese.date,
      QLocale(QLocale::Chinese, QLocale::China).toString(chinese.modified, QLocale::ShortFormat));
  EXPECT_GE(chinese.icons, 4);
  EXPECT_EQ(chinese.coloured_pixels, 0);
  EXPECT_TRUE(chinese.places.contains(QString::fromUtf8("主文件夹")))
      << chinese.places.join(", ").toStdString();
  for (const QString& words : chinese.places + chinese.headers + QStringList{chinese.date}) {
    EXPECT_FALSE(words.contains(QRegularExpression("[A-Za-z]"))) << words.toStdString();
  }
  const QString login_name = QDir(QDir::homePath()).dirName();
  EXPECT_FALSE(chinese.places.contains(login_name)) << chinese.places.join(", ").toStdString();

  options.locale = "en_US";
  options.folder_kind = "Folder";
  options.home_place = "Home";
  const ContentsSeen english = LookAtContents(options);
  EXPECT_TRUE(english.places.contains("Home")) << english.places.join(", ").toStdString();
  EXPECT_EQ(english.folder_kind, "Folder");
  EXPECT_EQ(english.date, QLocale(QLocale::English, QLocale::UnitedStates)
                              .toString(english.modified, QLocale::ShortFormat));
}

// A dialog with two file types, in the program's colours.
FileDialogOptions TwoFileTypesInTheProgramsColours() {
  FileDialogOptions options;
  options.filters = {{"Scene files", "*.spf"}, {"All files", "*.*"}};
  options.colours.window = 0xFF16191D;
  options.colours.field = 0xFF101316;
  options.colours.alternate = 0xFF1F2328;
  options.colours.text = 0xFFE6E9ED;
  options.colours.button = 0xFF2A3036;
  options.colours.accent = 0xFF38B2A3;
  options.colours.hover = 0xFF262B31;
  return options;
}

// The file-type list is a pop-up window of its own, which the toolkit draws
// in its menus' light colours unless it is given the dialog's: its rows that
// are not chosen show the field colour, not a light grey.
TEST(QtFileDialog, TheFileTypeListDropsDownInTheProgramsColours) {
  const QImage list = OpenAndCancel(TwoFileTypesInTheProgramsColours()).file_types;
  ASSERT_FALSE(list.isNull()) << "the list was never seen dropped down";
  // The right end of the last row: past its text, clear of the chosen row.
  const QColor unchosen = list.pixelColor(list.width() - 4, list.height() - 4);
  EXPECT_LT(qGray(unchosen.rgb()), 64) << unchosen.name().toStdString();
}

// The file-type list marks its chosen row as the program's own lists do:
// accent text behind a thin accent bar at its left, never a row filled in
// the accent.
TEST(QtFileDialog, TheFileTypeListMarksItsChosenRowWithABarNotAFill) {
  const Seen seen = OpenAndCancel(TwoFileTypesInTheProgramsColours());
  const QImage& list = seen.file_types;
  ASSERT_FALSE(list.isNull()) << "the list was never seen dropped down";
  // The rows as far as the list's window shows them.
  const QRect chosen = seen.chosen_row.intersected(list.rect());
  const QRect other = seen.other_row.intersected(list.rect());
  ASSERT_FALSE(chosen.isEmpty() || other.isEmpty());
  const QColor accent(0x38, 0xB2, 0xA3);
  const auto is_accent = [&](QColor c) {
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
               std::abs(c.blue() - accent.blue()) <
           60;
  };
  // Pixels of a row, from `from` px right of its left edge, in the accent.
  const auto accent_pixels = [&](const QRect& row, int from) {
    int count = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
      for (int x = row.left() + from; x <= row.right(); ++x)
        count += is_accent(list.pixelColor(x, y));
    return count;
  };
  const int middle = chosen.center().y();
  EXPECT_TRUE(is_accent(list.pixelColor(chosen.left(), middle))) << "the bar";
  const QColor end = list.pixelColor(chosen.right() - 4, middle);
  EXPECT_LT(qGray(end.rgb()), 64) << "filled: " << end.name().toStdString();
  const int bar = 4;  // past the bar, the chosen row's text is in the accent
  EXPECT_GT(accent_pixels(chosen, bar), 0) << "the chosen name in the accent";
  EXPECT_LT(accent_pixels(chosen, bar), chosen.width() * chosen.height() / 4) << "a fill";
  EXPECT_EQ(accent_pixels(other, 0), 0) << "the other row is not marked";
}

}  // namespace
}  // namespace velmox::kit::qt
