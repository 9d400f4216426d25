// The filter of Qt's own messages.
#include "kit/qt/qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <atomic>

namespace velmox::kit::qt {

namespace {

// QPlatformWindow's default for an operation a plugin does not implement.
constexpr std::string_view kLimitationPrefix = "This plugin does not support ";

std::atomic<QtMessageHandler> g_next{nullptr};

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg && IsPlatformLimitationNote(message.toStdString())) return;
  if (const QtMessageHandler next = g_next.load()) next(type, context, message);
}

}  // namespace

bool IsPlatformLimitationNote(std::string_view message) {
  return message.starts_with(kLimitationPrefix);
}

ScopedQtMessageFilter::ScopedQtMessageFilter() {
  // qInstallMessageHandler returns Qt's default handler when none was set.
  g_next.store(qInstallMessageHandler(&FilterMessage));
}

ScopedQtMessageFilter::~ScopedQtMessageFilter() {
  qInstallMessageHandler(g_next.exchange(nullptr));
}

}  // namespace velmox::kit::qt
