// The Qt file dialog provider.
#include "kit/qt/qt_file_dialog.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "kit/qt/qt_window.h"
#include "platform/messages.h"

namespace velmox::kit::qt {

std::vector<std::string> NameFilters(const FileDialogOptions& options) {
  std::vector<std::string> filters;
  for (const auto& [description, patterns] : options.filters) {
    std::string list;
    std::size_t start = 0;
    while (start <= patterns.size()) {
      const std::size_t end = std::min(patterns.find(';', start), patterns.size());
      const std::string one = patterns.substr(start, end - start);
      if (!one.empty()) list += (list.empty() ? "" : " ") + one;
      start = end + 1;
    }
    filters.push_back(description + " (" + (list.empty() ? "*" : list) + ")");
  }
  return filters;
}

std::optional<std::filesystem::path> QtFileDialogProvider::Run(const FileDialogOptions& options) {
  KitWidget* owner = WidgetOf(options.owner);
  QFileDialog dialog(owner, QString::fromStdString(options.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(options.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(options.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirm_overwrite);
  QStringList filters;
  for (const std::string& f : NameFilters(options)) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!options.initial_dir.empty())
    dialog.setDirectory(QString::fromStdString(options.initial_dir.string()));
  if (!options.default_name.empty())
    dialog.selectFile(QString::fromStdString(options.default_name));
  if (!options.default_extension.empty())
    dialog.setDefaultSuffix(QString::fromStdString(options.default_extension));
  // Blocks its owner only, like the kit's own modal windows.
  dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  bool finished = false;
  QObject::connect(&dialog, &QDialog::finished, [&finished](int) { finished = true; });
  dialog.open();
  const bool ended = platform::MessageLoop::ForCurrentThread().RunNested([&] { return finished; });
  if (!ended) {
    dialog.reject();  // WM_QUIT came: it stays queued for the outer loop
    return std::nullopt;
  }
  if (dialog.result() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return std::filesystem::path(files.first().toStdString());
}

}  // namespace velmox::kit::qt
