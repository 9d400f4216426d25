// Extracting selected members of a zip archive (see archive_members.h).
#include "kit/archive_members.h"

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace velmox::kit {
namespace {

namespace fs = std::filesystem;

// What one extraction wrote, removed again unless it is kept. For each
// member it keeps the target and the shallowest folder the member needed
// made, no more: the folders between are the target's own ancestors, so
// what is kept grows with the names, not with their square.
class WrittenFiles {
 public:
  explicit WrittenFiles(fs::path folder) : folder_(std::move(folder)) {}
  ~WrittenFiles() {
    if (kept_) return;
    std::error_code ec;
    // Latest first: a folder a member made holds only later members' files
    // (removed by then) and what something else put into it meanwhile,
    // which stays, and so does its folder.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
      if (it->written) fs::remove(it->target, ec);
      if (it->made_from.empty()) continue;
      for (fs::path at = it->target.parent_path();; at = at.parent_path()) {
        if (!fs::remove(at, ec) && ec && ec != std::errc::no_such_file_or_directory) break;
        if (at == it->made_from || !at.has_relative_path()) break;
      }
    }
  }
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;

  // Notes the folders `target` needs that do not exist yet, before it is
  // written. The target's name was checked (CheckMemberTarget): the walk
  // takes at most kMaxMemberFolders steps.
  void BeforeWriting(const fs::path& target) {
    Member member{target, {}, false};
    std::error_code ec;
    for (fs::path at = target.parent_path();
         at != folder_ && at.has_relative_path() && !fs::exists(fs::symlink_status(at, ec));
         at = at.parent_path()) {
      member.made_from = at;
    }
    members_.push_back(std::move(member));
  }
  // The target BeforeWriting last noted is written.
  void Written() { members_.back().written = true; }
  void Keep() { kept_ = true; }

 private:
  struct Member {
    fs::path target;
    fs::path made_from;  // the shallowest folder it needed made, or empty
    bool written = false;
  };
  fs::path folder_;
  std::vector<Member> members_;
  bool kept_ = false;
};

// The longest part of a member's name a reason shows: a name may be 64 KiB
// long (a package thousands of folders deep), and the reason is logged and
// told; its start and end say which member it is.
constexpr std::size_t kShownNameBytes = 160;

// The reason member `name` refuses the package.
std::string MemberReason(std::string_view name, std::string_view what) {
  std::string reason = platform::MiddleShortened(name, kShownNameBytes);
  reason.append(": ").append(what);
  return reason;
}

// Where member `name` goes below the folder: its path, or its file name
// alone when `flatten`. Read off the text, so that a name of thousands of
// parts is refused before it is taken apart.
std::string_view MemberPath(std::string_view name, bool flatten) {
  if (!flatten) return name;
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// How a member's write failure `result` stopped the extraction.
platform::WriteFailure WriteFailureOf(ZipResult result) {
  switch (result) {
    case ZipResult::kNoSpace:
      return platform::WriteFailure::kNoSpace;
    case ZipResult::kNoFileRoom:
      return platform::WriteFailure::kNoFiles;
    default:
      return platform::WriteFailure::kOther;
  }
}

}  // namespace

bool ExtractArchiveMembers(const fs::path& archive, const std::string& password,
                           const fs::path& folder,
                           const std::function<bool(const std::string&)>& wanted, bool flatten,
                           std::string& why, platform::ExtractionReport* report) {
  why.clear();
  if (report) *report = platform::ExtractionReport{};
  const auto zip = ZipArchive::OpenFile(archive, password, &why);
  if (zip == nullptr) return false;
  const auto refuse = [&why](std::string reason) {
    why = std::move(reason);
    return false;
  };
  std::vector<std::size_t> chosen;
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < zip->Count(); ++i) {
    const ZipArchive::Entry& entry = zip->Entries()[i];
    // A name that would leave the folder makes the package hostile, wanted
    // or not: nothing of it is taken.
    if (!IsSafeMemberName(entry.name)) {
      return refuse(MemberReason(entry.name, ZipResultText(ZipResult::kUnsafeName)));
    }
    if (entry.is_folder || !wanted(entry.name)) continue;
    // A name that cannot be written here (too deep, too long) refuses the
    // package before anything of it is written.
    if (const ZipResult fits = CheckMemberTarget(folder, MemberPath(entry.name, flatten));
        fits != ZipResult::kOk) {
      return refuse(MemberReason(entry.name, ZipResultText(fits)));
    }
    chosen.push_back(i);
    if (chosen.size() > kMaxExtractedMembers) {
      return refuse("it holds more than " + std::to_string(kMaxExtractedMembers) +
                    " files, more than a firmware package can");
    }
    // Compared before it is added: a zip64 size near 2^64 would wrap the sum.
    if (entry.size > kMaxExtractedBytes - declared) {
      return refuse("its files hold more than " + std::to_string(kMaxExtractedBytes >> 20) +
                    " MiB, more than a firmware package can");
    }
    declared += entry.size;
  }
  if (report) report->declared = declared;
  if (const ZipResult apart = zip->CheckDataApart(chosen); apart != ZipResult::kOk) {
    return refuse(ZipResultText(apart));
  }
  if (folder.empty()) return true;  // counted only
  WrittenFiles written(folder);
  for (const std::size_t i : chosen) {
    const ZipArchive::Entry& entry = zip->Entries()[i];
    const fs::path target = folder / fs::path(MemberPath(entry.name, flatten));
    written.BeforeWriting(target);
    // A member is a firmware file or a package of them: no larger than the
    // archive a package may be.
    const ZipResult r = zip->Extract(i, target, ZipArchive::kMaxPackageSize);
    if (r == ZipResult::kNoSpace || r == ZipResult::kNoFileRoom || r == ZipResult::kWriteFailed) {
      if (report) report->write_failure = WriteFailureOf(r);
      return refuse(MemberReason(entry.name, std::string(ZipResultText(r)) + "; its files need " +
                                                 std::to_string(declared) + " bytes"));
    }
    if (r != ZipResult::kOk) return refuse(MemberReason(entry.name, ZipResultText(r)));
    written.Written();
  }
  written.Keep();
  return true;
}

}  // namespace velmox::kit
