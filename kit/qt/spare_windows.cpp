// Native windows made ahead, their surfaces ready.
#include "kit/qt/spare_windows.h"

#include <QBackingStore>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "kit/qt/qt_window.h"
#include "platform/batch_thread.h"
#include "platform/warm_heap.h"

namespace velmox::kit::qt {
namespace {

constexpr std::size_t kBytesPerPixel = 4;
// Smaller surfaces cost little to make fresh.
constexpr std::size_t kSmallestSpareBytes = 256u * 1024;
constexpr std::size_t kLargestSpareBytes = 16u * 1024 * 1024;
// Long enough for the X server to have read a large surface, so that
// settling it does not wait on the server.
constexpr int kServerReadMs = 400;
// A taken class is made again once the new window's first frames are out.
constexpr int kRemakeDelayMs = 300;

QImage* SurfaceImage(QBackingStore* store) {
  return store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
}

}  // namespace

std::size_t SurfaceBytes(QSize size) {
  if (size.width() <= 0 || size.height() <= 0) return 0;
  return static_cast<std::size_t>(size.width()) * kBytesPerPixel *
         static_cast<std::size_t>(size.height());
}

bool SurfaceKept(std::size_t segment, std::size_t need) {
  return need > 0 && need <= segment && segment / 2 < need;
}

std::vector<QSize> SpareSizesFor(QSize largest) {
  std::vector<QSize> sizes;
  if (largest.width() <= 0 || largest.height() <= 0) return sizes;
  const std::size_t row = static_cast<std::size_t>(largest.width()) * kBytesPerPixel;
  int height = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(largest.height()), kLargestSpareBytes / row));
  for (; height > 0 && row * static_cast<std::size_t>(height) >= kSmallestSpareBytes; height /= 2)
    sizes.emplace_back(largest.width(), height);
  return sizes;
}

SpareWindows::SpareWindows() = default;

SpareWindows::~SpareWindows() {
  if (writer_.joinable()) writer_.join();
  for (Spare& spare : spares_) delete spare.widget.data();
}

void SpareWindows::Prepare(Qt::WindowFlags flags, QSize largest) {
  if (!spares_.empty()) return;
  flags_ = flags;
  for (const QSize& size : SpareSizesFor(largest)) {
    Spare spare;
    spare.size = size;
    spare.bytes = SurfaceBytes(size);
    spares_.push_back(std::move(spare));
  }
  MakeMissing();
}

bool SpareWindows::BatchUnderWay() const {
  return writer_.joinable() || std::any_of(spares_.begin(), spares_.end(), [](const Spare& s) {
    return s.state == State::kWriting || s.state == State::kWithServer;
  });
}

void SpareWindows::MakeMissing() {
  if (BatchUnderWay()) return;
  // One window a turn of the loop: each costs the UI thread a round trip to
  // the server for its segment.
  const auto missing = std::find_if(spares_.begin(), spares_.end(),
                                    [](const Spare& s) { return s.state == State::kMissing; });
  if (missing != spares_.end()) {
    MakeOne(*missing);
    QTimer::singleShot(0, &context_, [this] { MakeMissing(); });
    return;
  }
  std::vector<std::pair<void*, std::size_t>> pages;
  for (Spare& spare : spares_) {
    if (spare.state != State::kMade) continue;
    QImage* image = spare.widget ? SurfaceImage(spare.widget->backingStore()) : nullptr;
    if (!image) {
      spare.state = State::kMissing;
      continue;
    }
    // The pixels are painted over when the window is shown; only the pages
    // matter. The image is the surface's own memory, not a copy.
    pages.emplace_back(const_cast<uchar*>(image->constBits()),
                       static_cast<std::size_t>(image->sizeInBytes()));
    spare.state = State::kWriting;
  }
  if (pages.empty()) return;
  writer_ = std::thread([this, pages = std::move(pages)] {
    platform::MakeThisABatchThread();
    for (const auto& [block, bytes] : pages) platform::WriteEveryPage(block, bytes);
    QMetaObject::invokeMethod(&context_, [this] { HandToServer(); }, Qt::QueuedConnection);
  });
}

void SpareWindows::MakeOne(Spare& spare) {
  auto* widget = new KitWidget(flags_);
  widget->resize(spare.size);
  widget->winId();
  QBackingStore* store = widget->backingStore();
  if (store) store->resize(spare.size);
  const QImage* image = SurfaceImage(store);
  if (!image || image->isNull() || image->size() != spare.size) {
    // A platform without a surface of its own per window: nothing to gain.
    delete widget;
    spare.state = State::kNone;
    return;
  }
  spare.widget = widget;
  spare.state = State::kMade;
}

void SpareWindows::Advance(State from, State to,
                           const std::function<void(QBackingStore&, const QRegion&)>& step) {
  for (Spare& spare : spares_) {
    if (spare.state != from) continue;
    QBackingStore* store = spare.widget ? spare.widget->backingStore() : nullptr;
    if (!store) {
      spare.state = State::kMissing;
      continue;
    }
    step(*store, QRegion(0, 0, spare.size.width(), spare.size.height()));
    spare.state = to;
  }
}

void SpareWindows::HandToServer() {
  if (writer_.joinable()) writer_.join();
  Advance(State::kWriting, State::kWithServer, [](QBackingStore& store, const QRegion& whole) {
    // Marks the surface as painted, then scrolls it by a pixel: on X that
    // copies the whole shared segment into the server's picture of it.
    store.beginPaint(whole);
    store.endPaint();
    store.scroll(whole, 0, 1);
  });
  QTimer::singleShot(kServerReadMs, &context_, [this] { Settle(); });
}

void SpareWindows::Settle() {
  Advance(State::kWithServer, State::kReady, [](QBackingStore& store, const QRegion& whole) {
    // Painting the whole surface over forgets the scroll, so the window's
    // first frame is sent from the segment, not from the server's copy.
    store.beginPaint(whole);
    store.endPaint();
  });
  if (std::any_of(spares_.begin(), spares_.end(),
                  [](const Spare& s) { return s.state == State::kMissing; })) {
    MakeMissing();
  }
}

KitWidget* SpareWindows::Take(QSize size) {
  const std::size_t need = SurfaceBytes(size);
  for (Spare& spare : spares_) {
    if (spare.state != State::kReady || !spare.widget || !SurfaceKept(spare.bytes, need)) continue;
    KitWidget* widget = spare.widget.data();
    spare.widget = nullptr;
    spare.state = State::kMissing;
    QTimer::singleShot(kRemakeDelayMs, &context_, [this] { MakeMissing(); });
    return widget;
  }
  return nullptr;
}

int SpareWindows::ready_count() const {
  return static_cast<int>(std::count_if(spares_.begin(), spares_.end(), [](const Spare& s) {
    return s.state == State::kReady && s.widget;
  }));
}

int SpareWindows::kept_count() const {
  return static_cast<int>(std::count_if(spares_.begin(), spares_.end(),
                                        [](const Spare& s) { return s.state != State::kNone; }));
}

}  // namespace velmox::kit::qt
