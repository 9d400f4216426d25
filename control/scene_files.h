// Small pure pieces of the scene transfers and the autosave: the file name
// filters of the scene and whole-device dialogs, the autosave folder, file
// names and slot rotation, and the A2B fallback output types.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::control {

// One filter of a file dialog: a description and its pattern.
struct FileFilter {
  std::string description;
  std::string pattern;
};

// The dialog filters for the UI language index (1 Chinese, 2 Russian,
// 3 German, 4 Spanish, any other English): the file kind, then all files.
std::vector<FileFilter> SceneFileFilter(int language);
std::vector<FileFilter> WholeFileFilter(int language);

// ---- scene names -----------------------------------------------------------
// A scene name (at most 7 characters) as a file stores it: 16 bytes of
// UTF-16LE, zero-filled; and back (text up to the first zero).
std::array<std::uint8_t, 16> SceneNameToSlot(const std::u16string& name);
std::u16string SceneNameFromSlot(const std::array<std::uint8_t, 16>& slot);

// ---- autosave ------------------------------------------------------------------
inline constexpr int kAutoSaveSlots = 10;
inline constexpr char kAutoSaveFolder[] = "./autoSave/";
// What a slot label shows before its first save.
inline constexpr char kEmptyAutoSaveLabel[] = "--:--";

// The slot a save uses: slots past the last start again at 0.
inline int AutoSaveSlotToUse(int slot) {
  return slot < 0 || slot >= kAutoSaveSlots ? 0 : slot;
}
// `folder` + stem + ".spf".
std::filesystem::path AutoSaveFilePath(std::string_view folder, std::string_view stem);
// The file a slot label names: `folder` + label + ".spf" with every ':'
// removed from the whole path ("12:34" -> "./autoSave/1234.spf").
std::filesystem::path AutoSavePathForLabel(std::string_view folder, std::string_view label);

// ---- A2B -----------------------------------------------------------------------
// Output types of channels 0, 1, 2... used when a vehicle brings no valid
// scene file, by the model's output count (6, 8, 10, 12, 16 or 32; any other
// count gives type 0 for every channel).
std::vector<int> FallbackOutputTypes(int outputs);

}  // namespace velmox::control
