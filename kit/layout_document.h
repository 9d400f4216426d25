// A skin layout's XML, parsed once. The dialog builder builds controls from
// it; start-up parses the main window's layouts on a worker thread ahead of
// their use (CResourceManager::PrefetchLayout).
#pragma once

#include <tinyxml2.h>

#include <memory>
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

}  // namespace velmox::kit
