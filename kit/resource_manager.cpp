// The resource manager.
#include "kit/resource_manager.h"

#include <tinyxml2.h>

#include "kit/layout_document.h"
#include "kit/text_util.h"
#include "platform/log.h"
#include "platform/regular_file.h"

namespace velmox::kit {

namespace {

// A skin file from a folder: a regular file of 1 to kMaxSkinFileBytes bytes.
// An empty one is no layout, image or text; refusing it also refuses the
// files of the system's pseudo file systems (/proc), which call themselves
// regular and empty.
std::optional<std::vector<std::uint8_t>> ReadDiskFile(const std::filesystem::path& path) {
  // The size limit is handed to the reader, so an oversized file comes back as kTooLarge rather
  // than as bytes. A refused file is logged with its reason; one that cannot be opened or read
  // gives nullopt without a log line.
  std::vector<std::uint8_t> bytes;
  const char* why = nullptr;
  switch (platform::ReadRegularFile(path, CResourceManager::kMaxSkinFileBytes, bytes)) {
    case platform::RegularFileResult::kOk:
      if (!bytes.empty()) return bytes;
      why = "it is empty";
      break;
    case platform::RegularFileResult::kNotRegular:
      why = "it is not a regular file";
      break;
    case platform::RegularFileResult::kTooLarge:
      why = "it is larger than a skin file can be";
      break;
    case platform::RegularFileResult::kOpenFailed:
    case platform::RegularFileResult::kReadFailed:
      return std::nullopt;
  }
  platform::LogPrint("skin file %s is not read: %s\n", path.string(), why);
  return std::nullopt;
}

// Finds `relative` under `base`, matching each part ignoring letter case when
// the exact name is missing.
std::optional<std::filesystem::path> ResolveIgnoringCase(const std::filesystem::path& base,
                                                         std::string_view relative) {
  // Walks `relative` one "/" part at a time, narrowing `current` as it goes. With "Xml/Main.xml"
  // and a folder "xml" on disk, the first part falls back to a directory scan and the second is
  // then looked up inside "xml". The caller must already have refused names that climb out of
  // `base`.
  std::filesystem::path current = base;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string part(relative.substr(start, end - start));
    start = end + 1;
    // Doubled or trailing separators produce empty parts, which name nothing.
    if (part.empty()) continue;
    std::error_code ec;
    if (std::filesystem::exists(current / part, ec)) {
      current /= part;
      continue;
    }
    bool found = false;
    // With an error code given, a directory that cannot be opened yields no entries, so the part
    // counts as missing instead of throwing. When several entries differ only in letter case, the
    // first one listed wins.
    for (const auto& entry : std::filesystem::directory_iterator(current, ec)) {
      if (EqualsIgnoreCase(entry.path().filename().string(), part)) {
        current = entry.path();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return current;
}

// Turns "${key}" into "key" and leaves any other form as it is. "${a}" has 4 characters, so 1 is
// taken from offset 2; "${}" gives an empty key. The result is a view into the argument and lives
// no longer than it.
std::string_view StripKey(std::string_view key) {
  if (key.size() >= 3 && key.substr(0, 2) == "${" && key.back() == '}') {
    return key.substr(2, key.size() - 3);
  }
  return key;
}

// The texts of a language file: its root's <Text id value> children; nullopt
// when it is no XML with a root.
std::optional<std::map<std::string, std::string, std::less<>>> ParseLanguageTexts(
    std::string_view xml) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const auto* root = doc.RootElement();
  if (!root) return std::nullopt;
  std::map<std::string, std::string, std::less<>> texts;
  for (const auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    // Element names match in any letter case, but the attribute names "id" and "value" must be
    // exact. Entries lacking either one are skipped without failing the file.
    if (!EqualsIgnoreCase(e->Name(), "Text")) continue;
    const char* id = e->Attribute("id");
    const char* value = e->Attribute("value");
    if (!id || !value) continue;
    texts[id] = value;  // a repeated id replaces the earlier text
  }
  return texts;
}

// Borrows the bytes without copying, so the vector must outlive the view.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Built on the first call, which the language guarantees happens once even with several threads.
CResourceManager& CResourceManager::GetInstance() {
  static CResourceManager instance;
  return instance;
}

// Chooses which source ReadFile uses. path_ and zip_ stay as they are, so either can be set before
// or after the kind; opening an archive alone does not make ReadFile use it.
void CResourceManager::SetResourceKind(int kind) {
  kind_ = kind;
  DropParsedLayouts();
}

void CResourceManager::SetResourcePath(std::string_view path) {
  DropParsedLayouts();
  path_ = std::string(path);
  // Separators are unified here because ReadFile builds a filesystem path from this string, and a
  // backslash is an ordinary name character on POSIX systems.
  for (auto& c : path_) {
    if (c == '\\') c = '/';
  }
}

bool CResourceManager::SetResourceZip(std::span<const std::uint8_t> bytes, std::string password) {
  DropParsedLayouts();
  std::string error;
  // The archive gets its own copy of the bytes, so the caller's buffer may go once this returns.
  // The assignment replaces the earlier archive even when opening fails, which leaves zip_ null
  // and invalidates pointers obtained from GetResourceZip.
  zip_ = ZipArchive::OpenMemory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                std::move(password), &error);
  return TookResourceZip(error);
}

bool CResourceManager::SetEmbeddedResourceZip(std::span<const std::uint8_t> bytes,
                                              std::string password) {
  DropParsedLayouts();
  std::string error;
  zip_ = ZipArchive::OpenInPlace(bytes, std::move(password), &error);
  return TookResourceZip(error);
}

// Shared ending of the two in-memory openers; it must run right after zip_ is assigned, since a
// null zip_ is what marks the failure.
bool CResourceManager::TookResourceZip(const std::string& error) {
  if (zip_) {
    last_error_.clear();
    return true;
  }
  last_error_ =
      "skin archive in memory: " + (error.empty() ? std::string("no zip archive") : error);
  platform::LogPrint("%s\n", last_error_);
  return false;
}

bool CResourceManager::SetResourceZipFile(const std::filesystem::path& path, std::string password) {
  DropParsedLayouts();
  std::string error;
  zip_ = ZipArchive::OpenFile(path, std::move(password), &error);
  if (zip_) {
    last_error_.clear();
    return true;
  }
  last_error_ = "skin archive " + path.string() + ": " +
                (error.empty() ? std::string("no zip archive") : error);
  platform::LogPrint("%s\n", last_error_);
  return false;
}

std::optional<std::vector<std::uint8_t>> CResourceManager::ReadFile(std::string_view name) const {
  // Normalised first, so that the name check judges the same string that is later looked up.
  const std::string relative = NormalizeResourceName(name);
  if (!IsSafeMemberName(relative)) return std::nullopt;
  // The two archive kinds share one path through zip_; any other kind reads from the folder. With
  // an archive kind and no open archive, nothing is found, and the folder is not tried instead.
  if (kind_ == kResourceZip || kind_ == kResourceZipMemory) {
    if (!zip_) return std::nullopt;
    const auto index = zip_->Find(relative);
    if (!index) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // Archive members are held to the same size limit as files from a folder.
    if (zip_->Read(*index, bytes, kMaxSkinFileBytes) != ZipResult::kOk) return std::nullopt;
    return bytes;
  }
  const std::filesystem::path base =
      path_.empty() ? std::filesystem::path(".") : std::filesystem::path(path_);
  std::filesystem::path file = base / relative;
  std::error_code ec;
  // The exact name is tried first, so the directory scans are paid for only when it is missing.
  if (!std::filesystem::exists(file, ec)) {
    auto resolved = ResolveIgnoringCase(base, relative);
    if (!resolved) return std::nullopt;
    file = std::move(*resolved);
  }
  return ReadDiskFile(file);
}

// Adds the list's entries to those already held: a repeated kind and id takes the newer path, and
// other entries stay until Release. The document is parsed completely before the first entry is
// stored, so a failed load leaves resources_ unchanged.
bool CResourceManager::LoadResource(std::string_view name) {
  DropParsedLayouts();
  const auto fail = [&](std::string_view why) {
    last_error_ = "resource list " + std::string(name) + ": " + std::string(why);
    platform::LogPrint("%s\n", last_error_);
    return false;
  };
  const auto bytes = ReadFile(name);
  if (!bytes) return fail("missing from the skin");
  tinyxml2::XMLDocument doc;
  if (doc.Parse(reinterpret_cast<const char*>(bytes->data()), bytes->size()) !=
      tinyxml2::XML_SUCCESS) {
    return fail(doc.ErrorStr() ? doc.ErrorStr() : "not XML");
  }
  const auto* root = doc.RootElement();
  if (!root) return fail("no root element");
  for (const auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* id = e->Attribute("id");
    const char* path = e->Attribute("path");
    // "value" serves as a fallback for an entry without "path".
    if (!path) path = e->Attribute("value");
    if (!id || !path) continue;
    // Kind and id are lowered here, and the getters lower the id they are given, so `<Image
    // id="Logo">` is found by GetImagePath("LOGO"). The path keeps its letter case.
    resources_[ToLowerAscii(e->Name())][ToLowerAscii(id)] = path;
  }
  return true;
}

std::string CResourceManager::GetXmlPath(std::string_view id) const {
  auto kind = resources_.find("xml");
  if (kind == resources_.end()) return {};
  auto it = kind->second.find(ToLowerAscii(id));
  return it == kind->second.end() ? std::string() : it->second;
}

std::string CResourceManager::GetImagePath(std::string_view id) const {
  auto kind = resources_.find("image");
  if (kind == resources_.end()) return {};
  auto it = kind->second.find(ToLowerAscii(id));
  return it == kind->second.end() ? std::string() : it->second;
}

std::optional<std::string> CResourceManager::LoadLayoutText(std::string_view skin) const {
  // Leading white space does not stop text from counting as inline layout; it is returned whole,
  // white space included. Anything else is tried as a resource-list id, then as a file name.
  const auto first = skin.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && skin[first] == '<') return std::string(skin);
  std::string path = GetXmlPath(skin);
  if (path.empty()) path = std::string(skin);
  auto bytes = ReadFile(path);
  if (!bytes) return std::nullopt;
  return std::string(AsText(*bytes));
}

void CResourceManager::DropParsedLayouts() {
  // Layouts parsed from the resources they replace.
  ParsedLayouts::Clear();
}

void CResourceManager::ResetLanguage() {
  std::lock_guard lock(language_mutex_);
  // Clearing the names is what frees the slots, since StoreLanguage takes an empty name for a free
  // one.
  for (auto& slot : slots_) slot = Slot{};
  current_ = 0;
}

int CResourceManager::LoadLanguage(std::string_view file, std::string_view name) {
  // An empty name marks a free slot, so no language may be stored under one.
  if (name.empty()) return 0;
  const auto bytes = ReadFile(file);
  if (!bytes) return 0;
  // `bytes` stays alive during this call, as the view from AsText needs. Reading and parsing
  // happen before StoreLanguage takes the lock, so other threads asking for texts do not wait for
  // them.
  return LoadLanguageText(AsText(*bytes), name);
}

int CResourceManager::LoadLanguageText(std::string_view xml, std::string_view name) {
  if (name.empty()) return 0;
  auto texts = ParseLanguageTexts(xml);
  if (!texts) return 0;
  return StoreLanguage(std::move(*texts), name);
}

int CResourceManager::StoreLanguage(Texts texts, std::string_view name) {
  std::lock_guard lock(language_mutex_);
  // All slots are searched by name before a free one is taken, so reloading a language replaces
  // its texts as a whole instead of filling a second slot. A fifth distinct name returns 0 and
  // leaves slots and current language unchanged.
  int slot = -1;
  for (int i = 0; i < kLanguageSlots; ++i) {
    if (EqualsIgnoreCase(slots_[static_cast<std::size_t>(i)].name, name)) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    for (int i = 0; i < kLanguageSlots; ++i) {
      if (slots_[static_cast<std::size_t>(i)].name.empty()) {
        slot = i;
        break;
      }
    }
  }
  if (slot < 0) return 0;
  auto& s = slots_[static_cast<std::size_t>(slot)];
  s.name = std::string(name);
  s.texts = std::move(texts);
  current_ = slot;
  return 1;
}

bool CResourceManager::SelectLanguage(std::string_view name) {
  std::lock_guard lock(language_mutex_);
  for (int i = 0; i < kLanguageSlots; ++i) {
    const auto& slot = slots_[static_cast<std::size_t>(i)];
    // Without the check for an empty name, selecting "" would match a free slot and make it
    // current.
    if (!slot.name.empty() && EqualsIgnoreCase(slot.name, name)) {
      current_ = i;
      return true;
    }
  }
  return false;
}

// Returns a copy, because the slot may change as soon as the lock is released.
std::string CResourceManager::GetCurrentLanguage() const {
  std::lock_guard lock(language_mutex_);
  return slots_[static_cast<std::size_t>(current_)].name;
}

std::string CResourceManager::GetText(std::string_view key, std::string_view control_type) const {
  const std::string_view id = StripKey(key);
  // Asked before the lock is taken: the mutex is not recursive, so a query that calls back into
  // the language methods would otherwise deadlock. The interface is not owned and must stay valid
  // until it is replaced or Release is called.
  if (query_) {
    if (auto text = query_->QueryControlText(id, control_type)) return *text;
  }
  std::lock_guard lock(language_mutex_);
  const auto& texts = slots_[static_cast<std::size_t>(current_)].texts;
  // Keys are matched exactly, letter case included, unlike language names.
  auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

namespace {

// The kit's line-break marker: a brace, a backslash, n and a brace.
constexpr std::string_view kLineBreakMarker = "{\\n}";

void ReplaceLineBreakMarkers(std::string& text) {
  // Each marker shrinks to one character at `at`, so the search resumes just after the inserted
  // line break.
  for (std::size_t at = text.find(kLineBreakMarker); at != std::string::npos;
       at = text.find(kLineBreakMarker, at + 1)) {
    text.replace(at, kLineBreakMarker.size(), "\n");
  }
}

}  // namespace

std::string CResourceManager::ResolveText(std::string_view text,
                                          std::string_view control_type) const {
  // Text with neither a key nor a marker is returned at once.
  if (text.find("${") == std::string_view::npos &&
      text.find(kLineBreakMarker) == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  std::size_t pos = 0;
  // Copies the plain text before each key, then the key's text. For "Hi ${a}!" the key opens at 3
  // and closes at 6, so "Hi " and the text of "a" are appended and pos becomes 7, leaving "!" for
  // the end. Inserted texts are not searched for further keys, so a text naming itself cannot
  // loop.
  while (pos < text.size()) {
    const auto open = text.find("${", pos);
    if (open == std::string_view::npos) break;
    const auto close = text.find('}', open + 2);
    // An unclosed "${" ends the loop and is kept literally with the rest of the text.
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    out += GetText(text.substr(open, close - open + 1), control_type);
    pos = close + 1;
  }
  out.append(text.substr(pos));
  // After the keys, so a language text may hold the marker too.
  ReplaceLineBreakMarkers(out);
  return out;
}

void CResourceManager::Release() {
  DropParsedLayouts();
  zip_.reset();
  path_.clear();
  kind_ = kResourceFile;
  resources_.clear();
  // Takes language_mutex_ itself, so Release must not hold it here.
  ResetLanguage();
  query_ = nullptr;
}

}  // namespace velmox::kit
