// Parsed layouts.
#include "kit/layout_document.h"

namespace velmox::kit {

std::shared_ptr<const LayoutDocument> LayoutDocument::Parse(std::string_view xml,
                                                            std::string* error) {
  std::shared_ptr<LayoutDocument> layout(new LayoutDocument);
  if (layout->doc_.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS ||
      !layout->doc_.RootElement()) {
    if (error) *error = layout->doc_.ErrorStr() ? layout->doc_.ErrorStr() : "no root element";
    return nullptr;
  }
  return layout;
}

}  // namespace velmox::kit
