// Skin package loading.
#include "ui/skin_package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/embedded_resource.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "kit/zip_archive.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"

namespace velmox::ui {

namespace fs = std::filesystem;
using kit::CResourceManager;
using platform::LogPrint;

namespace {

// Gets a model's skin into the kit's resource manager. Set-up first tries a merged skin: a base
// archive and then a delta archive are unpacked into a private per-model folder, a delete manifest
// prunes it, and the manager is pointed at the result. Otherwise one built-in archive is handed to
// the manager from memory. A separate path merges plain debug folders the same way, base first.
// The work root can be overridden under a mutex, and a stored hash identifies the single archive
// in use.
std::mutex g_root_mutex;
std::optional<fs::path> g_root_override;
std::uint64_t g_archive_hash = 0;

// FNV-1a: each byte is mixed in before the multiply, and that order distinguishes it from plain
// FNV-1. Empty input returns the starting value, not 0.
std::uint64_t Fnv1a64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Stops at the first null or at `capacity`, so an array filled to its last unit without a
// terminator is still read within bounds.
std::string Field(const char16_t* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n] != u'\0') ++n;
  return platform::Utf16ToUtf8(std::u16string_view(text, n));
}

// Takes the capacity from the array type, so a caller cannot pass a size that disagrees with the
// field.
template <std::size_t N>
std::string Field(const char16_t (&text)[N]) {
  return Field(text, N);
}

// Creates `folder` (mode 0700) when missing and checks that it is a real
// folder owned by this user, then makes its mode 0700.
bool MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  // An existing path is accepted here; the checks below decide whether it is usable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a symbolic link at this path fails the folder test even when
  // it points to a folder.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // The umask can narrow the mode given to mkdir, and an older folder may have a wider one, so the
  // mode is set again.
  return ::chmod(folder.c_str(), 0700) == 0;
}

// Only absolute values count. With XDG_CACHE_HOME "cache" and HOME "/home/u" the first is passed
// over and the result is "/home/u/.cache/velmoxtune".
std::optional<fs::path> DefaultWorkRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return fs::path(cache) / "velmoxtune";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return fs::path(home) / ".cache" / "velmoxtune";
  return std::nullopt;
}

// A backslash is an ordinary file name character on this platform, so "xml\res.xml" must become
// "xml/res.xml" to name a file inside a folder.
std::string ToDiskName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// A path that does not exist is not a link, so the answer is false.
bool IsLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// True when a part of `relative` below `folder` (all but the last) is a
// symbolic link, so acting on the path would reach outside the folder.
bool ReachesThroughLink(const fs::path& folder, const fs::path& relative) {
  fs::path current = folder;
  auto it = relative.begin();
  for (auto next = it; it != relative.end(); it = next) {
    ++next;
    // For "a/b/c" this tests "a" and "a/b" and stops before "c": the callers remove the last part
    // itself rather than going through it.
    if (next == relative.end()) break;
    current /= *it;
    if (IsLink(current)) return true;
  }
  return false;
}

// Also strips the carriage return that a CRLF line keeps after being split at the newline. Blank
// text gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::vector<std::uint8_t>> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// Each call creates or rechecks the folder, so a root that became unusable since the last call is
// noticed. The lock covers the check as well as the read of the override.
std::optional<fs::path> SkinWorkRoot() {
  std::lock_guard lock(g_root_mutex);
  const std::optional<fs::path> root = g_root_override ? g_root_override : DefaultWorkRoot();
  if (!root || !MakePrivateFolder(*root)) {
    LogPrint("skin work folder unusable: %s\n", root ? root->string() : std::string("(no home)"));
    return std::nullopt;
  }
  return root;
}

// The replaced override is kept for the destructor. Nested scopes must end in reverse order, or an
// outer root would be put back too early.
ScopedSkinWorkRoot::ScopedSkinWorkRoot(fs::path root) {
  std::lock_guard lock(g_root_mutex);
  previous_ = std::exchange(g_root_override, std::move(root));
}

ScopedSkinWorkRoot::~ScopedSkinWorkRoot() {
  std::lock_guard lock(g_root_mutex);
  g_root_override = std::move(previous_);
}

std::optional<fs::path> MergedSkinFolder(int sw_model_id) {
  auto root = SkinWorkRoot();
  if (!root) return std::nullopt;
  return *root / ("velmox_skin_" + std::to_string(sw_model_id));
}

// The prefix differs from the merged folder's, so emptying one for a model leaves the other alone.
std::optional<fs::path> DebugSkinFolder(int sw_model_id) {
  auto root = SkinWorkRoot();
  if (!root) return std::nullopt;
  return *root / ("velmox_debug_skin_" + std::to_string(sw_model_id));
}

// RemoveTree's result tests true on failure, hence the negation: true here means the folder was
// removed.
bool RemoveDirectoryRecursive(const fs::path& folder) {
  return !platform::RemoveTree(folder);
}

bool PrepareEmptyDirectory(const fs::path& folder) {
  std::error_code ec;
  // The link itself is examined, so a dangling link also counts as existing and is removed before
  // the folder is made.
  if (fs::exists(fs::symlink_status(folder, ec)) && !RemoveDirectoryRecursive(folder)) {
    LogPrint("RemoveDirectoryRecursive failed: %s\n", folder.string());
    return false;
  }
  if (!MakePrivateFolder(folder)) {
    LogPrint("SHCreateDirectoryExW failed(%d): %s\n", errno, folder.string());
    return false;
  }
  return true;
}

bool EnsureParentDirectoryExists(const fs::path& file) {
  const fs::path parent = file.parent_path();
  // A bare file name has no parent to create.
  if (parent.empty()) return true;
  std::error_code ec;
  fs::create_directories(parent, ec);
  // Creation errors are ignored above because this test settles the result, including when the
  // folder was already there.
  return fs::is_directory(parent, ec);
}

// Unpacks over whatever `folder` holds, which lets a delta archive replace files of the base. A
// failure while writing leaves the members already extracted in place, so callers begin with an
// emptied folder.
bool ExtractZipResource(std::string_view name, const fs::path& folder, std::string_view password) {
  if (name.empty()) return false;
  const auto resource = kit::FindResource(name, "ZIPRES");
  if (!resource) {
    LogPrint("FindResource failed: %s\n", name);
    return false;
  }
  if (resource->empty()) {
    LogPrint("Invalid zip resource: %s\n", name);
    return false;
  }
  std::string error;
  auto zip = kit::ZipArchive::OpenInPlace(*resource, std::string(password), &error);
  if (!zip) {
    LogPrint("OpenZip failed: %s (%s)\n", name, error);
    return false;
  }
  // All names are checked before the first write, so one refused member leaves the folder
  // untouched.
  for (const auto& entry : zip->Entries()) {
    if (!entry.is_folder && !kit::IsSafeMemberName(entry.name)) {
      LogPrint("UnzipItem refused unsafe member: %s -> %s\n", name, entry.name);
      return false;
    }
  }
  for (std::size_t i = 0; i < zip->Count(); ++i) {
    const auto& entry = zip->Entries()[i];
    if (entry.is_folder) continue;
    // A leading slash would make the path absolute, and joining it would then discard `folder`.
    std::string member = ToDiskName(entry.name);
    while (!member.empty() && member.front() == '/') member.erase(0, 1);
    const fs::path target = folder / member;
    // Repeated for each member, since the folder's contents change as extraction goes on.
    if (ReachesThroughLink(folder, fs::path(member))) {
      LogPrint("UnzipItem failed: %s -> %s\n", name, target.string());
      return false;
    }
    if (!EnsureParentDirectoryExists(target)) {
      LogPrint("EnsureParentDirectoryExists failed: %s\n", target.string());
      return false;
    }
    std::error_code ec;
    // Clears an earlier file or link of this name, so the new content is not written through an
    // old link.
    fs::remove(target, ec);
    if (zip->Extract(i, target) != kit::ZipResult::kOk) {
      LogPrint("UnzipItem failed: %s -> %s\n", name, target.string());
      return false;
    }
  }
  return true;
}

// Rejects any "..", even inside a name: "fw\a..b" is refused along with "..\a". The colon test
// excludes drive prefixes.
bool IsSafeManifestEntry(std::string_view entry) {
  if (entry.empty()) return false;
  if (entry.find(':') != std::string_view::npos) return false;
  if (entry.find("..") != std::string_view::npos) return false;
  return entry.front() != '\\' && entry.front() != '/';
}

// A missing manifest means nothing to delete and counts as success. Only a manifest that is a link
// or cannot be read fails; unusable lines are skipped one by one.
bool ApplyDeleteManifest(const fs::path& folder) {
  const fs::path manifest = folder / kDeleteManifest;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(manifest, ec))) return true;
  if (IsLink(manifest)) {
    LogPrint("Open manifest failed: %s\n", manifest.string());
    return false;
  }
  const auto bytes = ReadWhole(manifest);
  if (!bytes) {
    LogPrint("Open manifest failed: %s\n", manifest.string());
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Left in place, the byte order mark would become part of the first entry and keep it from
  // matching a file.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; emptying the view then ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The program's narrow code page is UTF-8: invalid bytes become U+FFFD.
    const std::string converted = platform::Utf16ToUtf8(platform::Utf8ToUtf16(line));
    std::string entry(Trim(converted));
    if (entry.empty() || entry.front() == '#') continue;
    // Both separators take one form first, so "xml/a.xml" and "xml\a.xml" are treated alike.
    for (char& c : entry) {
      if (c == '/') c = '\\';
    }
    if (!IsSafeManifestEntry(entry)) continue;
    const fs::path relative(ToDiskName(entry));
    if (ReachesThroughLink(folder, relative)) continue;
    const fs::path target = folder / relative;
    // Entries naming nothing are passed over, so a manifest may list files that neither archive
    // supplied.
    if (fs::exists(fs::symlink_status(target, ec))) platform::RemoveTree(target);
  }
  return true;
}

// Only the first word of the file counts, and it must name an existing folder beside the skin. For
// "/skins/a/" holding "b" the result is "/skins/b".
std::optional<fs::path> ReadDebugSkinBase(const fs::path& skin_path) {
  const fs::path file = skin_path / kDebugSkinBase;
  const auto bytes = ReadWhole(file);
  if (!bytes || bytes->empty() || bytes->size() > 4096) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  const std::string_view word = text.substr(0, text.find_first_of(" \t\r\n"));
  // A sibling folder: a plain name, never a path.
  if (word == "." || word == ".." || word.find_first_of("/\\:") != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path trimmed = skin_path;
  // A path ending in a separator has no file name, and its parent would be the skin folder itself:
  // "/skins/a/" is cut to "/skins/a" first.
  while (!trimmed.empty() && !trimmed.has_filename() && trimmed.has_relative_path()) {
    trimmed = trimmed.parent_path();
  }
  if (!trimmed.has_parent_path()) return std::nullopt;
  const fs::path base = trimmed.parent_path() / std::string(word);
  std::error_code ec;
  if (!fs::is_directory(base, ec)) {
    LogPrint("TryPreMergeDebugSkin: base dir not found: %s\n", base.string());
    return std::nullopt;
  }
  return base;
}

void RecursiveCopyDir(const fs::path& source, const fs::path& destination, bool skip_fw) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(source, ec)) {
    const fs::path name = entry.path().filename();
    const auto status = entry.symlink_status(ec);
    // Links are not copied, so the destination holds only real files and folders.
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      // Applies at the top level only, because the recursion passes false: a deeper "fw" folder is
      // still copied.
      if (skip_fw && kit::EqualsIgnoreCase(name.string(), "fw")) continue;
      const fs::path target = destination / name;
      fs::create_directories(target, ec);
      if (ec) {
        LogPrint("RecursiveCopyDir: SHCreateDirectoryExW failed(%d): %s\n", ec.value(),
                 target.string());
        // One folder that cannot be made is left out and the rest of the copy goes on.
        continue;
      }
      RecursiveCopyDir(entry.path(), target, false);
    } else if (fs::is_regular_file(status)) {
      // Overwriting is what lets a second copy into the same destination win over the first.
      fs::copy_file(entry.path(), destination / name, fs::copy_options::overwrite_existing, ec);
    }
  }
}

std::optional<fs::path> TryPreMergeDebugSkin(const fs::path& skin_path, int sw_model_id) {
  const auto base = ReadDebugSkinBase(skin_path);
  if (!base) return std::nullopt;
  LogPrint("TryPreMergeDebugSkin: inheriting %s <- %s\n", skin_path.string(), base->string());
  const auto folder = DebugSkinFolder(sw_model_id);
  if (!folder || !PrepareEmptyDirectory(*folder)) {
    LogPrint("TryPreMergeDebugSkin: PrepareEmptyDirectory failed: %s\n",
             folder ? folder->string() : std::string());
    return std::nullopt;
  }
  // The base goes first so that the skin's own files replace it. The base's top-level "fw" is left
  // out, so any in the result comes from the skin itself.
  RecursiveCopyDir(*base, *folder, true);
  RecursiveCopyDir(skin_path, *folder, false);
  LogPrint("TryPreMergeDebugSkin: merged skin at %s\n", folder->string());
  return *folder;
}

// Returns false both when the model does not use this mode and when a step fails; the caller then
// goes on to the single archive.
bool LoadMergedSkin(const model::ModelConfig& model) {
  if (model.mSkinZipMode != model::kSkinZipModeBaseDelta) return false;
  const std::string base = Field(model.mSkinBaseZipIDR);
  const std::string delta = Field(model.mSkinDeltaZipIDR);
  if (base.empty() || delta.empty()) return false;
  // Emptied on each load, so files of an earlier skin cannot survive into this one.
  const auto folder = MergedSkinFolder(model.mSwModelID);
  if (!folder || !PrepareEmptyDirectory(*folder)) return false;
  if (!ExtractZipResource(base, *folder, kSkinArchivePassword)) return false;
  if (!ExtractZipResource(delta, *folder, kSkinArchivePassword)) return false;
  // Runs after both archives are unpacked, since it must remove base files the delta no longer
  // wants.
  if (!ApplyDeleteManifest(*folder)) {
    LogPrint("ApplyDeleteManifest failed: %s\n", folder->string());
    return false;
  }
  const fs::path list = *folder / ToDiskName(kSkinResourceList);
  std::error_code ec;
  // Checked before the manager is touched, so an incomplete merge does not redirect it.
  if (!fs::is_regular_file(list, ec)) {
    LogPrint("Merged skin missing xml\\res.xml: %s\n", list.string());
    return false;
  }
  auto& rm = CResourceManager::GetInstance();
  rm.SetResourceKind(CResourceManager::kResourceFile);
  rm.SetResourcePath(folder->string() + "/");
  if (!rm.LoadResource(kSkinResourceList)) return false;
  // A merged skin comes from two archives, so no single archive hash describes it.
  g_archive_hash = 0;
  LogPrint("Load merged skin success: %s + %s\n", base, delta);
  return true;
}

bool SetupSkinResource(const model::ModelConfig& model, std::string* error) {
  auto& rm = CResourceManager::GetInstance();
  const auto fail = [&](std::string why) {
    LogPrint("skin set-up failed: %s\n", why);
    // The text is logged before this line because the move empties it.
    if (error) *error = std::move(why);
    return false;
  };
  rm.SetResourceKind(CResourceManager::kResourceZipMemory);
  const std::string skin_path = Field(model.mSkinPath) + "\\";
  if (LoadMergedSkin(model)) return true;
  // A merged load that failed late may have left the manager on the file kind and the merged
  // folder, so the kind and path are set again.
  rm.SetResourceKind(CResourceManager::kResourceZipMemory);
  rm.SetResourcePath(skin_path);
  const std::string name = Field(model.mSkinZipIDR);
  LogPrint("skin zip dir: %s\r\n", name);
  const auto resource = kit::FindResource(name, "ZIPRES");
  LogPrint("hResource: %d\r\n", resource ? 1 : 0);
  // Cleared before the checks, so a failure here does not leave the previous skin's hash standing.
  g_archive_hash = 0;
  if (!resource) return fail("the skin archive " + name + " is not built into the program");
  if (resource->empty()) return fail("the skin archive " + name + " is empty");
  if (!rm.SetEmbeddedResourceZip(*resource, std::string(kSkinArchivePassword))) {
    return fail(rm.GetLastError());
  }
  // Computed over the whole archive as stored, once the manager has accepted it.
  g_archive_hash = Fnv1a64(*resource);
  if (!rm.LoadResource(kSkinResourceList)) return fail(rm.GetLastError());
  return true;
}

bool SetupSkinResource() {
  return SetupSkinResource(model::CurrentModel());
}

// Zero before any set-up, after a merged load, and when the single archive was absent, empty or
// refused.
std::uint64_t CurrentSkinArchiveHash() {
  return g_archive_hash;
}

void ReleaseResourceManager() {
  CResourceManager::GetInstance().Release();
}

}  // namespace velmox::ui
