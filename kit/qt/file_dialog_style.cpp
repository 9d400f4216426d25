// The file dialog's style and its selected rows.
#include "kit/qt/file_dialog_style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QStyleOption>
#include <algorithm>
#include <optional>
#include <utility>

namespace velmox::kit::qt {

namespace {

// The program's outline for a standard picture the dialog may show.
std::optional<DialogIcon> OutlineFor(QStyle::StandardPixmap which) {
  switch (which) {
    case QStyle::SP_ArrowBack:
      return DialogIcon::kBack;
    case QStyle::SP_ArrowForward:
      return DialogIcon::kForward;
    case QStyle::SP_FileDialogToParent:
      return DialogIcon::kParent;
    case QStyle::SP_FileDialogNewFolder:
      return DialogIcon::kNewFolder;
    case QStyle::SP_FileDialogListView:
      return DialogIcon::kListView;
    case QStyle::SP_FileDialogDetailedView:
      return DialogIcon::kDetailView;
    case QStyle::SP_ComputerIcon:
    case QStyle::SP_DriveHDIcon:
    case QStyle::SP_DriveNetIcon:
      return DialogIcon::kComputer;
    case QStyle::SP_DirIcon:
    case QStyle::SP_DirOpenIcon:
    case QStyle::SP_DirClosedIcon:
    case QStyle::SP_DirHomeIcon:
      return DialogIcon::kFolder;
    case QStyle::SP_FileIcon:
      return DialogIcon::kFile;
    default:
      return std::nullopt;
  }
}

// `widget` and every part of it drawn in `style`.
void UseStyle(QWidget& widget, QStyle& style) {
  widget.setStyle(&style);
  for (QWidget* part : widget.findChildren<QWidget*>()) part->setStyle(&style);
}

// Dresses each question box the dialog makes as it is about to show: made
// with the application's style, it carries the platform's pictures.
class QuestionDresser final : public QObject {
 public:
  QuestionDresser(QFileDialog& dialog, QStyle& style, QString replace_act, int scale)
      : QObject(&dialog),
        dialog_(dialog),
        style_(style),
        replace_act_(std::move(replace_act)),
        scale_(scale) {
    dialog.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &dialog_ && event->type() == QEvent::ChildPolished) {
      if (auto* box = qobject_cast<QMessageBox*>(static_cast<QChildEvent*>(event)->child())) {
        Dress(*box);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Dress(QMessageBox& box) const {
    box.setPalette(dialog_.palette());
    box.setFont(dialog_.font());
    // The box takes its icon anew from the style it is given: none.
    UseStyle(box, style_);
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
    // The question whether to save over a file: the act and Cancel (the
    // toolkit's word, in its translation), Cancel staying the default. Its
    // other questions (whether to delete a file) keep their words.
    QAbstractButton* act = box.button(QMessageBox::Yes);
    QAbstractButton* cancel = box.button(QMessageBox::No);
    if (AsksToReplace(box) && act && cancel && !replace_act_.isEmpty()) {
      act->setText(replace_act_);
      cancel->setText(QCoreApplication::translate("QPlatformTheme", "Cancel"));
    }
    // The room the program's boxes leave around their content.
    if (QLayout* layout = box.layout()) {
      layout->setContentsMargins(20 * scale_ / 100, 16 * scale_ / 100, 20 * scale_ / 100,
                                 16 * scale_ / 100);
    }
  }

  // Whether `box` asks to save over a file: its text is the dialog's
  // question, in its translation, around the file's name.
  static bool AsksToReplace(const QMessageBox& box) {
    const QStringList around =
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
            .split(QStringLiteral("%1"));
    return around.size() == 2 && box.text().startsWith(around[0]) && box.text().endsWith(around[1]);
  }

  QFileDialog& dialog_;
  QStyle& style_;
  QString replace_act_;
  int scale_;
};

}  // namespace

FileDialogStyle::FileDialogStyle(const DialogIconColours& colours, int pixels)
    : colours_(colours), pixels_(pixels) {}

int FileDialogStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* data) const {
  if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
  return QProxyStyle::styleHint(hint, option, widget, data);
}

QIcon FileDialogStyle::standardIcon(StandardPixmap which, const QStyleOption*,
                                    const QWidget*) const {
  const std::optional<DialogIcon> outline = OutlineFor(which);
  return outline ? DrawnDialogIcon(*outline, colours_, pixels_) : QIcon();
}

void FileDialogStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
  if (element != CE_ComboBoxLabel || !box) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QStyleOptionComboBox elided = *box;
  const QRect text = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget);
  // As the style lays the text out: past the icon, a pixel in from each end.
  const int room = text.width() - 2 - (box->currentIcon.isNull() ? 0 : box->iconSize.width() + 4);
  elided.currentText = box->fontMetrics.elidedText(box->currentText, Qt::ElideRight, room);
  QProxyStyle::drawControl(element, &elided, painter, widget);
}

QSize FileDialogStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                        const QSize& contents, const QWidget* widget) const {
  QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
  if (type == CT_PushButton && option) {
    const int room = option->fontMetrics.height() * 3 / 4;
    size.setWidth(std::max(size.width(), contents.width() + 2 * room));
  }
  return size;
}

void UseFileDialogStyle(QFileDialog& dialog, FileDialogStyle& style, const QString& replace_act,
                        int scale) {
  UseStyle(dialog, style);
  new QuestionDresser(dialog, style, replace_act, scale);
}

SelectionBarDelegate::SelectionBarDelegate(QObject* parent, QColor accent, int scale)
    : QStyledItemDelegate(parent), accent_(accent), scale_(scale) {}

void SelectionBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem row = option;
  initStyleOption(&row, index);
  const bool selected = (row.state & QStyle::State_Selected) != 0;
  const QWidget* view = option.widget;
  if (selected) {
    row.state &= ~QStyle::State_Selected;
    row.palette.setColor(QPalette::Text, accent_);
    if (!row.icon.isNull()) {
      const qreal ratio = view ? view->devicePixelRatio() : 1.0;
      row.icon = QIcon(row.icon.pixmap(row.decorationSize, ratio, QIcon::Selected));
    }
  }
  if (row.displayAlignment & Qt::AlignRight) {
    row.rect.adjust(0, 0, -kFileListColumnGap * scale_ / 100, 0);
  }
  QStyle* style = view ? view->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &row, painter, view);
  // The bar once a row, at its first column's left edge.
  if (selected && index.column() == 0) {
    const int bar = std::max(1, kBarWidth * scale_ / 100);
    painter->fillRect(QRect(option.rect.left(), option.rect.top(), bar, option.rect.height()),
                      accent_);
  }
}

}  // namespace velmox::kit::qt
