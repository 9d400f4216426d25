// Firmware image formats: name recognition and the checks of every layout,
// as case tables over images built by the fixtures.
#include "device/firmware_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/device/firmware_fixtures.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::MakeCombined;
using testing::MakeMcu2Image;
using testing::MakeMcuImage;
using testing::Mcu2ImageSpec;
using testing::McuImageSpec;
using testing::Pattern;

// Checks image recognition and parsing at three levels: the kind taken from a path, the layout
// checks on bytes in memory, and the handling of files on disk. The parameterized suite runs each
// table row through ParseImageBytes, and most bad rows differ from a valid image in one respect,
// so that a refusal points at one rule. The file tests write fixtures into a temporary directory,
// where the file name chooses the kind and so the layout that ParseImageFile applies.
TEST(ImageNames, the_first_matching_text_decides_in_upper_case) {
  struct Case {
    const char* path;
    ImageKind kind;
  };
  const Case cases[] = {
      {"/fw/x_BL_UPG.BIN", ImageKind::kBootloader},
      {"/fw/flash_upg.bin", ImageKind::kFlash},
      {"C:\\fw\\Model9_mcu_upg.bin", ImageKind::kMcu},
      {"/fw/MCU2_UPG.BIN", ImageKind::kMcu2},  // does not contain MCU_UPG.BIN
      {"/fw/UPG_FW.BIN", ImageKind::kCombined},
      {"/tool/download.bat", ImageKind::kDownloadTool},
      {"/fw/BL_UPG.BIN_MCU_UPG.BIN", ImageKind::kBootloader},  // both: the first text wins
      {"/MCU_UPG.BIN/readme.txt", ImageKind::kUnknown},        // only the last component counts
      {"/fw/firmware.bin", ImageKind::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(RecogniseImageName(c.path), c.kind) << c.path;
}

// Rows fill these fields by position, so their order matters. The name becomes part of the test
// name and must therefore be unique and consist of letters, digits and underscores.
struct ParseCase {
  const char* name;
  Bytes bytes;
  ImageKind kind;
  bool check_model;
  int result;
  std::size_t payload_size;  // when valid
};

class ImageChecks : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ImageChecks, refuse_or_accept) {
  const ParseCase& c = GetParam();
  FirmwareImage image;
  std::string why;
  // 89 is the model that McuImageSpec writes by default, so a row is foreign only when it sets
  // another model.
  const int result = ParseImageBytes(c.bytes, c.kind, ImageCheck{c.check_model, 89}, image, &why);
  EXPECT_EQ(result, c.result) << why;
  if (result == kImageValid) {
    EXPECT_EQ(image.payload.size(), c.payload_size);
    EXPECT_EQ(image.target, TargetOf(c.kind));
  } else {
    // A refused image must leave no payload behind, so a caller that overlooks the result has no
    // bytes to send, and it must give a reason.
    EXPECT_TRUE(image.payload.empty());
    EXPECT_FALSE(why.empty());
  }
}

// Takes the vector by value, so the shared kMcuPart stays intact for the other rows. The offset
// must lie inside it.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes Truncated(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Objects at namespace scope in one source file are initialized in order of definition, so this
// must stay above kMcuPart.
const McuImageSpec kMcu{};
// 114 bytes: 2 for part and model, 4 start, 100 payload, 4 trailer, 4 checksum.
const Bytes kMcuPart = MakeMcuImage(kMcu);
// 134 bytes. Its payload of 120 differs from the MCU part's 100, so the valid combined rows show
// that the second part's payload is the one returned.
const Bytes kDspPart = MakeMcuImage({.part = 2, .payload = Pattern(120, 9)});

// The size limits follow from the layouts. An MCU image with no payload has 2 + 4 + 4 + 4 = 14
// bytes and is refused; one payload byte makes 15 and passes. In trailer_changed, offset 114 - 6 =
// 108 falls in the trailer (106 to 109), which shows that the checksum covers it. In
// combined_parts_past_end, 114 + 0xFFFFFFF0 would wrap to 98 in 32 bits and seem to fit. The whole
// combined image has 3 + 8 + 114 + 134 = 259 bytes, so cutting it to 150 ends inside the second
// part.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageChecks,
    ::testing::Values(
        ParseCase{"mcu_valid", kMcuPart, ImageKind::kMcu, true, kImageValid, 100},
        ParseCase{"mcu_14_bytes", Truncated(MakeMcuImage({.payload = {}}), 14), ImageKind::kMcu,
                  true, kImageInvalid, 0},
        ParseCase{"mcu_15_bytes", MakeMcuImage({.payload = {7}}), ImageKind::kMcu, true,
                  kImageValid, 1},
        ParseCase{"mcu_part_2", MakeMcuImage({.part = 2}), ImageKind::kMcu, true, kImageInvalid, 0},
        ParseCase{"bootloader_part_2", MakeMcuImage({.part = 2}), ImageKind::kBootloader, true,
                  kImageInvalid, 0},
        ParseCase{"flash_any_part", MakeMcuImage({.part = 2}), ImageKind::kFlash, true, kImageValid,
                  100},
        ParseCase{"flash_empty_payload", MakeMcuImage({.payload = {}}), ImageKind::kFlash, true,
                  kImageInvalid, 0},
        ParseCase{"flash_shorter_than_header", Bytes{1, 89, 0, 0}, ImageKind::kFlash, true,
                  kImageInvalid, 0},
        ParseCase{"foreign_model", MakeMcuImage({.model = 7}), ImageKind::kMcu, true, kImageInvalid,
                  0},
        ParseCase{"foreign_model_check_off", MakeMcuImage({.model = 7}), ImageKind::kMcu, false,
                  kImageValid, 100},
        ParseCase{"bad_sum", MakeMcuImage({.fix_sum = false}), ImageKind::kMcu, true, kImageInvalid,
                  0},
        ParseCase{"trailer_changed", WithByte(kMcuPart, kMcuPart.size() - 6, 0), ImageKind::kMcu,
                  true, kImageInvalid, 0},
        ParseCase{"payload_changed", WithByte(kMcuPart, 10, 0xFF), ImageKind::kFlash, true,
                  kImageInvalid, 0},
        ParseCase{"mcu_oversized", MakeMcuImage({.payload = Pattern(kMaxSingleImage)}),
                  ImageKind::kMcu, true, kImageInvalid, 0},
        ParseCase{"mcu2_valid", MakeMcu2Image({}), ImageKind::kMcu2, true, kImageValid, 70},
        ParseCase{"mcu2_size_one_less", MakeMcu2Image({.size_delta = -1}), ImageKind::kMcu2, true,
                  kImageInvalid, 0},
        ParseCase{"mcu2_bad_sum", MakeMcu2Image({.fix_sum = false}), ImageKind::kMcu2, true,
                  kImageInvalid, 0},
        ParseCase{"mcu2_bad_magic", MakeMcu2Image({.magic = "TRX"}), ImageKind::kMcu2, true,
                  kImageInvalid, 0},
        ParseCase{"mcu2_type_2", MakeMcu2Image({.type = 2}), ImageKind::kMcu2, true, kImageInvalid,
                  0},
        ParseCase{"mcu2_empty_payload", MakeMcu2Image({.payload = {}}), ImageKind::kMcu2, true,
                  kImageInvalid, 0},
        ParseCase{"mcu2_shorter_than_header", Bytes(31, 0), ImageKind::kMcu2, true, kImageInvalid,
                  0},
        ParseCase{"combined_valid", MakeCombined(0x73, 0, {kMcuPart, kDspPart}),
                  ImageKind::kCombined, true, kImageValid, 120},
        ParseCase{"combined_mark_in_second_byte", MakeCombined(0, 0x73, {kMcuPart, kDspPart}),
                  ImageKind::kCombined, true, kImageValid, 120},
        ParseCase{"combined_no_mark", MakeCombined(0, 0, {kMcuPart, kDspPart}),
                  ImageKind::kCombined, true, kImageInvalid, 0},
        ParseCase{"combined_one_part", MakeCombined(0x73, 0, {kMcuPart}), ImageKind::kCombined,
                  true, kImageInvalid, 0},
        ParseCase{"combined_six_parts", MakeCombined(0x73, 0, {kMcuPart, kDspPart}, {}, 6),
                  ImageKind::kCombined, true, kImageInvalid, 0},
        ParseCase{"combined_parts_past_end",
                  MakeCombined(0x73, 0, {kMcuPart, kDspPart},
                               {static_cast<std::uint32_t>(kMcuPart.size()), 0xFFFFFFF0u}),
                  ImageKind::kCombined, true, kImageInvalid, 0},
        ParseCase{"combined_part_too_small",
                  MakeCombined(0x73, 0, {kMcuPart, kDspPart},
                               {4, static_cast<std::uint32_t>(kDspPart.size())}),
                  ImageKind::kCombined, true, kImageInvalid, 0},
        ParseCase{"combined_truncated", Truncated(MakeCombined(0x73, 0, {kMcuPart, kDspPart}), 150),
                  ImageKind::kCombined, true, kImageInvalid, 0},
        ParseCase{"combined_table_truncated", Bytes{0x73, 0, 2, 0, 0}, ImageKind::kCombined, true,
                  kImageInvalid, 0},
        ParseCase{"combined_dsp_part_1", MakeCombined(0x73, 0, {kMcuPart, kMcuPart}),
                  ImageKind::kCombined, true, kImageInvalid, 0},
        ParseCase{"combined_mcu_part_foreign",
                  MakeCombined(0x73, 0, {MakeMcuImage({.model = 3}), kDspPart}),
                  ImageKind::kCombined, true, kImageInvalid, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ImageFiles, a_checked_file_gives_what_the_user_confirms) {
  auto dir = platform::TempDir::Create("image-test");
  ASSERT_TRUE(dir);
  const auto path = dir->path() / "model89_flash_upg.bin";
  // Part 2 is accepted here because the name selects the flash kind, which takes any part; the
  // same bytes under an MCU name would be refused.
  const Bytes bytes = MakeMcuImage({.part = 2, .payload = Pattern(500)});
  testing::WriteBytes(path, bytes);
  FirmwareImage image;
  ASSERT_EQ(ParseImageFile(path, ImageCheck{true, 89}, image), kImageValid);
  const ImageSummary summary = Summarise(image, path.filename().string());
  EXPECT_EQ(summary.target, UpgradeTarget::kFlash);
  EXPECT_EQ(summary.model_id, 89);
  // The size is that of the whole file, 514 bytes, not of the 500-byte payload.
  EXPECT_EQ(summary.file_size, bytes.size());
  // Both sides use the same Sha256, so this shows only that the digest covers the whole file; the
  // known text below checks the algorithm.
  EXPECT_EQ(summary.sha256_hex, HexDigest(Sha256(bytes)));
  EXPECT_EQ(summary.sha256_hex.size(), 64u);
  // The digest of a known text, so the hash is the standard one.
  const std::string abc = "abc";
  EXPECT_EQ(HexDigest(Sha256(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), 3))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ImageFiles, open_failure_unknown_name_and_oversized_file) {
  auto dir = platform::TempDir::Create("image-test");
  ASSERT_TRUE(dir);
  FirmwareImage image;
  EXPECT_EQ(ParseImageFile(dir->path() / "missing_mcu_upg.bin", {}, image), kImageOpenFailed);
  // The content is a valid image for model 89, so the refusal can come only from the name.
  testing::WriteBytes(dir->path() / "notes.bin", MakeMcuImage({}));
  EXPECT_EQ(ParseImageFile(dir->path() / "notes.bin", {true, 89}, image), kImageInvalid);
  testing::WriteBytes(dir->path() / "big_upg_fw.bin", Bytes(kMaxCombinedImage + 1, 0x73));
  EXPECT_EQ(ParseImageFile(dir->path() / "big_upg_fw.bin", {true, 89}, image), kImageInvalid);
}

// Unlike the missing MCU file above, which gives kImageOpenFailed, a missing combined file gives
// the same result as a damaged one.
TEST(ImageFiles, a_combined_image_that_cannot_be_opened_is_invalid) {
  auto dir = platform::TempDir::Create("image-test");
  ASSERT_TRUE(dir);
  FirmwareImage image;
  EXPECT_EQ(ParseImageFile(dir->path() / "missing_upg_fw.bin", {}, image), kImageInvalid);
}

TEST(ImageFiles, only_regular_files_are_read) {
  auto dir = platform::TempDir::Create("image-test");
  ASSERT_TRUE(dir);
  // A FIFO without a writer would block a plain open; a device node such
  // as /dev/zero would never end. Both are refused before any read.
  const auto fifo = dir->path() / "pipe_mcu_upg.bin";
  // Asserted because a path that was not created would also fail to open, and the loop would no
  // longer test a FIFO.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir->path() / "zero_MCU_UPG.BIN";
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto folder = dir->path() / "folder_FLASH_UPG.BIN";
  std::filesystem::create_directory(folder);
  // All three names belong to known kinds, so the refusal is due to the file type, which the text
  // in why confirms.
  for (const auto& path : {fifo, zero, folder}) {
    FirmwareImage image;
    std::string why;
    EXPECT_EQ(ParseImageFile(path, {}, image, &why), kImageOpenFailed) << path;
    EXPECT_EQ(why, "not a regular file") << path;
    EXPECT_TRUE(image.payload.empty());
  }
}

}  // namespace
}  // namespace velmox::device
