// Firmware image files of the unit: which format a file name names, the five
// layouts with their checks, and what the update windows show before a
// transfer (model, size and SHA-256 of the file).
//
// The formats carry only an additive checksum and a model byte, so nothing in
// a file proves where it came from: the window shows the summary and asks the
// user to confirm before anything is sent.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::device {

// Target of an upgrade (the link's `upg_device`).
enum class UpgradeTarget : std::uint8_t {
  kNone = 0,
  kFlash = 1,       // DSP flash
  kMcu = 2,         // main microcontroller
  kBootloader = 3,  // the microcontroller's bootloader
  kMcu2 = 4,        // second microcontroller (A2B module)
};

// What a file name says the file is; tested in this order.
enum class ImageKind {
  kBootloader,    // "BL_UPG.BIN"
  kFlash,         // "FLASH_UPG.BIN"
  kMcu,           // "MCU_UPG.BIN"
  kMcu2,          // "MCU2_UPG.BIN"
  kCombined,      // "UPG_FW.BIN": MCU part and DSP part; the DSP part is sent
  kDownloadTool,  // "DOWNLOAD.BAT": the vendor's download tool runs instead
  kUnknown,
};

// The kind named by the last path component, compared in upper case.
ImageKind RecogniseImageName(std::string_view path);
UpgradeTarget TargetOf(ImageKind kind);

// Parser results (also the upgrade start's results 1 and 2).
inline constexpr int kImageValid = 0;
inline constexpr int kImageOpenFailed = 1;
inline constexpr int kImageInvalid = 2;  // UPG_FILE_INVALID

// Limits of the layouts.
inline constexpr std::size_t kMcuImageHeader = 6;  // FW_PART, FW_MODEL_ID, 4 start bytes
inline constexpr std::size_t kMcuImageTail = 8;    // trailer and checksum
inline constexpr std::size_t kMaxSingleImage = 1048576;
inline constexpr std::size_t kMcu2HeaderSize = 32;
inline constexpr std::size_t kMaxCombinedImage = 2097152;
inline constexpr std::uint8_t kCombinedHeadMark = 0x73;

// A checked image: what the transfer sends and what the window shows.
struct FirmwareImage {
  ImageKind kind = ImageKind::kUnknown;
  UpgradeTarget target = UpgradeTarget::kNone;
  std::uint8_t fw_part = 0;
  std::optional<std::uint8_t> model_id;  // none for a second-MCU image
  // Payload of the start command: 4 start bytes, or the 32-byte header of a
  // second-MCU image.
  std::vector<std::uint8_t> start_payload;
  std::vector<std::uint8_t> payload;  // never empty in a checked image
  std::uint64_t file_size = 0;
  std::array<std::uint8_t, 32> sha256{};  // of the whole file
};

// What the user confirms before a transfer.
struct ImageSummary {
  std::string file_name;
  UpgradeTarget target = UpgradeTarget::kNone;
  std::optional<std::uint8_t> model_id;
  std::uint64_t file_size = 0;
  std::string sha256_hex;  // 64 lower-case hex digits
};

struct ImageCheck {
  bool check_model = true;          // the model's mCheckID
  std::uint8_t expected_model = 0;  // the model's mFwModelID
};

// Checks `bytes` as an image of `kind` (not kDownloadTool or kUnknown).
// kImageValid and `out` filled, or kImageInvalid with `why` set (a short
// reason for the log). `out` is left empty on a refusal.
int ParseImageBytes(std::span<const std::uint8_t> bytes, ImageKind kind, const ImageCheck& check,
                    FirmwareImage& out, std::string* why = nullptr);

// Reads and checks the file; the kind comes from its name. Only a regular
// file is read (a device node or a FIFO is never opened for reading).
// kImageOpenFailed when a single image cannot be read, kImageInvalid for an
// unknown name, a combined image that cannot be read, an oversized file or
// a failed check.
int ParseImageFile(const std::filesystem::path& path, const ImageCheck& check, FirmwareImage& out,
                   std::string* why = nullptr);

ImageSummary Summarise(const FirmwareImage& image, std::string file_name);

// SHA-256 (libsodium).
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);
std::string HexDigest(std::span<const std::uint8_t> digest);

}  // namespace velmox::device
