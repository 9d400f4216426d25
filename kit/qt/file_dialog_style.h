// How the file dialog's own parts are drawn beyond the toolkit's palette:
// no stock picture anywhere in it, and a selected file or place marked as
// the skin marks a selected list item.
#pragma once

#include <QColor>
#include <QProxyStyle>
#include <QStyledItemDelegate>

#include "kit/qt/file_dialog_icons.h"

class QFileDialog;

namespace velmox::kit::qt {

// The toolkit's style without its stock pictures: push buttons carry no
// icon (the program's buttons have none), and every standard icon the
// dialog asks for is drawn as the program's outline, or is none. The
// platform's theme decides otherwise under a desktop (coloured folders,
// floppies and crosses on Open, Save and Cancel).
class FileDialogStyle final : public QProxyStyle {
 public:
  FileDialogStyle(const DialogIconColours& colours, int pixels);

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override;
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                     const QWidget* widget) const override;
  // A drop-down's text longer than its box ends in an ellipsis rather than
  // being cut off (a filter that lists two firmware images).
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  // A push button keeps room either side of its words in proportion to
  // its font: the toolkit's least width, fixed in pixels, leaves a
  // Chinese label at 150 % all but touching the button's edges.
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override;

 private:
  DialogIconColours colours_;
  int pixels_;
};

// The dialog and every part of it drawn in `style`, and every question it
// asks (whether to replace a file) in its style, colours and text, with the
// room of the program's boxes at `scale` and its act named `replace_act`
// beside Cancel (not Yes and No): the question is a window of its own,
// which would take the application's light colours and the platform's stock
// pictures. Call it before the dialog makes its buttons (its accept mode
// makes them), so they are made without icons.
void UseFileDialogStyle(QFileDialog& dialog, FileDialogStyle& style, const QString& replace_act,
                        int scale);

// The room the file list keeps after each column's text at 100 %, as
// between related controls: a right-aligned size keeps it from the type
// beside it.
inline constexpr int kFileListColumnGap = 8;

// A file list's or the places list's rows as the program's lists draw a
// selected item: its text and icon in the accent behind a thin accent bar
// at the row's left, on the row's own background, never filled in the
// accent (on which the grey icons vanish). A right-aligned text keeps the
// column gap at its right.
class SelectionBarDelegate final : public QStyledItemDelegate {
 public:
  SelectionBarDelegate(QObject* parent, QColor accent, int scale);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  static constexpr int kBarWidth = 2;  // at 100 %, as the skin's lists
  QColor accent_;
  int scale_;
};

}  // namespace velmox::kit::qt
