// Pictures of the toolkit's file dialog for the screenshot programs, taken
// while a window of the program runs it as it opens it. The programs take
// them on the platform they run on: offscreen, and on an X display under a
// window manager, where the platform's theme has its say (scripts
// prompt-screenshots.sh and firmware-screenshots.sh run both).
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmox::ui::shots {

// The end of a file dialog picture's window name the command line asks for
// with "--file-dialogs-only <tag>" ("_openbox"), which takes the file
// dialogs' pictures alone; empty without it (every picture is taken).
inline std::string FileDialogsOnlyTag(int argc, char** argv) {
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--file-dialogs-only") == 0) return argv[i + 1];
  }
  return {};
}

// The pictures of one file dialog, each file empty when not wanted.
struct FileDialogPictures {
  std::filesystem::path dialog;    // the dialog once it has listed its folder
  std::filesystem::path list;      // its file-type list dropped down
  QString select;                  // the file selected first, as a click in the list selects it
  std::filesystem::path question;  // the question its accept button then asks (replace a file?)
  // Looks at the dialog once it has listed its folder (and selected
  // `select`); false fails its picture (the check says why on stderr).
  std::function<bool(QFileDialog&)> check;
};

// The names the file list of `dialog` cuts short with no tooltip that holds
// them whole, and `whole` if the list cuts it short at all (a name that
// must read whole), each described; empty when every name can be read.
inline std::vector<std::string> UnreadableNames(QFileDialog& dialog, const QString& whole) {
  std::vector<std::string> unreadable;
  auto* view = dialog.findChild<QTreeView*>();
  if (!view || !view->model()) return {"no file list"};
  const int room = view->columnWidth(0);
  for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
    const QString name = index.data().toString();
    if (view->sizeHintForIndex(index).width() <= room) continue;
    const std::string described = "\"" + name.toStdString() + "\" cut short in " +
                                  std::to_string(room) + " px (needs " +
                                  std::to_string(view->sizeHintForIndex(index).width()) + ")";
    if (name == whole) {
      unreadable.push_back(described);
    } else if (index.data(Qt::ToolTipRole).toString() != name) {
      unreadable.push_back(described + " with no tooltip holding it");
    }
  }
  return unreadable;
}

// The shown push buttons of `window` whose words keep less than half a line
// of their face from either edge, each described; empty when all keep it.
inline std::vector<std::string> CrampedPushButtons(QWidget& window) {
  std::vector<std::string> cramped;
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (!button->isVisible()) continue;
    const QFontMetrics metrics(button->font());
    const QString words = QString(button->text()).remove('&');
    const int room = (button->width() - metrics.horizontalAdvance(words)) / 2;
    if (room < metrics.height() / 2) {
      cramped.push_back("\"" + words.toStdString() + "\" keeps " + std::to_string(room) +
                        " px either side of its words in " + std::to_string(button->width()) +
                        " px, needs " + std::to_string(metrics.height() / 2));
    }
  }
  return cramped;
}

// Runs `open`, which shows a file dialog modally, takes `pictures` of it
// and cancels it. False (said on stderr) when no dialog showed, a picture
// could not be taken or the dialog failed its check.
inline bool FileDialogShot(const std::function<void()>& open, const FileDialogPictures& pictures) {
  int missing = 1 + !pictures.list.empty() + !pictures.question.empty();
  const auto save = [&missing](QWidget& window, const std::filesystem::path& file) {
    if (window.grab().save(QString::fromStdString(file.string()), "PNG")) {
      --missing;
    } else {
      std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    }
  };
  bool shown = false;
  bool checked = true;
  bool asking = false;
  int seen = 0;
  int waited = 0;  // ticks for the question (the file to replace may be missing)
  QTimer look;
  look.setInterval(50);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (asking && ++waited > 100) {
      std::fprintf(stderr, "%s: no question asked\n", pictures.question.string().c_str());
      asking = false;
    }
    if (asking) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* question = qobject_cast<QMessageBox*>(w);
        if (!question || !question->isVisible()) continue;
        save(*question, pictures.question);
        question->reject();  // back to the dialog
        asking = false;
      }
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      auto* view = dialog->findChild<QTreeView*>();
      const bool listed = view && view->model() && view->model()->rowCount(view->rootIndex()) > 0;
      if (shown || !listed || ++seen < 6) {
        if (shown) dialog->reject();  // its pictures are taken
        continue;
      }
      shown = true;
      if (!pictures.select.isEmpty()) {
        // As a click on it in the list: the keyboard leaves the name's edit.
        view->setFocus();
        dialog->selectFile(dialog->directory().filePath(pictures.select));
        QApplication::processEvents();
      }
      save(*dialog, pictures.dialog);
      if (pictures.check && !pictures.check(*dialog)) checked = false;
      // The file-type list dropped down: a window of its own.
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      if (!pictures.list.empty() && types) {
        types->showPopup();
        save(*types->view()->window(), pictures.list);
        types->hidePopup();
      }
      QAbstractButton* accept = nullptr;
      if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* button : buttons->buttons()) {
          if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) accept = button;
        }
      }
      if (!pictures.question.empty() && accept) {
        // Pressed once this tick has ended: the question runs a loop of its
        // own, in which this timer goes on ticking.
        asking = true;
        QTimer::singleShot(0, accept, &QAbstractButton::click);
      } else {
        dialog->reject();
      }
    }
  });
  look.start();
  open();
  if (!shown) std::fprintf(stderr, "%s: no file dialog showed\n", pictures.dialog.string().c_str());
  return missing == 0 && checked;
}

}  // namespace velmox::ui::shots
