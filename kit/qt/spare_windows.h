// Native windows made ahead of the dialogs that will need them, their
// surfaces ready.
//
// Under an X server with shared memory, a window's first frame goes into a
// new shared segment that the server makes for it. Every page of it costs a
// fault at the program's first write and another at the server's first
// read, which on a virtual machine made a large dialog's first frame two or
// three frames late whatever it drew. Qt keeps a window's segment while its
// surface needs more than half of it and no more than all of it. So the kit
// makes hidden native windows ahead, one for each size class of surface
// (the work area's, then halving), writes their pages on a batch thread and
// has the X server read them once (a scroll of the whole surface copies it
// into the server's own picture). A dialog at its first showing takes the
// spare of its class (QtNativeWindow) and draws into pages both sides have
// already touched; the class is made again a moment later.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

class QBackingStore;
class QRegion;

namespace velmox::kit::qt {

class KitWidget;

// The bytes of the surface Qt gives a window of `size` (32 bits a pixel).
std::size_t SurfaceBytes(QSize size);
// Whether Qt keeps a surface segment of `segment` bytes for a window whose
// surface needs `need`: it makes a new one when the window needs more, or
// half of it or less.
bool SurfaceKept(std::size_t segment, std::size_t need);
// The spares' sizes for windows up to `largest` (the work area): its width,
// its height halved once for each smaller class, down to surfaces of
// 256 KiB; the largest within 16 MiB.
std::vector<QSize> SpareSizesFor(QSize largest);

class SpareWindows {
 public:
  SpareWindows();
  // Waits for the page writer, then deletes the spares not taken.
  ~SpareWindows();
  SpareWindows(const SpareWindows&) = delete;
  SpareWindows& operator=(const SpareWindows&) = delete;

  // UI thread: from now on keeps a spare of every size of SpareSizesFor
  // (`largest`) for windows with `flags`, made in the background. A second
  // call while spares are kept changes nothing.
  void Prepare(Qt::WindowFlags flags, QSize largest);
  // A ready spare whose surface Qt keeps for a window of `size`, or nullptr.
  // The caller owns it (and sets other flags on it if it needs them: Qt
  // keeps a hidden top-level window's native window and surface when its
  // type changes between window and tool window); its class is made again
  // shortly.
  KitWidget* Take(QSize size);
  // How many spares are ready to be taken, of how many kept.
  int ready_count() const;
  int kept_count() const;

 private:
  // kNone: the platform gives windows no surface of their own to prepare.
  enum class State { kMissing, kMade, kWriting, kWithServer, kReady, kNone };
  struct Spare {
    QSize size;
    std::size_t bytes = 0;
    QPointer<KitWidget> widget;
    State state = State::kMissing;
  };

  // Makes the missing spares' windows and surfaces, then starts writing
  // their pages; nothing while a batch is under way.
  void MakeMissing();
  // A hidden native window of the spare's size and its surface.
  void MakeOne(Spare& spare);
  // Runs `step` on the whole surface of every spare in state `from` and
  // moves it to `to`; a spare whose window is gone is made again.
  void Advance(State from, State to,
               const std::function<void(QBackingStore&, const QRegion&)>& step);
  // Pages written: the X server reads each surface once.
  void HandToServer();
  // The server is done with them: the spares are ready.
  void Settle();
  bool BatchUnderWay() const;

  Qt::WindowFlags flags_;
  std::vector<Spare> spares_;
  std::thread writer_;
  // Receives what the writer and the timers hand back to the UI thread; gone
  // with this object, so nothing arrives after it.
  QObject context_;
};

}  // namespace velmox::kit::qt
