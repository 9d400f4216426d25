// A skin layout's XML, parsed once. The dialog builder builds controls from
// it: each layout is parsed by the window that first needs it and kept
// (ParsedLayouts).
#pragma once

#include <tinyxml2.h>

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
// from the document its first opening parsed. Keyed by the name the skin
// gives a layout (never inline layout text); the dialog builder keeps those
// read from the skin's archive. The resource manager empties it whenever its
// resources change. Any thread (in practice the UI thread).
class ParsedLayouts {
 public:
  using Parse = std::function<std::shared_ptr<const LayoutDocument>()>;
  // The layout kept under `skin`; nullptr when there is none.
  static std::shared_ptr<const LayoutDocument> Find(std::string_view skin);
  // The layout kept under `skin`, else `parse` run now and its result kept
  // (a null result is not kept: the next caller parses again and says why).
  static std::shared_ptr<const LayoutDocument> FindOrParse(std::string_view skin,
                                                           const Parse& parse);
  static void Keep(std::string_view skin, std::shared_ptr<const LayoutDocument> layout);
  static void Clear();

 private:
  using Entries = std::map<std::string, std::shared_ptr<const LayoutDocument>, std::less<>>;
  static std::mutex mutex_;
  static Entries layouts_;
};

}  // namespace velmox::kit
