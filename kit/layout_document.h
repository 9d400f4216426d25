// A skin layout's XML, parsed once. The dialog builder builds controls from
// it; start-up parses the main window's layouts on a worker thread ahead of
// their use (CResourceManager::PrefetchLayout).
#pragma once

#include <tinyxml2.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmox::kit {

class LayoutDocument {
 public:
  // Parses `xml`; nullptr when it is no XML with a root element (`error`,
  // when given, says why). Any thread; the result is read-only and may be
  // handed to another thread.
  static std::shared_ptr<const LayoutDocument> Parse(std::string_view xml,
                                                     std::string* error = nullptr);

  const tinyxml2::XMLElement& Root() const { return *doc_.RootElement(); }

  LayoutDocument(const LayoutDocument&) = delete;
  LayoutDocument& operator=(const LayoutDocument&) = delete;

 private:
  LayoutDocument() = default;
  tinyxml2::XMLDocument doc_;
};

// The skin's layouts, parsed once per process: a window opened again builds
// from the document its first opening parsed, and a layout parsed ahead on a
// background thread (LayoutWarmUp) serves the first opening too. Keyed by
// the name the skin gives a layout (never inline layout text); the dialog
// builder keeps those read from the skin's archive. The resource manager
// empties it whenever its resources change. Any thread.
class ParsedLayouts {
 public:
  using Parse = std::function<std::shared_ptr<const LayoutDocument>()>;
  // The layout kept under `skin`; while another thread is parsing it
  // (FindOrParse), waits for that parse. nullptr when there is none.
  static std::shared_ptr<const LayoutDocument> Find(std::string_view skin);
  // The layout kept under `skin`, else the one another thread is parsing
  // (waited for, never parsed twice), else `parse` run on this thread and
  // its result kept. A null result is not kept: a thread that waited for it
  // runs its own `parse` (which then says why). A parse that began before
  // Clear is not kept either.
  static std::shared_ptr<const LayoutDocument> FindOrParse(std::string_view skin,
                                                           const Parse& parse);
  static void Keep(std::string_view skin, std::shared_ptr<const LayoutDocument> layout);
  static void Clear();

 private:
  struct Entry {
    bool parsing = false;
    std::shared_ptr<const LayoutDocument> layout;
  };
  using Entries = std::map<std::string, Entry, std::less<>>;
  // Waits while `skin` is being parsed; the entry then, or end().
  static Entries::iterator WaitForParse(std::string_view skin, std::unique_lock<std::mutex>& lock);

  static std::mutex mutex_;
  static std::condition_variable parsed_;
  static Entries layouts_;
  // Counts Clear calls: a parse that began before one is not kept.
  static unsigned generation_;
};

}  // namespace velmox::kit
