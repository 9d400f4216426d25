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
std::condition_variable ParsedLayouts::parsed_;
ParsedLayouts::Entries ParsedLayouts::layouts_;
unsigned ParsedLayouts::generation_ = 0;

ParsedLayouts::Entries::iterator ParsedLayouts::WaitForParse(std::string_view skin,
                                                             std::unique_lock<std::mutex>& lock) {
  auto it = layouts_.find(skin);
  while (it != layouts_.end() && it->second.parsing) {
    parsed_.wait(lock);
    it = layouts_.find(skin);  // a failed parse or Clear may have removed it
  }
  return it;
}

std::shared_ptr<const LayoutDocument> ParsedLayouts::Find(std::string_view skin) {
  std::unique_lock lock(mutex_);
  const auto it = WaitForParse(skin, lock);
  return it == layouts_.end() ? nullptr : it->second.layout;
}

std::shared_ptr<const LayoutDocument> ParsedLayouts::FindOrParse(std::string_view skin,
                                                                 const Parse& parse) {
  if (skin.empty() || skin.front() == '<') return parse();
  unsigned generation = 0;
  {
    std::unique_lock lock(mutex_);
    const auto it = WaitForParse(skin, lock);
    if (it != layouts_.end()) return it->second.layout;
    layouts_.emplace(std::string(skin), Entry{true, nullptr});
    generation = generation_;
  }
  std::shared_ptr<const LayoutDocument> layout = parse();
  {
    std::lock_guard lock(mutex_);
    const auto it = layouts_.find(skin);
    if (generation == generation_ && it != layouts_.end() && it->second.parsing) {
      if (layout) {
        it->second = {false, layout};
      } else {
        layouts_.erase(it);
      }
    }
  }
  parsed_.notify_all();
  return layout;
}

void ParsedLayouts::Keep(std::string_view skin, std::shared_ptr<const LayoutDocument> layout) {
  if (skin.empty() || skin.front() == '<' || !layout) return;
  {
    std::lock_guard lock(mutex_);
    layouts_[std::string(skin)] = {false, std::move(layout)};
  }
  parsed_.notify_all();
}

void ParsedLayouts::Clear() {
  Entries dropped;  // freed after the lock is let go
  {
    std::lock_guard lock(mutex_);
    dropped.swap(layouts_);
    ++generation_;
  }
  parsed_.notify_all();
}

}  // namespace velmox::kit
