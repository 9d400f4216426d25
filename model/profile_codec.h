// ProfileCodec: the JSON writer and reader of scene files (".spf", one
// Profile) and whole-device files (".wpf", the current Profile, the ten scene
// Profiles and the ten scene names).
//
// Loads never damage what the caller has: a file is read into scratch
// records and only a file that read completely is committed. A load takes
// settings as the file stores them (the chart math copes with any value) and
// refuses only what would be unsafe to use: counts, indexes, array sizes,
// sources, link partners, output types and non-finite numbers. Saves write
// whatever a Profile holds (a value JSON cannot carry, NaN or infinity, is
// replaced and logged) to a temporary file in the target's folder that is
// flushed and renamed over the target, so a failed save keeps the old file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/messages.h"

struct cJSON;

namespace velmox::model {

class Profile;

// Scenes a device keeps (and a whole-device file holds).
inline constexpr int kSceneCount = 10;

// One scene name as the device stores it: 16 raw bytes (UTF-16LE text of at
// most 7 characters, not necessarily terminated).
using SceneNameSlot = std::array<std::uint8_t, 16>;

// Box texts of the codec.
inline constexpr char kTextLoadError[] = "${profile_load_error}";
inline constexpr char kTextCreateError[] = "${profile_create_error}";
inline constexpr char kTextSaveOk[] = "${profile_save_ok}";
inline constexpr char kTextModelMismatch[] = "${software_not_match}";
// A save refused because the chosen file is read-only, has other names
// (hard links) that replacing it would part from it, or is no file at all (a
// device, a pipe or a folder) that replacing would destroy.
inline constexpr char kTextSaveReadOnly[] = "${profile_save_read_only}";
inline constexpr char kTextSaveHardLinks[] = "${profile_save_hard_links}";
inline constexpr char kTextSaveNotRegular[] = "${profile_save_not_regular}";
// The boxes' titles: the kind of file they are about.
inline constexpr char kTitleSceneFile[] = "${scene_file}";
inline constexpr char kTitleWholeFile[] = "${whole_file}";

// Largest scene or whole-device file read (real ones hold a few hundred KB).
inline constexpr std::size_t kMaxProfileFileBytes = 4u << 20;

// The whole file as text, or nullopt when it cannot be opened, is not a
// regular file (checked without blocking, so a named pipe or a device node
// never hangs the caller), holds more than `limit` bytes or cannot be read
// whole. The reason of a refusal is logged.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::size_t limit = kMaxProfileFileBytes);

class ProfileCodec {
 public:
  // `owner`: the window the message boxes are centred on.
  explicit ProfileCodec(platform::HWND owner = {});

  // Writes one Profile as a scene file. With `showBoxes`, shows
  // "${profile_save_ok}" or "${profile_create_error}". False when the file
  // was not written (the old file is kept).
  bool SaveSceneProfile(const Profile& profile, const std::filesystem::path& path, bool showBoxes);

  // Reads a scene file into `profile`. True when the whole file was read and
  // committed; on false `profile` is unchanged and the failure box is shown
  // ("${software_not_match}" for another model even without `showBoxes`,
  // else "${profile_load_error}" with `showBoxes`).
  bool LoadSceneProfile(const std::filesystem::path& path, Profile& profile, bool showBoxes);

  // Writes a whole-device file; shows the result box unless `showBox` is
  // false (a worker's save: the box is the UI thread's to show, once the
  // busy prompt has closed, with SaveResultText).
  bool SaveMachineProfile(const Profile& current, std::span<const Profile, kSceneCount> scenes,
                          std::span<const SceneNameSlot, kSceneCount> names,
                          const std::filesystem::path& path, bool showBox = true);

  // The text of the box that tells how the last save ended: kTextSaveOk, or
  // why the file was not written; empty before a save has ended.
  const char* SaveResultText() const { return save_result_; }

  // Reads a whole-device file. True when the whole file was read; only then
  // are `current`, `scenes` and `names` replaced. Always shows a failure box.
  bool LoadMachineProfile(const std::filesystem::path& path, Profile& current,
                          std::span<Profile, kSceneCount> scenes,
                          std::span<SceneNameSlot, kSceneCount> names);

  // The members of a scene file's header ("model" to "mainVolumeMute") and
  // body ("channels" to "powerOffDelay"), added to `object` in file order.
  static void WriteHeader(cJSON* object, const Profile& profile);
  static void WriteProfileBody(cJSON* object, const Profile& profile);

  // Reads the header values, or the body, into `profile`; false at the first
  // missing, mistyped or out-of-range member (then `profile` may hold part of
  // the file: callers read into a scratch copy).
  static bool ReadMaster(const cJSON* object, Profile& profile);
  static bool ReadProfileBody(const cJSON* object, Profile& profile);

  // Checks what a loaded file must hold for the program to use it safely:
  // counts and array sizes, indexes (current channel, sources, link
  // partners, cross-source rows), output types and finite numbers. Other
  // settings are taken as stored. `header` also checks the source. False
  // and the offending member's name in `member` when one is unsafe.
  static bool CheckProfileForFile(const Profile& profile, bool header, std::string& member);

 private:
  // `title` names the kind of file the boxes are about.
  bool WriteProfileFile(const cJSON* tree, const std::filesystem::path& path, bool showBoxes,
                        const char* title, const char* okText, const char* failText);
  void ShowBox(const char* title, const char* text) const;

  platform::HWND owner_;
  const char* save_result_ = "";
};

}  // namespace velmox::model
