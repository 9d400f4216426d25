// The file dialog's icons drawn as the skin draws its own: thin outlines in
// the caption grey (the text colour under the mouse, the accent on a
// selected row, the disabled grey when off), never the toolkit's coloured
// stock pictures.
#pragma once

#include <QColor>
#include <QIcon>

namespace velmox::kit::qt {

enum class DialogIcon {
  kBack,
  kForward,
  kParent,
  kNewFolder,
  kListView,
  kDetailView,
  kComputer,
  kFolder,
  kFile,
};

struct DialogIconColours {
  QColor normal;    // the caption grey
  QColor active;    // under the mouse: the text colour
  QColor selected;  // on a selected row: the accent, as its text
  QColor disabled;  // the disabled grey
};

// `kind` drawn `pixels` wide and high (16 at 100 %).
QIcon DrawnDialogIcon(DialogIcon kind, const DialogIconColours& colours, int pixels);

}  // namespace velmox::kit::qt
