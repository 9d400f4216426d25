// The plain error box.
#include "kit/qt/message_box.h"

#include <QMessageBox>
#include <QString>

namespace velmox::kit::qt {

// Both views are decoded as UTF-8 by pointer and length, so neither needs a terminating null.
void ShowErrorBox(std::string_view title, std::string_view text) {
  // A null parent: the box depends on no existing window.
  QMessageBox::critical(nullptr,
                        QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace velmox::kit::qt
