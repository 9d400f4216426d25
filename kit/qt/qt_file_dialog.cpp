// The Qt file dialog provider.
#include "kit/qt/qt_file_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSize>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "kit/qt/file_dialog_icons.h"
#include "kit/qt/file_dialog_style.h"
#include "kit/qt/qt_canvas.h"
#include "kit/qt/qt_window.h"
#include "kit/window.h"
#include "platform/messages.h"

namespace velmox::kit::qt {

namespace {

// The patterns of "*.a;*.b" as Qt lists them: "*.a *.b".
std::string PatternList(const std::string& patterns) {
  std::string list;
  std::size_t start = 0;
  while (start <= patterns.size()) {
    const std::size_t end = std::min(patterns.find(';', start), patterns.size());
    const std::string one = patterns.substr(start, end - start);
    if (!one.empty()) list += (list.empty() ? "" : " ") + one;
    start = end + 1;
  }
  return list.empty() ? "*" : list;
}

// The description without a last "(...)" that lists exactly `list` (with
// ';' or spaces between the patterns), and without the blanks before it.
std::string WithoutOwnPatterns(const std::string& description, const std::string& list) {
  if (description.empty() || description.back() != ')') return description;
  const std::size_t open = description.rfind('(');
  if (open == std::string::npos) return description;
  std::string inside = description.substr(open + 1, description.size() - open - 2);
  if (PatternList(inside) != list) return description;
  std::size_t end = open;
  while (end > 0 && description[end - 1] == ' ') --end;
  return description.substr(0, end);
}

// The dialog's size and its places list's width at 100 %: wide enough that
// a firmware image's name ("KORVANTE-6.8_MCU_UPG.bin") reads whole beside
// its kind, size and date.
constexpr QSize kDialogSize(760, 440);
constexpr int kPlacesWidth = 130;

void SetRole(QPalette& palette, QPalette::ColorRole role, ARGB colour) {
  if (colour != 0) palette.setColor(role, QColor::fromRgba(colour));
}

// The toolkit's palette dressed in the program's colours.
QPalette DialogPalette(const FileDialogColours& c, QPalette palette) {
  SetRole(palette, QPalette::Window, c.window);
  SetRole(palette, QPalette::Base, c.field);
  SetRole(palette, QPalette::AlternateBase, c.alternate);
  SetRole(palette, QPalette::ToolTipBase, c.field);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                   QPalette::ToolTipText, QPalette::BrightText}) {
    SetRole(palette, role, c.text);
  }
  SetRole(palette, QPalette::PlaceholderText, c.caption_text);
  SetRole(palette, QPalette::Button, c.button);
  for (QPalette::ColorRole role :
       {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow}) {
    SetRole(palette, role, c.border);
  }
  SetRole(palette, QPalette::Highlight, c.accent);
  SetRole(palette, QPalette::HighlightedText, c.text_on_accent);
  SetRole(palette, QPalette::Link, c.accent);
  if (c.disabled_text != 0) {
    const QColor disabled = QColor::fromRgba(c.disabled_text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(QPalette::Disabled, role, disabled);
    }
  }
  return palette;
}

// A drop-down list's rows as the program's own lists draw them: the chosen
// row in accent text behind a thin accent bar at its left, the row under the
// mouse or the arrow keys on the hover fill, no row filled in the accent.
class ChoiceListDelegate : public QStyledItemDelegate {
 public:
  ChoiceListDelegate(QComboBox& list, const FileDialogColours& colours, int scale)
      : QStyledItemDelegate(&list), list_(list), colours_(colours), scale_(scale) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const bool chosen = index.row() == list_.currentIndex();
    if ((row.state & QStyle::State_Selected) && colours_.hover != 0) {
      painter->fillRect(row.rect, QColor::fromRgba(colours_.hover));
    }
    row.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    const ARGB text = chosen ? colours_.accent : colours_.text;
    if (text != 0) row.palette.setColor(QPalette::Text, QColor::fromRgba(text));
    row.backgroundBrush = Qt::NoBrush;
    // The text clear of the bar, as far in as the program's list rows.
    row.rect.adjust(kTextInset * scale_ / 100, 0, 0, 0);
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, view);
    if (chosen) {
      const int bar = std::max(1, kBarWidth * scale_ / 100);
      painter->fillRect(QRect(option.rect.left(), option.rect.top(), bar, option.rect.height()),
                        QColor::fromRgba(colours_.accent));
    }
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width(), std::max(size.height(), kRowHeight * scale_ / 100)};
  }

 private:
  static constexpr int kBarWidth = 2;    // at 100 %
  static constexpr int kTextInset = 6;   // beyond the style's own margin, at 100 %
  static constexpr int kRowHeight = 24;  // the program's list rows, at 100 %
  QComboBox& list_;
  FileDialogColours colours_;
  int scale_;
};

// The dialog's pop-up lists (the file-type and folder lists, the file
// name's completions) are windows of their own, which take the
// application's palette and font rather than the dialog's: they are given
// the dialog's, so they open in the program's colours, and the drop-down
// lists draw their rows as the program's lists do.
void DressPopups(QFileDialog& dialog, const FileDialogColours& colours, int scale) {
  const auto dress = [&dialog](QWidget* popup) {
    if (!popup) return;
    popup->setPalette(dialog.palette());
    popup->setFont(dialog.font());
  };
  for (QComboBox* list : dialog.findChildren<QComboBox*>()) {
    list->setItemDelegate(new ChoiceListDelegate(*list, colours, scale));
    dress(list->view()->window());
    dress(list->view());
  }
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
    if (QCompleter* completions = edit->completer()) dress(completions->popup());
  }
}

// Qt's own texts, dates and numbers in the dialog's language while it is
// open (its file list reads the default locale).
class DialogLanguage {
 public:
  explicit DialogLanguage(const QLocale& locale) : previous_(QLocale()) {
    QLocale::setDefault(locale);
    if (locale.language() == QLocale::English || locale.language() == QLocale::C) return;
    translator_ = std::make_unique<QTranslator>();
    if (translator_->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator_.get());
    } else {
      translator_.reset();
    }
  }
  ~DialogLanguage() {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    QLocale::setDefault(previous_);
  }
  DialogLanguage(const DialogLanguage&) = delete;
  DialogLanguage& operator=(const DialogLanguage&) = delete;

 private:
  QLocale previous_;
  std::unique_ptr<QTranslator> translator_;
};

// A colour of the program's, or the toolkit's `otherwise` where it gives none.
QColor Colour(ARGB argb, Qt::GlobalColor otherwise) {
  return argb != 0 ? QColor::fromRgba(argb) : QColor(otherwise);
}

// The icons' colours: the caption grey, the text colour under the mouse, the
// accent on a selected row.
DialogIconColours IconColours(const FileDialogColours& c) {
  return {Colour(c.caption_text, Qt::gray), Colour(c.text, Qt::white),
          Colour(c.accent, Qt::darkCyan), Colour(c.disabled_text, Qt::darkGray)};
}

// The icon size of the dialog's lists and tool buttons at `scale`.
int IconPixels(int scale) {
  return 16 * scale / 100;
}

// A kind of file the dialog lists: its filter's description and the
// patterns that make a file one of them.
struct FileKind {
  QString name;
  std::vector<QRegularExpression> patterns;
};

// The kinds the filters name, the catch-all ones ("All files", "*.*") left
// out: they name no kind.
std::vector<FileKind> FileKinds(const FileDialogOptions& options) {
  std::vector<FileKind> kinds;
  for (const auto& [description, patterns] : options.filters) {
    const std::string list = PatternList(patterns);
    FileKind kind{QString::fromStdString(WithoutOwnPatterns(description, list)), {}};
    bool catch_all = false;
    for (const QString& one : QString::fromStdString(list).split(' ', Qt::SkipEmptyParts)) {
      catch_all = catch_all || one == "*" || one == "*.*";
      // A file's kind does not hang on how its name's letters are cased.
      kind.patterns.push_back(QRegularExpression::fromWildcard(one, Qt::CaseInsensitive));
    }
    if (!catch_all && !kind.name.isEmpty()) kinds.push_back(std::move(kind));
  }
  return kinds;
}

// The file list's and places list's icons drawn as the skin's, a folder's
// kind in the dialog's language (Qt's translations lack it), and a file of
// a kind the filters name called by that name rather than by its content's
// type ("plain text document").
class SkinFileIcons : public QFileIconProvider {
 public:
  SkinFileIcons(const DialogIconColours& colours, int pixels, QString folder_kind,
                std::vector<FileKind> kinds)
      : colours_(colours),
        pixels_(pixels),
        folder_kind_(std::move(folder_kind)),
        kinds_(std::move(kinds)) {}

  QIcon icon(IconType type) const override {
    switch (type) {
      case Computer:
      case Drive:
      case Network:
        return DrawnDialogIcon(DialogIcon::kComputer, colours_, pixels_);
      case File:
        return DrawnDialogIcon(DialogIcon::kFile, colours_, pixels_);
      default:
        return DrawnDialogIcon(DialogIcon::kFolder, colours_, pixels_);
    }
  }
  QIcon icon(const QFileInfo& info) const override {
    return DrawnDialogIcon(info.isDir() ? DialogIcon::kFolder : DialogIcon::kFile, colours_,
                           pixels_);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return folder_kind_.isEmpty() ? QFileIconProvider::type(info) : folder_kind_;
    for (const FileKind& kind : kinds_) {
      for (const QRegularExpression& pattern : kind.patterns) {
        if (pattern.match(info.fileName()).hasMatch()) return kind.name;
      }
    }
    return QFileIconProvider::type(info);
  }

 private:
  DialogIconColours colours_;
  int pixels_;
  QString folder_kind_;
  std::vector<FileKind> kinds_;
};

// The file list's sizes and dates in the dialog's language: Qt writes them
// in the system's ("3 bytes"), whatever the dialog's locale. A name's
// tooltip holds the whole of it, for a name the list shows cut short.
class InDialogLocale : public QIdentityProxyModel {
 public:
  InDialogLocale(QLocale locale, QObject* parent)
      : QIdentityProxyModel(parent), locale_(std::move(locale)) {}

  QVariant data(const QModelIndex& index, int role) const override {
    constexpr int kSizeColumn = 1;
    constexpr int kDateColumn = 3;
    constexpr int kNameColumn = 0;
    if (role == Qt::ToolTipRole && index.column() == kNameColumn) {
      return QIdentityProxyModel::data(index, Qt::DisplayRole);
    }
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index).siblingAtColumn(0);
    if (index.column() == kSizeColumn && !files->isDir(source)) {
      return locale_.formattedDataSize(files->size(source));
    }
    if (index.column() == kDateColumn) {
      return locale_.toString(files->lastModified(source), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  QLocale locale_;
};

// The places list names the user's home folder by what it is ("Home")
// rather than by its folder's name (the user's login name), and keeps that
// name when the list renames its places (as it does whenever a folder
// changes).
void NameHomePlace(QListView& places, const QString& home_place) {
  QAbstractItemModel* model = places.model();
  if (!model) return;
  const auto rename = [model, home_place] {
    const QUrl home = QUrl::fromLocalFile(QDir::homePath());
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex place = model->index(row, 0);
      // The list keeps each place's address as a URL among its data.
      const QMap<int, QVariant> roles = model->itemData(place);
      const bool is_home = std::any_of(roles.begin(), roles.end(), [&](const QVariant& value) {
        return value.typeId() == QMetaType::QUrl && value.toUrl() == home;
      });
      // Setting the same text again changes nothing, so this ends.
      if (is_home && place.data().toString() != home_place) model->setData(place, home_place);
    }
  };
  rename();
  QObject::connect(model, &QAbstractItemModel::dataChanged, &places, rename);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &places, rename);
}

// The tool buttons' icons, by the names Qt's dialog gives its buttons.
void DrawToolButtons(QFileDialog& dialog, const DialogIconColours& colours, int pixels) {
  const struct {
    const char* name;
    DialogIcon icon;
  } buttons[] = {
      {"backButton", DialogIcon::kBack},         {"forwardButton", DialogIcon::kForward},
      {"toParentButton", DialogIcon::kParent},   {"newFolderButton", DialogIcon::kNewFolder},
      {"listModeButton", DialogIcon::kListView}, {"detailModeButton", DialogIcon::kDetailView},
  };
  for (const auto& button : buttons) {
    if (auto* tool = dialog.findChild<QToolButton*>(button.name)) {
      tool->setIcon(DrawnDialogIcon(button.icon, colours, pixels));
      tool->setIconSize(QSize(pixels, pixels));
    }
  }
}

// Everything the dialog draws in the program's look and says in its
// language beyond Qt's translations: icons, a folder's kind, sizes and
// dates, the home place and the selected rows.
void DressContents(QFileDialog& dialog, QFileIconProvider& icons, const FileDialogOptions& options,
                   const QLocale& locale) {
  dialog.setIconProvider(&icons);
  dialog.setProxyModel(new InDialogLocale(locale, &dialog));
  const int pixels = IconPixels(options.scale);
  DrawToolButtons(dialog, IconColours(options.colours), pixels);
  if (!options.home_place.empty()) {
    if (auto* places = dialog.findChild<QListView*>("sidebar")) {
      NameHomePlace(*places, QString::fromStdString(options.home_place));
    }
  }
  for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
    view->setIconSize(QSize(pixels, pixels));
  }
  // The file list (in either of its modes) and the places list; the
  // drop-down lists mark their chosen row themselves (DressPopups).
  if (options.colours.accent == 0) return;
  for (const char* name : {"listView", "treeView", "sidebar"}) {
    if (auto* view = dialog.findChild<QAbstractItemView*>(name)) {
      view->setItemDelegate(
          new SelectionBarDelegate(view, QColor::fromRgba(options.colours.accent), options.scale));
    }
  }
}

// The places list and the file list's columns wide enough for their texts
// at `scale` (Qt's defaults suit one size of text only).
void FitColumns(QFileDialog& dialog, int scale) {
  if (auto* splitter = dialog.findChild<QSplitter*>()) {
    const int places = kPlacesWidth * scale / 100;
    splitter->setSizes({places, dialog.width() - places});
  }
  auto* view = dialog.findChild<QTreeView*>();
  auto* files = dialog.findChild<QFileSystemModel*>();
  if (!view || !files) return;
  // The names take the room the other columns leave (a name longer than
  // that gives way in its middle, so its start and its extension show, and
  // its tooltip holds the whole of it) rather than pushing the dates out of
  // the list; each other column is a gap wider than its texts, so no text
  // runs into the next column's.
  view->setTextElideMode(Qt::ElideMiddle);
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  const int gap = kFileListColumnGap * scale / 100;
  QObject::connect(files, &QFileSystemModel::directoryLoaded, view, [view, gap] {
    for (int column = 1; column < view->header()->count(); ++column) {
      view->resizeColumnToContents(column);
      view->setColumnWidth(column, view->columnWidth(column) + gap);
    }
  });
}

}  // namespace

std::vector<std::string> NameFilters(const FileDialogOptions& options) {
  std::vector<std::string> filters;
  for (const auto& [description, patterns] : options.filters) {
    const std::string list = PatternList(patterns);
    filters.push_back(WithoutOwnPatterns(description, list) + " (" + list + ")");
  }
  return filters;
}

std::optional<std::filesystem::path> QtFileDialogProvider::Run(const FileDialogOptions& options) {
  KitWidget* owner = WidgetOf(options.owner);
  const QLocale locale =
      options.locale.empty() ? QLocale() : QLocale(QString::fromStdString(options.locale));
  // Before the dialog is made, so it is built in its language.
  DialogLanguage language(locale);
  // Before the dialog, which uses them until it is gone.
  SkinFileIcons icons(IconColours(options.colours), IconPixels(options.scale),
                      QString::fromStdString(options.folder_kind), FileKinds(options));
  FileDialogStyle style(IconColours(options.colours), IconPixels(options.scale));
  QFileDialog dialog(owner, QString::fromStdString(options.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Before its accept mode makes its buttons.
  UseFileDialogStyle(dialog, style, QString::fromStdString(options.replace_act), options.scale);
  dialog.setLocale(locale);
  dialog.setPalette(DialogPalette(options.colours, QApplication::palette()));
  DressContents(dialog, icons, options, locale);
  if (options.font) dialog.setFont(ToQFont(*options.font));
  // Room for its columns at the owner's scale.
  dialog.resize(
      QSize(kDialogSize.width() * options.scale / 100, kDialogSize.height() * options.scale / 100)
          .expandedTo(dialog.sizeHint()));
  FitColumns(dialog, options.scale);
  dialog.setAcceptMode(options.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(options.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirm_overwrite);
  QStringList filters;
  for (const std::string& f : NameFilters(options)) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  DressPopups(dialog, options.colours, options.scale);
  if (!options.initial_dir.empty())
    dialog.setDirectory(QString::fromStdString(options.initial_dir.string()));
  if (!options.default_name.empty())
    dialog.selectFile(QString::fromStdString(options.default_name));
  if (!options.default_extension.empty())
    dialog.setDefaultSuffix(QString::fromStdString(options.default_extension));
  // The dialog's grid keeps the width its button box had before the box's
  // words took their final font and text ("打开" became "打开(&O)" at 150 %),
  // so the box holds the width its words need as a floor.
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    buttons->setMinimumWidth(buttons->sizeHint().width());
  }
  // Blocks its owner only, like the kit's own modal windows.
  dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  bool finished = false;
  QObject::connect(&dialog, &QDialog::finished, [&finished](int) { finished = true; });
  dialog.open();
  bool ended = false;
  {
    // On its owner's stack while it runs; once it has left the screen the
    // keyboard goes to the top left (the box or page that opened it).
    ForeignModal on_stack(options.owner, [&dialog] {
      dialog.raise();
      if (QWindow* window = dialog.windowHandle()) window->requestActivate();
    });
    ended = platform::MessageLoop::ForCurrentThread().RunNested([&] { return finished; });
    if (!ended) dialog.reject();  // WM_QUIT came: it stays queued for the outer loop
  }
  if (!ended) return std::nullopt;
  if (dialog.result() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return std::filesystem::path(files.first().toStdString());
}

}  // namespace velmox::kit::qt
