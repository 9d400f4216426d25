// Skin data as a folder, the confinement of data names to their root, and the
// process-wide skin data.
#include "model/skin_data.h"

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

#include "model/model_config.h"
#include "platform/text.h"

namespace velmox::model {
namespace fs = std::filesystem;

namespace {

// True when every component of `inner` continues `outer` (both canonical).
bool IsWithin(const fs::path& outer, const fs::path& inner) {
  // Compares whole components rather than characters, so "/a/skin2" does not count as inside
  // "/a/skin".
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

// Not owned; null selects the model's skin folder in CurrentSkinData.
std::atomic<SkinData*> g_override{nullptr};

// The skin folder of the current model as plain files: the program's folder
// plus the model's skin path, worked out on every call so a model switch
// takes effect.
class ModelSkinFolder : public SkinData {
 public:
  std::optional<fs::path> ResolveSkinDataPath(std::string_view relative) const override {
    return ConfinedDataPath(GetSkinDataRoot(), relative);
  }
  bool EnsureOnDisk() override { return true; }
  bool ForceRefreshExtract() override { return true; }
  fs::path GetSkinDataRoot() const override {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    const ModelConfig& m = CurrentModel();
    // The size bound stops the scan even when the path fills the array without a terminator.
    std::size_t n = 0;
    while (n < std::size(m.mSkinPath) && m.mSkinPath[n] != u'\0') ++n;
    std::string skin = platform::Utf16ToUtf8(std::u16string_view(m.mSkinPath, n));
    for (char& c : skin) {
      if (c == '\\') c = '/';
    }
    // If the program's link cannot be read, the current directory takes the place of its folder.
    fs::path root = ((ec ? fs::current_path(ec) : program.parent_path()) / skin).lexically_normal();
    // A trailing separator leaves an empty file name; parent_path drops it, so "skins/a/" becomes
    // "skins/a".
    return root.has_filename() ? root : root.parent_path();
  }
  int ResourceType() const override { return kSkinResourcePlainFiles; }
};

}  // namespace

std::optional<fs::path> ConfinedDataPath(const fs::path& root, std::string_view relative) {
  if (root.empty() || relative.empty()) return std::nullopt;
  std::string name(relative);
  // A zero byte would end the name early in system calls, so the path opened would differ from the
  // one checked.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  const fs::path rel(name);
  // Joining a rooted name with operator/ would discard the root folder.
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  for (const fs::path& part : rel) {
    // Refused even where the result would stay inside, as in "a/../b".
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  const fs::path canonical_root = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  // weakly_canonical resolves links in the part that exists and accepts a missing tail, so a file
  // that is not there yet still gets a path.
  const fs::path joined = fs::weakly_canonical(canonical_root / rel, ec);
  if (ec || !IsWithin(canonical_root, joined)) return std::nullopt;
  // Returns the plain join, not the resolved form, so links within the root stay visible in the
  // path.
  return canonical_root / rel;
}

bool SkinData::SkinDataFileExists(std::string_view relative) const {
  const auto path = ResolveSkinDataPath(relative);
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

bool SkinData::ReadSkinDataFile(std::string_view relative, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!SkinDataFileExists(relative) && ResourceType() != kSkinResourcePlainFiles) {
    // The result is not checked, because resolving and opening below decide the outcome.
    EnsureOnDisk();
  }
  // Resolved only after the extraction, since the root may be empty before it.
  const auto path = ResolveSkinDataPath(relative);
  if (!path) return false;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  const auto size = fs::file_size(*path, ec);
  if (ec || size == 0) return false;
  // The extra byte is the closing zero: a 5-byte file gives a vector of 6.
  out.resize(static_cast<std::size_t>(size) + 1, 0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken counts as a failure, and no partial data is left
  // in `out`.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    out.clear();
    return false;
  }
  return true;
}

FolderSkinData::FolderSkinData(fs::path root) : root_(std::move(root)) {}

std::optional<fs::path> FolderSkinData::ResolveSkinDataPath(std::string_view relative) const {
  return ConfinedDataPath(root_, relative);
}

SkinData& CurrentSkinData() {
  if (SkinData* skin = g_override.load(std::memory_order_acquire)) return *skin;
  static ModelSkinFolder fallback;
  return fallback;
}

ScopedSkinDataOverride::ScopedSkinDataOverride(SkinData& skin)
    : previous_(g_override.exchange(&skin, std::memory_order_acq_rel)) {}

// Restores the pointer seen at construction, so nested overrides must end in reverse order.
ScopedSkinDataOverride::~ScopedSkinDataOverride() {
  g_override.store(previous_, std::memory_order_release);
}

}  // namespace velmox::model
