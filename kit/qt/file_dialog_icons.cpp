// The file dialog's outline icons.
#include "kit/qt/file_dialog_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <algorithm>

namespace velmox::kit::qt {

namespace {

// The outline of a folder: a tab at the top left, in a 16 unit square.
QPainterPath FolderOutline() {
  // The points run clockwise from the tab's top left corner; closeSubpath adds the left edge, from
  // (2, 12.5) back up to (2, 3.5).
  QPainterPath path;
  path.moveTo(2, 3.5);
  path.lineTo(6, 3.5);
  path.lineTo(7.5, 5);
  path.lineTo(14, 5);
  path.lineTo(14, 12.5);
  path.lineTo(2, 12.5);
  path.closeSubpath();
  return path;
}

// `kind` in a 16 unit square, with the painter's pen.
void DrawShape(QPainter& painter, DialogIcon kind) {
  switch (kind) {
    case DialogIcon::kBack:
      painter.drawLine(QPointF(13, 8), QPointF(3.5, 8));
      painter.drawPolyline(QList<QPointF>{{7.5, 4}, {3.5, 8}, {7.5, 12}});
      return;
    case DialogIcon::kForward:
      painter.drawLine(QPointF(3, 8), QPointF(12.5, 8));
      painter.drawPolyline(QList<QPointF>{{8.5, 4}, {12.5, 8}, {8.5, 12}});
      return;
    case DialogIcon::kParent:
      painter.drawLine(QPointF(8, 13), QPointF(8, 3.5));
      painter.drawPolyline(QList<QPointF>{{4, 7.5}, {8, 3.5}, {12, 7.5}});
      return;
    case DialogIcon::kNewFolder:
      painter.drawPath(FolderOutline());
      // The plus lies in the folder's body, which spans 5 to 12.5 down, so it stays clear of the
      // tab.
      painter.drawLine(QPointF(8, 6.75), QPointF(8, 11));
      painter.drawLine(QPointF(5.85, 8.9), QPointF(10.15, 8.9));
      return;
    case DialogIcon::kListView:
      for (const double y : {4.0, 8.0, 12.0}) {
        // Starting one unit above y centres the two unit box on its line: for y = 4 it spans 3 to
        // 5.
        painter.drawRect(QRectF(2.5, y - 1, 2, 2));
        painter.drawLine(QPointF(7, y), QPointF(14, y));
      }
      return;
    case DialogIcon::kDetailView:
      painter.drawRect(QRectF(2, 3, 12, 10));
      painter.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
      painter.drawLine(QPointF(2, 9.75), QPointF(14, 9.75));
      painter.drawLine(QPointF(7, 3), QPointF(7, 13));
      return;
    case DialogIcon::kComputer:
      painter.drawRect(QRectF(2, 3, 12, 8));
      painter.drawLine(QPointF(8, 11), QPointF(8, 13.5));
      painter.drawLine(QPointF(5, 13.5), QPointF(11, 13.5));
      return;
    case DialogIcon::kFolder:
      painter.drawPath(FolderOutline());
      return;
    case DialogIcon::kFile: {
      QPainterPath page;
      page.moveTo(4, 2);
      page.lineTo(9.5, 2);
      page.lineTo(12.5, 5);
      page.lineTo(12.5, 14);
      page.lineTo(4, 14);
      page.closeSubpath();
      painter.drawPath(page);
      // The fold joins the two ends of the page's cut corner, (9.5, 2) and (12.5, 5).
      painter.drawPolyline(QList<QPointF>{{9.5, 2}, {9.5, 5}, {12.5, 5}});
      return;
    }
  }
}

QPixmap Drawn(DialogIcon kind, const QColor& colour, int pixels) {
  QPixmap pixmap(pixels, pixels);
  // A new pixmap's contents are undefined, so it is cleared before anything is drawn on it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Shapes are given in 16 units and scaled to the pixmap: at 24 pixels a unit is 1.5 pixels. The
  // painter scales the pen too, so its width is divided by the same factor. At 12 pixels the width
  // is 1 / 0.75, about 1.33 units, which comes out as one whole pixel instead of 0.75.
  const double units = pixels / 16.0;
  painter.scale(units, units);
  // A line of one design pixel, 1.5 at 150 %: as thin as the skin's own.
  QPen pen(colour, std::max(1.0, pixels / 16.0) / units);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  DrawShape(painter, kind);
  return pixmap;
}

}  // namespace

QIcon DrawnDialogIcon(DialogIcon kind, const DialogIconColours& colours, int pixels) {
  // The lower bound also keeps a zero or negative size from giving a null pixmap.
  pixels = std::max(pixels, 8);
  QIcon icon;
  // Each mode gets a pixmap of its own, since QIcon would otherwise derive a missing one from
  // another, such as a greyed picture for Disabled.
  icon.addPixmap(Drawn(kind, colours.normal, pixels), QIcon::Normal);
  icon.addPixmap(Drawn(kind, colours.active, pixels), QIcon::Active);
  icon.addPixmap(Drawn(kind, colours.selected, pixels), QIcon::Selected);
  icon.addPixmap(Drawn(kind, colours.disabled, pixels), QIcon::Disabled);
  return icon;
}

}  // namespace velmox::kit::qt
