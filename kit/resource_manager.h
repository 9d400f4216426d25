// The process-wide resource manager: where skin files come from (a folder or
// a zip archive, in memory or on disk), the skin's resource list that maps
// ids such as "XML_MSG" to layout files, and the language texts (four named
// slots, one current) that "${key}" texts resolve against.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/image.h"
#include "kit/notify.h"
#include "kit/zip_archive.h"

namespace velmox::kit {

class CResourceManager {
 public:
  // Where skin files are read from.
  enum ResourceKind : int {
    kResourceFile = 1,       // plain files under the resource path
    kResourceZip = 2,        // a zip file on disk
    kResourceRes = 3,        // plain files (a resource, read as files here)
    kResourceZipMemory = 4,  // a zip archive held in memory
  };

  static constexpr int kLanguageSlots = 4;
  // The largest skin file read from a folder: the largest image the decoder
  // takes, stored uncompressed at 32 bits a pixel, with room for its headers.
  static constexpr std::size_t kMaxSkinFileBytes =
      static_cast<std::size_t>(kMaxImagePixels) * 4 + (1u << 20);

  static CResourceManager& GetInstance();

  // --- The skin source (UI thread) ---
  void SetResourceKind(int kind);
  int GetResourceKind() const { return kind_; }
  // The folder of plain skin files (kinds 1 and 3); "\" or "/" separators.
  void SetResourcePath(std::string_view path);
  const std::string& GetResourcePath() const { return path_; }
  // Opens an in-memory zip (kind 4) with its password; false when the bytes
  // are no archive (the previous archive is dropped either way; the reason
  // is logged and kept in GetLastError).
  bool SetResourceZip(std::span<const std::uint8_t> bytes, std::string password);
  // The same for an archive built into the program: its bytes are read in
  // place, never copied, so they must stay for the process's life.
  bool SetEmbeddedResourceZip(std::span<const std::uint8_t> bytes, std::string password);
  // Opens a zip file on disk (kind 2); failures as SetResourceZip.
  bool SetResourceZipFile(const std::filesystem::path& path, std::string password);
  // The open skin archive (kinds 2 and 4), or nullptr.
  ZipArchive* GetResourceZip() const { return zip_.get(); }
  // The bytes of skin file `name` (separators "\" or "/", letter case
  // ignored in archives); nullopt when missing or when the name would leave
  // the skin folder. From a folder only a regular file of 1 to
  // kMaxSkinFileBytes bytes is read.
  std::optional<std::vector<std::uint8_t>> ReadFile(std::string_view name) const;

  // --- The resource list ---
  // Reads the list (e.g. "xml\\res.xml"): a root element whose children
  // carry "id" and "path" attributes; the child's element name is the kind
  // ("Xml" layouts, "Image" images). False when it cannot be read (the
  // reason is logged and kept in GetLastError).
  bool LoadResource(std::string_view name);
  // Why the last failed SetResourceZip, SetResourceZipFile or LoadResource
  // failed; empty after a success of the first two.
  const std::string& GetLastError() const { return last_error_; }
  // The layout path for `id` (letter case ignored); empty when unknown.
  std::string GetXmlPath(std::string_view id) const;
  std::string GetImagePath(std::string_view id) const;
  // Layout text for a window's skin: a resource-list id, a file name, or
  // inline layout text (starting with "<"). nullopt when not found.
  std::optional<std::string> LoadLayoutText(std::string_view skin) const;

  // --- Languages ---
  // Empties all four slots and makes the first current.
  void ResetLanguage();
  // Reads a language file (through ReadFile) into the slot named `name`
  // (letter case ignored) or the next free one and makes it current.
  // Returns 1 on success, 0 when the file cannot be read or parsed or all
  // four slots hold other names.
  int LoadLanguage(std::string_view file, std::string_view name);
  // Loads language texts from XML text (for tests and embedded texts).
  int LoadLanguageText(std::string_view xml, std::string_view name);
  // Makes the slot named `name` current; an unknown name changes nothing.
  bool SelectLanguage(std::string_view name);
  std::string GetCurrentLanguage() const;
  // The text of a key ("${key}" or "key") in the current language; the
  // text-query interface is asked first. Empty when there is none.
  std::string GetText(std::string_view key, std::string_view control_type = {}) const;
  // `text` with every "${key}" replaced by its text and every line-break
  // marker "{\n}" (in `text` or in a key's text) by a line break.
  std::string ResolveText(std::string_view text, std::string_view control_type = {}) const;
  void SetTextQueryInterface(IQueryControlText* query) { query_ = query; }

  // Drops everything: skin source, resource list, languages.
  void Release();

 private:
  using Texts = std::map<std::string, std::string, std::less<>>;
  // Keeps the archive just opened, or records and logs why there is none.
  bool TookResourceZip(const std::string& error);
  // Stores parsed texts in the slot named `name` (or the next free one).
  int StoreLanguage(Texts texts, std::string_view name);
  // Forgets the layouts parsed from the skin source: it changed.
  void DropParsedLayouts();
  CResourceManager() = default;
  struct Slot {
    std::string name;
    Texts texts;
  };
  int kind_ = kResourceFile;
  std::string path_;
  std::unique_ptr<ZipArchive> zip_;
  std::string last_error_;
  // kind (lower case) -> id (lower case) -> path
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> resources_;
  mutable std::mutex language_mutex_;
  std::array<Slot, kLanguageSlots> slots_;
  int current_ = 0;
  IQueryControlText* query_ = nullptr;
};

}  // namespace velmox::kit
