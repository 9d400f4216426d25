// Parsed layouts.
#include "kit/layout_document.h"

namespace velmox::kit {

namespace {

// tinyxml2 decodes a name or value (entities, line ends) in place the first
// time it is read. Reading every one here does that on the parsing thread,
// so the document is truly read-only afterwards: the thread it is handed to
// only reads, and its build does not pay for the decoding.
void DecodeAllStrings(const tinyxml2::XMLNode& node) {
  for (const tinyxml2::XMLNode* child = node.FirstChild(); child; child = child->NextSibling()) {
    (void)child->Value();
    if (const auto* element = child->ToElement()) {
      for (const auto* a = element->FirstAttribute(); a; a = a->Next()) {
        (void)a->Name();
        (void)a->Value();
      }
    }
    DecodeAllStrings(*child);
  }
}

}  // namespace

std::shared_ptr<const LayoutDocument> LayoutDocument::Parse(std::string_view xml,
                                                            std::string* error) {
  std::shared_ptr<LayoutDocument> layout(new LayoutDocument);
  if (layout->doc_.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS ||
      !layout->doc_.RootElement()) {
    if (error) *error = layout->doc_.ErrorStr() ? layout->doc_.ErrorStr() : "no root element";
    return nullptr;
  }
  DecodeAllStrings(layout->doc_);
  return layout;
}

std::mutex ParsedLayouts::mutex_;
ParsedLayouts::Entries ParsedLayouts::layouts_;

std::shared_ptr<const LayoutDocument> ParsedLayouts::Find(std::string_view skin) {
  std::lock_guard lock(mutex_);
  const auto it = layouts_.find(skin);
  return it == layouts_.end() ? nullptr : it->second;
}

std::shared_ptr<const LayoutDocument> ParsedLayouts::FindOrParse(std::string_view skin,
                                                                 const Parse& parse) {
  if (skin.empty() || skin.front() == '<') return parse();
  if (auto kept = Find(skin)) return kept;
  std::shared_ptr<const LayoutDocument> layout = parse();
  Keep(skin, layout);
  return layout;
}

void ParsedLayouts::Keep(std::string_view skin, std::shared_ptr<const LayoutDocument> layout) {
  if (skin.empty() || skin.front() == '<' || !layout) return;
  std::lock_guard lock(mutex_);
  layouts_[std::string(skin)] = std::move(layout);
}

void ParsedLayouts::Clear() {
  Entries dropped;  // freed after the lock is let go
  std::lock_guard lock(mutex_);
  dropped.swap(layouts_);
}

}  // namespace velmox::kit
