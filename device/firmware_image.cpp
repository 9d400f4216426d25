// Firmware image formats: name recognition and the checks of the five
// layouts. Every refusal returns kImageInvalid and leaves nothing allocated
// in the result.
#include "device/firmware_image.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "device/device_log.h"
#include "platform/regular_file.h"

namespace velmox::device {
namespace {

// The caller guarantees that i + 3 is inside `b`; nothing is checked here. Each byte is widened to
// u32 before its shift, so a top byte of 0x80 or more never lands in the sign bit of an int.
std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t i) {
  return std::uint32_t{b[i]} << 24 | std::uint32_t{b[i + 1]} << 16 | std::uint32_t{b[i + 2]} << 8 |
         b[i + 3];
}

// Same precondition as Be32, with the byte order reversed: 10 01 00 00 (hex) reads as 0x110.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t i) {
  return std::uint32_t{b[i + 3]} << 24 | std::uint32_t{b[i + 2]} << 16 |
         std::uint32_t{b[i + 1]} << 8 | b[i];
}

// The sum would wrap modulo 2^32, but a single image at the size limit reaches at most 1048576 *
// 255 = 267386880, so it does not wrap for the layouts checked here.
std::uint32_t Sum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return sum;
}

// Shared exit of the layout checks. Assigning a fresh FirmwareImage drops whatever was already
// filled in. With a null `why` the reason is discarded, which ParseCombined uses to keep one
// written earlier.
int Refuse(std::string* why, FirmwareImage& out, const char* reason) {
  if (why != nullptr) *why = reason;
  out = FirmwareImage{};
  return kImageInvalid;
}

// One image of the MCU layout (also a part of a combined image): FW_PART,
// FW_MODEL_ID, 4 start bytes, payload, 4 trailer bytes, u32 BE checksum of
// everything before it. `part` is the FW_PART it must carry (0: any).
int ParseMcuLayout(std::span<const std::uint8_t> bytes, std::uint8_t part, const ImageCheck& check,
                   FirmwareImage& out, std::string* why) {
  // 15 bytes at least: a one-byte payload. An empty payload would give the
  // transfer nothing to send and its progress nothing to divide by.
  if (bytes.size() < kMcuImageHeader + kMcuImageTail + 1) return Refuse(why, out, "too short");
  if (bytes.size() > kMaxSingleImage) return Refuse(why, out, "too large");
  const std::size_t n = bytes.size();
  // The size check above makes n at least 15, so n - 4 cannot underflow and bytes[0] and bytes[1]
  // exist for the log below. Both sums are logged before the checks, so a refused image leaves
  // them in the log too.
  const std::uint32_t stored = Be32(bytes, n - 4);
  const std::uint32_t sum = Sum(bytes.first(n - 4));
  DeviceLog("cal MCU encrypt_checksum=0x%x!\n", sum);
  DeviceLog("encrypt_checksum=0x%x!\n", stored);
  DeviceLog("mCheckID=%d, FW_PART=0x%x, FW_MODEL_ID=0x%x, pc_model_id=0x%x\n",
            static_cast<int>(check.check_model), bytes[0], bytes[1], check.expected_model);
  if (part != 0 && bytes[0] != part) return Refuse(why, out, "wrong FW_PART");
  if (sum != stored) return Refuse(why, out, "checksum mismatch");
  if (check.check_model && bytes[1] != check.expected_model) {
    return Refuse(why, out, "firmware model id does not match");
  }
  out.fw_part = bytes[0];
  out.model_id = bytes[1];
  // For the smallest image, 15 bytes: start bytes 2..5, payload byte 6, trailer 7..10, checksum
  // 11..14. The trailer is covered by the checksum but not kept.
  out.start_payload.assign(bytes.begin() + 2, bytes.begin() + 6);
  out.payload.assign(bytes.begin() + kMcuImageHeader, bytes.end() - kMcuImageTail);
  return kImageValid;
}

// A 32-byte header, then the payload: magic at 0, type at 3, payload size at 4 and checksum at 12,
// both u32 LE. Unlike the MCU layout, the checksum covers the payload alone, and there is no model
// byte, so no ImageCheck is taken.
int ParseMcu2(std::span<const std::uint8_t> bytes, FirmwareImage& out, std::string* why) {
  if (bytes.size() < kMcu2HeaderSize) return Refuse(why, out, "shorter than its header");
  const std::size_t payload = bytes.size() - kMcu2HeaderSize;
  // Equivalent to limiting the whole file to kMaxSingleImage, since the header has already been
  // subtracted.
  if (payload > kMaxSingleImage - kMcu2HeaderSize) return Refuse(why, out, "too large");
  if (!std::equal(bytes.begin(), bytes.begin() + 3, "TRD")) {
    return Refuse(why, out, "invalid magic");
  }
  if (bytes[3] != 1) return Refuse(why, out, "invalid type");
  if (Le32(bytes, 4) != payload) return Refuse(why, out, "size mismatch");
  if (Le32(bytes, 12) != Sum(bytes.subspan(kMcu2HeaderSize))) {
    return Refuse(why, out, "checksum mismatch");
  }
  // A header with size 0 and checksum 0 passes both comparisons above, so a file without payload
  // has to be refused separately.
  if (payload == 0) return Refuse(why, out, "empty payload");
  DeviceLog("MCU2 fw header valid: type=0x%x, size=%ld, checksum=0x%x\n", bytes[3],
            static_cast<long>(payload), Le32(bytes, 12));
  out.fw_part = 0;
  out.model_id.reset();
  // The header is kept whole, including the bytes not checked here, because it becomes the payload
  // of the start command.
  out.start_payload.assign(bytes.begin(), bytes.begin() + kMcu2HeaderSize);
  out.payload.assign(bytes.begin() + kMcu2HeaderSize, bytes.end());
  return kImageValid;
}

// Head (2 bytes, one of them 0x73), N, N part sizes (u32 BE), then the MCU
// part and the DSP part. Only the DSP part is kept: the transfer sends it.
int ParseCombined(std::span<const std::uint8_t> bytes, const ImageCheck& check, FirmwareImage& out,
                  std::string* why) {
  if (bytes.size() > kMaxCombinedImage) return Refuse(why, out, "too large");
  if (bytes.size() < 3) return Refuse(why, out, "too short");
  DeviceLog("head is 0x%x, 0x%x\n", bytes[0], bytes[1]);
  // The mark may stand in either of the first two bytes; the head is refused only when both differ
  // from it.
  if (bytes[0] != kCombinedHeadMark && bytes[1] != kCombinedHeadMark) {
    DeviceLog("upg FW not match!\n");
    return Refuse(why, out, "head mark missing");
  }
  const std::size_t count = bytes[2];
  DeviceLog("totalFW=%d\n", static_cast<int>(count));
  if (count < 2 || count > 5) return Refuse(why, out, "part count outside 2..5");
  // End of the size table, where the MCU part starts: 3 + 4 * 2 = 11 for two parts, 23 for five.
  const std::size_t table_end = 3 + 4 * count;
  if (bytes.size() < table_end) return Refuse(why, out, "part table truncated");
  // A count of at least 2 guarantees that both entries, bytes 3..10, are inside the table. They
  // are held in 64 bits so that the sum below cannot wrap, even with two sizes of 0xFFFFFFFF.
  const std::uint64_t mcu_size = Be32(bytes, 3);
  const std::uint64_t dsp_size = Be32(bytes, 7);
  DeviceLog("FWSize[0]=0x%x\n", static_cast<unsigned>(mcu_size));
  DeviceLog("FWSize[1]=0x%x\n", static_cast<unsigned>(dsp_size));
  if (table_end + mcu_size + dsp_size > bytes.size()) {
    return Refuse(why, out, "parts run past the end of the file");
  }
  // The MCU part must pass its checks, model included, but its contents go to a local and are
  // dropped.
  FirmwareImage mcu;
  if (ParseMcuLayout(bytes.subspan(table_end, mcu_size), 1, check, mcu, why) != kImageValid) {
    DeviceLog("MCU checksum error!\n");
    // The inner parser has already written the reason, so null is passed to leave it in place
    // while `out` is cleared.
    return Refuse(nullptr, out, "");
  }
  if (ParseMcuLayout(bytes.subspan(table_end + mcu_size, dsp_size), 2, check, out, why) !=
      kImageValid) {
    DeviceLog("DSP checksum error!\n");
    return Refuse(nullptr, out, "");
  }
  return kImageValid;
}

}  // namespace

ImageKind RecogniseImageName(std::string_view path) {
  // Both separators are accepted. A path ending in one leaves an empty name, which matches
  // nothing.
  const std::size_t slash = path.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Entry {
    std::string_view text;
    ImageKind kind;
  };
  static constexpr Entry kNames[] = {
      {"BL_UPG.BIN", ImageKind::kBootloader}, {"FLASH_UPG.BIN", ImageKind::kFlash},
      {"MCU_UPG.BIN", ImageKind::kMcu},       {"MCU2_UPG.BIN", ImageKind::kMcu2},
      {"UPG_FW.BIN", ImageKind::kCombined},   {"DOWNLOAD.BAT", ImageKind::kDownloadTool},
  };
  for (const Entry& e : kNames) {
    // A substring match, not equality: "v3_mcu_upg.bin" is also kMcu. "MCU2_UPG.BIN" does not
    // contain "MCU_UPG.BIN", so the two stay distinct; if a name holds several entries, the first
    // in the table wins.
    if (name.find(e.text) != std::string::npos) return e.kind;
  }
  return ImageKind::kUnknown;
}

UpgradeTarget TargetOf(ImageKind kind) {
  switch (kind) {
    case ImageKind::kBootloader:
      return UpgradeTarget::kBootloader;
    case ImageKind::kFlash:
    case ImageKind::kCombined:
      // A combined image goes to the same target as a flash image because only its DSP part is
      // kept.
      return UpgradeTarget::kFlash;
    case ImageKind::kMcu:
      return UpgradeTarget::kMcu;
    case ImageKind::kMcu2:
      return UpgradeTarget::kMcu2;
    default:
      return UpgradeTarget::kNone;
  }
}

int ParseImageBytes(std::span<const std::uint8_t> bytes, ImageKind kind, const ImageCheck& check,
                    FirmwareImage& out, std::string* why) {
  // `out` is cleared before `bytes` is read, so `bytes` must not view storage owned by `out`.
  out = FirmwareImage{};
  int result = kImageInvalid;
  switch (kind) {
    case ImageKind::kBootloader:
    case ImageKind::kMcu:
      // Bootloader and MCU images share FW_PART 1, so only the kind taken from the name separates
      // them and decides the target.
      result = ParseMcuLayout(bytes, 1, check, out, why);
      break;
    case ImageKind::kFlash:
      // Part 0 turns the FW_PART check off; the value found is still stored in fw_part.
      result = ParseMcuLayout(bytes, 0, check, out, why);
      break;
    case ImageKind::kMcu2:
      result = ParseMcu2(bytes, out, why);
      break;
    case ImageKind::kCombined:
      result = ParseCombined(bytes, check, out, why);
      break;
    default:
      return Refuse(why, out, "not an image name");
  }
  if (result != kImageValid) return result;
  // The layout parsers leave these fields alone; they are set only once the checks have passed.
  // Size and digest cover the whole file, so for a combined image they include the MCU part that
  // is not sent.
  out.kind = kind;
  out.target = TargetOf(kind);
  out.file_size = bytes.size();
  out.sha256 = Sha256(bytes);
  DeviceLog("UPG_FILE_VALID\n");
  return kImageValid;
}

int ParseImageFile(const std::filesystem::path& path, const ImageCheck& check, FirmwareImage& out,
                   std::string* why) {
  // Cleared first because the read failures below return without going through Refuse.
  out = FirmwareImage{};
  const ImageKind kind = RecogniseImageName(path.string());
  if (kind == ImageKind::kUnknown || kind == ImageKind::kDownloadTool) {
    return Refuse(why, out, "not an image name");
  }
  // The limit goes to the reader, so an oversized file is reported there as kTooLarge. That result
  // is kImageInvalid for single images as well, unlike the other read failures.
  const std::size_t limit = kind == ImageKind::kCombined ? kMaxCombinedImage : kMaxSingleImage;
  std::vector<std::uint8_t> bytes;
  // Regular files only: a device node or a FIFO under an image's name is
  // never read (no endless read, no wait for a writer). A combined image
  // that cannot be opened is invalid (2), the single images give 1.
  const int open_failed = kind == ImageKind::kCombined ? kImageInvalid : kImageOpenFailed;
  switch (platform::ReadRegularFile(path, limit, bytes)) {
    case platform::RegularFileResult::kOk:
      break;
    case platform::RegularFileResult::kTooLarge:
      DeviceLog("return UPG_FILE_INVALID %s, too large\n", path.string());
      return Refuse(why, out, "too large");
    case platform::RegularFileResult::kNotRegular:
      DeviceLog("Error: Open file %s error!\n", path.string());
      if (why != nullptr) *why = "not a regular file";
      return open_failed;
    case platform::RegularFileResult::kReadFailed:
      if (why != nullptr) *why = "cannot read the file";
      return open_failed;
    default:
      DeviceLog("Error: Open file %s error!\n", path.string());
      if (why != nullptr) *why = "cannot open the file";
      return open_failed;
  }
  DeviceLog("Open file %s success!\n", path.string());
  const int result = ParseImageBytes(bytes, kind, check, out, why);
  if (result != kImageValid) {
    DeviceLog("return UPG_FILE_INVALID %s, %s\n", path.string(),
              why != nullptr ? why->c_str() : "");
  }
  return result;
}

ImageSummary Summarise(const FirmwareImage& image, std::string file_name) {
  return ImageSummary{.file_name = std::move(file_name),
                      .target = image.target,
                      .model_id = image.model_id,
                      .file_size = image.file_size,
                      .sha256_hex = HexDigest(image.sha256)};
}

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
  static_assert(crypto_hash_sha256_BYTES == 32);
  std::array<std::uint8_t, 32> digest{};
  // sodium_init may be called repeatedly: it returns 1 when the library is already initialised, so
  // only a negative value is a failure.
  if (sodium_init() < 0) return digest;
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

std::string HexDigest(std::span<const std::uint8_t> digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (std::uint8_t b : digest) {
    // High half first: 0xA5 gives "a5", and a byte below 16 keeps its leading zero, so the text
    // always has two digits per byte.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace velmox::device
