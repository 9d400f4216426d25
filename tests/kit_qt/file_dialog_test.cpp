// The Qt file dialog as the program opens it: each filter named once, the
// program's colours and text, and Qt's own words in the program's language.
#include "kit/file_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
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

// Pixels of `image` of a clear colour (neither grey nor the skin's accent):
// the toolkit's stock pictures (an orange folder, a red cross).
int StockColouredPixels(const QImage& image) {
  const QColor accent(0x38, 0xB2, 0xA3);
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 128 || c.hsvSaturation() < 100 || c.value() < 100) continue;
      const int hue_apart = std::abs(c.hsvHue() - accent.hsvHue());
      if (std::min(hue_apart, 360 - hue_apart) > 20) ++count;
    }
  }
  return count;
}

// Every picture the dialog's parts may ask their style for is the
// program's grey outline or none, and its push buttons carry none: under a
// desktop the platform's theme would hand the toolkit's coloured stock
// pictures to Open, Save and Cancel.
TEST(QtFileDialog, ItsPartsGetNoStockPictures) {
  testing::EnsureBackend();
  for (const bool save : {false, true}) {
    FileDialogOptions options;
    options.save = save;
    options.colours.caption_text = 0xFF8E979F;
    options.colours.text = 0xFFE6E9ED;
    options.colours.accent = 0xFF38B2A3;
    QtFileDialogProvider provider;
    bool looked = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !dialog->isVisible() || looked) continue;
        looked = true;
        // A button box gives the buttons it makes icons when its style says so.
        for (QDialogButtonBox* buttons : dialog->findChildren<QDialogButtonBox*>()) {
          EXPECT_EQ(buttons->style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons,
                                                nullptr, buttons),
                    0);
        }
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
          EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        }
        // Every standard picture, as the button box would ask for it.
        auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        for (int which = QStyle::SP_TitleBarMenuButton;
             which <= static_cast<int>(QStyle::SP_LineEditClearButton); ++which) {
          const QIcon icon =
              box->style()->standardIcon(static_cast<QStyle::StandardPixmap>(which), nullptr, box);
          if (icon.isNull()) continue;
          EXPECT_EQ(StockColouredPixels(icon.pixmap(QSize(16, 16)).toImage()), 0)
              << "standard picture " << which;
        }
        dialog->reject();
      }
    });
    look.start();
    EXPECT_FALSE(provider.Run(options)) << "cancelled";
    EXPECT_TRUE(looked) << "the dialog was never seen open";
  }
}

// What the file list shows of a folder of scene files and a note: each
// file's type column, and the list as drawn with one scene file selected.
struct FilesSeen {
  std::map<QString, QString> types;  // by file name, with every file listed
  std::map<QString, QString> sizes;  // the same files' size column
  QString note_content_type;         // the note's type by its content, in the dialog's language
  QImage list;                       // the file list's rows as drawn
  QRect selected;                    // the selected row in `list`, its every column
  int icon_pixels = 0;               // the list's icon size
};

FilesSeen LookAtFiles(FileDialogOptions options, const QStringList& files,
                      const QString& selected) {
  testing::EnsureBackend();
  QTemporaryDir folder;
  for (const QString& name : files) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}\n");  // a scene file's content is text
  }
  options.initial_dir = folder.path().toStdString();
  QtFileDialogProvider provider;
  FilesSeen seen;
  bool done = false;
  bool all_files_chosen = false;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible() || done) continue;
      auto* view = dialog->findChild<QTreeView*>();
      if (!view || !view->model()) continue;
      // The rows listed now, by name.
      std::map<QString, QModelIndex> rows;
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex name = view->model()->index(row, 0, view->rootIndex());
        rows[name.data().toString()] = name;
      }
      if (!all_files_chosen) {
        // Every file, the note too, under the catch-all filter.
        dialog->selectNameFilter(dialog->nameFilters().last());
        all_files_chosen = true;
        continue;
      }
      if (rows.size() < static_cast<std::size_t>(files.size())) continue;
      for (const auto& [name, index] : rows) {
        seen.types[name] = index.siblingAtColumn(2).data().toString();
        seen.sizes[name] = index.siblingAtColumn(1).data().toString();
      }
      seen.note_content_type = QFileIconProvider().type(QFileInfo(folder.filePath("notes.txt")));
      if (!rows.count(selected)) continue;
      view->setCurrentIndex(rows[selected]);
      view->selectionModel()->select(
          rows[selected], QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      const QRect name = view->visualRect(rows[selected]);
      seen.selected =
          QRect(name.left(), name.top(), view->viewport()->width() - name.left(), name.height());
      seen.icon_pixels = view->iconSize().width();
      seen.list = view->viewport()->grab().toImage();
      done = true;
      dialog->reject();
    }
  });
  look.start();
  EXPECT_FALSE(provider.Run(options)) << "cancelled";
  EXPECT_TRUE(done) << "the dialog never listed the files";
  return seen;
}

// A file of a kind the filters name is listed by that name in the type
// column, whatever its name's case, not by its content's type ("plain text
// document"); a file of no named kind keeps its content's type, and the
// catch-all filter names no kind. Sizes are written in the dialog's
// language ("3 字节", not "3 bytes").
TEST(QtFileDialog, TheTypeColumnNamesOurFilesByTheirFilter) {
  struct Case {
    const char* locale;
    const char* scene;
    const char* all;
    const char* shown;
  } cases[] = {
      {"zh_CN", "场景配置文件(*.spf)", "所有文件(*.*)", "场景配置文件"},
      {"en_US", "Scene Profile(*.spf)", "All Files(*.*)", "Scene Profile"},
      {"en_US", "Firmware package", "All Files", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    FileDialogOptions options;
    options.locale = c.locale;
    const bool firmware = c.shown == nullptr;
    options.filters = {{c.scene, firmware ? "KORVANTE-6.8_MCU_UPG.bin" : "*.spf"}, {c.all, "*.*"}};
    const QStringList files = {"Evening.spf", "NIGHT.SPF", "notes.txt", "KORVANTE-6.8_MCU_UPG.bin"};
    const FilesSeen seen = LookAtFiles(options, files, "notes.txt");
    ASSERT_EQ(seen.types.size(), 4u);
    const auto type = [&](const char* name) { return seen.types.at(name).toStdString(); };
    EXPECT_EQ(type("notes.txt"), seen.note_content_type.toStdString());
    EXPECT_EQ(seen.sizes.at("notes.txt").toStdString(),
              QLocale(QString::fromUtf8(c.locale)).formattedDataSize(3).toStdString());
    if (!firmware) {
      EXPECT_EQ(type("Evening.spf"), c.shown);
      EXPECT_EQ(type("NIGHT.SPF"), c.shown);
    } else {
      EXPECT_EQ(type("KORVANTE-6.8_MCU_UPG.bin"), "Firmware package");
    }
    for (const auto& [name, type] : seen.types) {
      EXPECT_FALSE(type.startsWith(QString::fromUtf8(c.all).left(3))) << name.toStdString();
    }
  }
}

// A selected file is marked as the program's lists mark a selected item:
// a thin accent bar at the row's left, its name and its icon in the
// accent, on the row's own dark background; never a row filled in the
// accent, on which the grey icon vanishes.
TEST(QtFileDialog, ASelectedFileIsMarkedWithABarNotAFill) {
  for (const int scale : {100, 150}) {
    SCOPED_TRACE(scale);
    FileDialogOptions options = TwoFileTypesInTheProgramsColours();
    options.colours.caption_text = 0xFF8E979F;
    options.scale = scale;
    const FilesSeen seen = LookAtFiles(options, {"Evening.spf", "Night.spf"}, "Evening.spf");
    const QImage& list = seen.list;
    ASSERT_FALSE(list.isNull());
    const QRect row = seen.selected.intersected(list.rect());
    ASSERT_FALSE(row.isEmpty());
    const QColor accent(0x38, 0xB2, 0xA3);
    const auto near_accent = [&](QColor c) {
      return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                 std::abs(c.blue() - accent.blue()) <
             60;
    };
    const int middle = row.center().y();
    EXPECT_TRUE(near_accent(list.pixelColor(row.left(), middle))) << "the bar";
    // Past its texts, the row keeps its own background.
    const QColor end = list.pixelColor(row.right() - 2, middle);
    EXPECT_LT(qGray(end.rgb()), 64) << "filled: " << end.name().toStdString();
    int accent_pixels = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = row.left() + 4 * scale / 100; x <= row.right(); ++x) {
        accent_pixels += near_accent(list.pixelColor(x, y));
      }
    }
    EXPECT_GT(accent_pixels, 0) << "the name in the accent";
    EXPECT_LT(accent_pixels, row.width() * row.height() / 4) << "a fill";
    // The icon, just past the bar, stands out from what the row shows
    // around it (its top edge there): its strongest pixel is far from it.
    const int icon_left = row.left() + 3;
    const int icon_right = icon_left + seen.icon_pixels + 4;
    const QColor around = list.pixelColor(icon_right, row.top());
    int strongest = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = icon_left; x < icon_right; ++x) {
        const QColor c = list.pixelColor(x, y);
        strongest = std::max(strongest, std::abs(qGray(c.rgb()) - qGray(around.rgb())));
      }
    }
    EXPECT_GT(strongest, 60) << "the icon vanishes into its row, " << around.name().toStdString();
  }
}

// Saving over a file asks first; the question is a window of its own, which
// would take the application's light colours and the style's coloured
// warning sign (and under a desktop stock pictures on Yes and No): it
// wears the dialog's colours, carries no picture, and names its act beside
// Cancel, on which the keyboard rests.
TEST(QtFileDialog, TheQuestionBeforeReplacingAFileWearsTheDialogsLook) {
  testing::EnsureBackend();
  QTemporaryDir folder;
  QFile scene(folder.filePath("Evening.spf"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.close();
  FileDialogOptions options = TwoFileTypesInTheProgramsColours();
  options.save = true;
  options.initial_dir = folder.path().toStdString();
  options.locale = "zh_CN";
  options.replace_act = "替换";
  QtFileDialogProvider provider;
  bool asked = false;
  bool saving = false;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* question = qobject_cast<QMessageBox*>(w);
      if (!question || !question->isVisible() || asked) continue;
      asked = true;
      EXPECT_EQ(question->palette().color(QPalette::Window), QColor(0x16, 0x19, 0x1D));
      EXPECT_EQ(question->palette().color(QPalette::WindowText), QColor(0xE6, 0xE9, 0xED));
      EXPECT_TRUE(question->iconPixmap().isNull()) << "a warning sign";
      QStringList buttons;
      for (QAbstractButton* button : question->buttons()) {
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        buttons << button->text();
      }
      buttons.sort();
      EXPECT_EQ(buttons.join(' ').toStdString(), "取消 替换");
      ASSERT_NE(question->defaultButton(), nullptr);
      EXPECT_EQ(question->defaultButton()->text().toStdString(), "取消");
      EXPECT_EQ(StockColouredPixels(question->grab().toImage()), 0);
      question->reject();  // back to the dialog, which is then cancelled
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      if (asked) {
        dialog->reject();
      } else if (!saving) {
        saving = true;
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("Evening.spf");
        // Pressed once this tick has ended: the question runs a loop of
        // its own, in which this timer goes on ticking.
        auto* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        QTimer::singleShot(0, save, &QPushButton::click);
      }
    }
  });
  look.start();
  EXPECT_FALSE(provider.Run(options)) << "cancelled";
  EXPECT_TRUE(asked) << "saving over a file asked nothing";
}

// The dialog's other questions (whether to delete a file, on the Delete
// key in its list) wear its look too but keep their own words: only the
// question before saving over a file is named by that act. Escape answers
// the question with its safe choice, and the file stays.
TEST(QtFileDialog, OnlyTheQuestionBeforeReplacingIsNamedReplace) {
  testing::EnsureBackend();
  QTemporaryDir folder;
  QFile scene(folder.filePath("Evening.spf"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.close();
  FileDialogOptions options = TwoFileTypesInTheProgramsColours();
  options.initial_dir = folder.path().toStdString();
  options.locale = "zh_CN";
  options.replace_act = "替换";
  QtFileDialogProvider provider;
  bool asked = false;
  bool deleting = false;
  bool pressed = false;  // the Delete key, once its question (if any) is answered
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* question = qobject_cast<QMessageBox*>(w);
      if (!question || !question->isVisible() || asked) continue;
      asked = true;
      EXPECT_EQ(question->palette().color(QPalette::Window), QColor(0x16, 0x19, 0x1D));
      for (QAbstractButton* button : question->buttons()) {
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        EXPECT_NE(button->text().toStdString(), "替换");
      }
      QTest::keyClick(question, Qt::Key_Escape);  // the file stays
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      auto* view = dialog ? dialog->findChild<QTreeView*>() : nullptr;
      if (!view || !dialog->isVisible() || !view->model()) continue;
      if (pressed) {
        dialog->reject();
      } else if (!deleting && view->model()->rowCount(view->rootIndex()) > 0) {
        deleting = true;
        // As a click on it in the list: the keyboard leaves the name's edit.
        view->setFocus();
        dialog->selectFile(folder.filePath("Evening.spf"));
        // Pressed once this tick has ended: the question runs a loop of its
        // own, in which this timer goes on ticking.
        QTimer::singleShot(0, view, [&pressed, view] {
          QTest::keyClick(view, Qt::Key_Delete);
          pressed = true;
        });
      }
    }
  });
  look.start();
  EXPECT_FALSE(provider.Run(options)) << "cancelled";
  EXPECT_TRUE(asked) << "deleting a file asked nothing";
  EXPECT_TRUE(QFileInfo::exists(folder.filePath("Evening.spf")));
}

// Runs the dialog, hands it to `look` once it shows, then cancels it.
void LookWhileOpen(const FileDialogOptions& options,
                   const std::function<void(QFileDialog&)>& look) {
  testing::EnsureBackend();
  QtFileDialogProvider provider;
  bool looked = false;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible() || looked) continue;
      looked = true;
      look(*dialog);
      dialog->reject();
    }
  });
  tick.start();
  EXPECT_FALSE(provider.Run(options)) << "cancelled";
  EXPECT_TRUE(looked) << "the dialog was never seen open";
}

// A button's words keep room from its edges at every scale and in both
// languages: the toolkit's least button width fits "Open" but leaves
// "打开(O)" at 150 % a few pixels from each edge.
TEST(QtFileDialog, ItsButtonsKeepRoomAroundTheirWords) {
  struct Case {
    const char* locale;
    int scale;
    bool save;
  };
  for (const Case c :
       {Case{"zh_CN", 100, false}, Case{"zh_CN", 150, false}, Case{"zh_CN", 150, true},
        Case{"en_US", 100, false}, Case{"en_US", 150, true}}) {
    FileDialogOptions options = TwoFileTypesInTheProgramsColours();
    options.locale = c.locale;
    options.scale = c.scale;
    options.save = c.save;
    options.font = FontSpec{"Velmox Inter", 13 * c.scale / 100};
    LookWhileOpen(options, [&](QFileDialog& dialog) {
      const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
      EXPECT_GE(buttons.size(), 2);
      for (QPushButton* button : buttons) {
        if (!button->isVisible()) continue;
        const QFontMetrics metrics(button->font());
        const QString words = QString(button->text()).remove('&');
        const int room = (button->width() - metrics.horizontalAdvance(words)) / 2;
        EXPECT_GE(room, metrics.height() / 2)
            << c.locale << " at " << c.scale << " %: \"" << words.toStdString() << "\" in "
            << button->width() << " px";
      }
    });
  }
}

// A file's whole name can be read in the list, however long: the name
// column shows it whole, or gives way in its middle and its tooltip holds
// the whole of it. A firmware image's own name ("KORVANTE-6.8_MCU_UPG.bin")
// reads whole beside its kind, size and date, in both languages at 100 %
// and 150 %. The other names are made up (seeded), of the characters file
// names take, short and long.
TEST(QtFileDialog, ItsFileNamesReadWhole) {
  const QString own = QStringLiteral("KORVANTE-6.8_MCU_UPG.bin");
  QStringList files = {own,
                       QStringLiteral("KORVANTE-6.8_MCU2_UPG_2026-12-01_release_candidate_3.bin")};
  std::mt19937 random(1218);
  const QString letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_. ");
  std::uniform_int_distribution<int> length(4, 90);
  std::uniform_int_distribution<int> letter(0, static_cast<int>(letters.size()) - 1);
  for (int i = 0; i < 8; ++i) {
    QString name = QStringLiteral("F%1_").arg(i);
    for (int n = length(random); n > 0; --n) name += letters[letter(random)];
    files << name.trimmed() + QStringLiteral(".bin");
  }
  for (const char* locale : {"en_US", "zh_CN"}) {
    for (const int scale : {100, 150}) {
      SCOPED_TRACE(std::string(locale) + " at " + std::to_string(scale) + " %");
      testing::EnsureBackend();
      QTemporaryDir folder;
      for (const QString& name : files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(QByteArray(3000, 'x'));
      }
      FileDialogOptions options = TwoFileTypesInTheProgramsColours();
      options.filters = {{"Firmware package", own.toStdString()}, {"All files", "*.*"}};
      options.locale = locale;
      options.scale = scale;
      options.font = FontSpec{"Velmox Inter", 13 * scale / 100};
      options.initial_dir = folder.path().toStdString();
      QtFileDialogProvider provider;
      bool looked = false;
      bool all_files = false;
      QTimer tick;
      tick.setInterval(10);
      QObject::connect(&tick, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* dialog = qobject_cast<QFileDialog*>(w);
          if (!dialog || !dialog->isVisible() || looked) continue;
          auto* view = dialog->findChild<QTreeView*>();
          if (!view || !view->model()) continue;
          if (!all_files) {
            dialog->selectNameFilter(dialog->nameFilters().last());
            all_files = true;
            continue;
          }
          QAbstractItemModel& model = *view->model();
          if (model.rowCount(view->rootIndex()) < files.size()) continue;
          // Once the list has taken its columns' widths.
          QTest::qWait(100);
          looked = true;
          const int room = view->columnWidth(0);
          for (int row = 0; row < model.rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model.index(row, 0, view->rootIndex());
            const QString name = index.data().toString();
            const bool whole = view->sizeHintForIndex(index).width() <= room;
            if (name == own) {
              EXPECT_TRUE(whole) << "in " << room << " px";
            }
            if (!whole) {
              // The pointer resting on it, as the platform tells the list.
              view->scrollTo(index);
              const QPoint at = view->visualRect(index).center();
              QHelpEvent rest(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
              QApplication::sendEvent(view->viewport(), &rest);
              EXPECT_EQ(QToolTip::text().toStdString(), name.toStdString())
                  << "cut short in " << room << " px";
              QToolTip::hideText();
            }
          }
          dialog->reject();
        }
      });
      tick.start();
      EXPECT_FALSE(provider.Run(options)) << "cancelled";
      EXPECT_TRUE(looked) << "the dialog never listed the files";
    }
  }
}

}  // namespace
}  // namespace velmox::kit::qt
