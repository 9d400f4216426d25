/*
 * Pins the compiled-in model record field by field, then checks the table around it: the current
 * record, lookup by firmware id, and the log line each findModel call writes. The table, the
 * current index and the log destination are shared by the whole process, so tests change them
 * through scoped objects whose end puts the earlier state back. Any test that swaps the table must
 * keep its ScopedModelTableForTest alive while it uses the records. A deliberate change to the
 * shipped record needs the matching expectation changed here too.
 */
#include "model/model_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/model_log.h"
#include "platform/files.h"
#include "platform/log.h"

namespace velmox::model {
namespace {

// Makes a string of the field so that EXPECT_EQ compares characters; two bare char16_t pointers
// would be compared by address. The pointer must not be null, so a text field with nothing to say
// has to hold an empty string.
std::u16string Text(const char16_t* s) {
  return std::u16string(s);
}

TEST(ModelTable, CompiledInRecordHoldsTheShippedValues) {
  const ModelConfig& m = CompiledInModel();
  EXPECT_EQ(GetModelCount(), 1);
  // Addresses are compared, so CurrentModel must hand out the compiled-in record itself and not a
  // copy with equal values.
  EXPECT_EQ(&CurrentModel(), &m);

  EXPECT_EQ(Text(m.mModelName), u"KORVANTE-6.8");
  EXPECT_EQ(Text(m.mShowName), u"KORVANTE-6.8");
  EXPECT_EQ(Text(m.mProgramTitle), u"Vemi DSP Audio");
  // The doubled backslashes are only C++ escapes. The stored path has single ones, including the
  // one at its end.
  EXPECT_EQ(Text(m.mSkinPath), u"skin\\Velmoxtune_TR51K_Vemi\\");
  EXPECT_EQ(Text(m.mSkinZipIDR), u"IDR_TR51K_VEMI");
  EXPECT_EQ(Text(m.mSkinBaseZipIDR), u"");
  EXPECT_EQ(Text(m.mSkinDeltaZipIDR), u"");
  // This field is a narrow string, which EXPECT_STREQ compares by content, so it needs no Text
  // call.
  EXPECT_STREQ(m.mAppIcon, "Res\\korvante-6.8.ico");
  EXPECT_EQ(Text(m.mMCU_FILE), u"KORVANTE-6.8_MCU_UPG.bin");
  EXPECT_EQ(Text(m.mFLASH_FILE), u"KORVANTE-6.8_FLASH_UPG.bin");
  EXPECT_EQ(Text(m.mAlignStr), u"end");

  // One wide type lets fields of different integer types share a table. It has to be wider than 32
  // signed bits for mDISCONNECT_BUTTON_COLOR, whose 0xFFFF0000 is 4294901760. The name is printed
  // on failure, since all rows are checked by the same line.
  struct IntCase {
    const char* name;
    long long actual;
    long long expected;
  };
  // Several rows depend on each other. mMAX_INPUT_CHANNEL_NUMBER is 6, the largest of the input
  // counts above it (the 6 of mHI_INPUT_CHANNEL_NUMBER), and the mixer's input limits are 6 as
  // well; its output limits are 8 like mOUT_CHANNEL_NUMBER. The slider range 0..66 equals the main
  // volume range and contains the default of 60. mFwModelID 89 is also the id that the lookup
  // tests below search for, so changing it here alone breaks them.
  const IntCase ints[] = {
      {"mFwModelID", m.mFwModelID, 89},
      {"mSwModelID", m.mSwModelID, 124},
      {"mCheckID", m.mCheckID, 1},
      {"mSkinZipMode", m.mSkinZipMode, kSkinZipModeFull},
      {"mINNER_FW_MAIN_VER", m.mINNER_FW_MAIN_VER, 1},
      {"mINNER_FW_SLAVE_VER", m.mINNER_FW_SLAVE_VER, 47},
      {"mOUT_CHANNEL_NUMBER", m.mOUT_CHANNEL_NUMBER, 8},
      {"mOUT_LINK_NUMBER", m.mOUT_LINK_NUMBER, 6},
      {"mOPT_INPUT_CHANNEL_NUMBER", m.mOPT_INPUT_CHANNEL_NUMBER, 2},
      {"mCOAX_INPUT_CHANNEL_NUMBER", m.mCOAX_INPUT_CHANNEL_NUMBER, 0},
      {"mBT_INPUT_CHANNEL_NUMBER", m.mBT_INPUT_CHANNEL_NUMBER, 2},
      {"mAUX_INPUT_CHANNEL_NUMBER", m.mAUX_INPUT_CHANNEL_NUMBER, 2},
      {"mLOW_INPUT_CHANNEL_NUMBER", m.mLOW_INPUT_CHANNEL_NUMBER, 0},
      {"mHI_INPUT_CHANNEL_NUMBER", m.mHI_INPUT_CHANNEL_NUMBER, 6},
      {"mDMP_INPUT_CHANNEL_NUMBER", m.mDMP_INPUT_CHANNEL_NUMBER, 0},
      {"mUDP_INPUT_CHANNEL_NUMBER", m.mUDP_INPUT_CHANNEL_NUMBER, 2},
      {"mSCP_INPUT_CHANNEL_NUMBER", m.mSCP_INPUT_CHANNEL_NUMBER, 2},
      {"mA2B_INPUT_CHANNEL_NUMBER", m.mA2B_INPUT_CHANNEL_NUMBER, 0},
      {"mMAX_INPUT_CHANNEL_NUMBER", m.mMAX_INPUT_CHANNEL_NUMBER, 6},
      {"mAUTO_CAL_CHANNEL_NUM", m.mAUTO_CAL_CHANNEL_NUM, 8},
      {"mOUT_CHANNEL_MONITOR_NUMBER", m.mOUT_CHANNEL_MONITOR_NUMBER, 0},
      {"mENABLE_INPUT_MIXER", m.mENABLE_INPUT_MIXER, 1},
      {"mENABLE_MIXER_BUTTON", m.mENABLE_MIXER_BUTTON, 1},
      {"mENABLE_CROSS_SOURCE_MIX", m.mENABLE_CROSS_SOURCE_MIX, 1},
      {"mENABLE_AUTO_CALIBRATION", m.mENABLE_AUTO_CALIBRATION, 0},
      {"mENABLE_NOISE_THRESHOLD", m.mENABLE_NOISE_THRESHOLD, 0},
      {"mENABLE_POWEROFF_DELAY", m.mENABLE_POWEROFF_DELAY, 0},
      {"mENABLE_DETECT_SUBWOOFER", m.mENABLE_DETECT_SUBWOOFER, 0},
      {"mENABLE_DEFAULT_ENG", m.mENABLE_DEFAULT_ENG, 1},
      {"mFORCE_LANGUAGE_ENG", m.mFORCE_LANGUAGE_ENG, 0},
      {"mENABLE_RUSSIA", m.mENABLE_RUSSIA, 0},
      {"mENABLE_DEUTSCH", m.mENABLE_DEUTSCH, 0},
      {"mENABLE_SPANISH", m.mENABLE_SPANISH, 0},
      {"mENABLE_BODER", m.mENABLE_BODER, 1},
      {"mENABLE_SOURCE_TICK", m.mENABLE_SOURCE_TICK, 1},
      {"mENABLE_KTV", m.mENABLE_KTV, 0},
      {"mENABLE_COMPRESSOR", m.mENABLE_COMPRESSOR, 0},
      {"mENABLE_COMPRESSOR2", m.mENABLE_COMPRESSOR2, 0},
      {"mENABLE_COMPRESSOR_ON", m.mENABLE_COMPRESSOR_ON, 0},
      {"mENABLE_AUTO_ON", m.mENABLE_AUTO_ON, 0},
      {"mENABLE_CS_AUTO", m.mENABLE_CS_AUTO, 0},
      {"mENABLE_CUSTOM_EQ", m.mENABLE_CUSTOM_EQ, 0},
      {"mENABLE_NOISE_SWITCH", m.mENABLE_NOISE_SWITCH, 0},
      {"mENABLE_FORCE_UPDATE", m.mENABLE_FORCE_UPDATE, 1},
      {"mENABLE_AUTO_RETURN", m.mENABLE_AUTO_RETURN, 0},
      {"mUPDATE_FLASH_FIRST", m.mUPDATE_FLASH_FIRST, 0},
      {"mOnly12dBxPassFilter", m.mOnly12dBxPassFilter, 0},
      {"mHAS_LINK_GROUP", m.mHAS_LINK_GROUP, 1},
      {"mHAS_LINK_SEL_CH_BUTTON", m.mHAS_LINK_SEL_CH_BUTTON, 1},
      {"mHAS_DELAY_LINK_BUTTON", m.mHAS_DELAY_LINK_BUTTON, 1},
      {"mSHOW_PHASE", m.mSHOW_PHASE, 1},
      {"mNO_BRIDGE_PHASE", m.mNO_BRIDGE_PHASE, 0},
      {"mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE", m.mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE, 0},
      {"mSET_PHASE_0_WHEN_UNBRIDGE", m.mSET_PHASE_0_WHEN_UNBRIDGE, 0},
      {"mCLEAR_MIXER_WHEN_UNBRIDGE", m.mCLEAR_MIXER_WHEN_UNBRIDGE, 0},
      {"mRESET_OUTPUT_DISABLE_BRIDGE", m.mRESET_OUTPUT_DISABLE_BRIDGE, 0},
      {"mDEFAULT_IS_EMPTIED", m.mDEFAULT_IS_EMPTIED, 0},
      {"mSUPPORT_USB_DEVICE_OPTION", m.mSUPPORT_USB_DEVICE_OPTION, 1},
      {"mSUPPORT_FLOAT_TRIM", m.mSUPPORT_FLOAT_TRIM, 0},
      {"mSUPPORT_AUX_CROSS_SOURCE_MIXER", m.mSUPPORT_AUX_CROSS_SOURCE_MIXER, 0},
      {"mENABLE_FREQ_ADJUST_SMALL", m.mENABLE_FREQ_ADJUST_SMALL, 0},
      {"mENABLE_IRC_TARGET_CURVE", m.mENABLE_IRC_TARGET_CURVE, 0},
      {"mENABLE_FACTORY_TEST", m.mENABLE_FACTORY_TEST, 0},
      {"mENABLE_DETECT_SUBWOOFER_ONLY", m.mENABLE_DETECT_SUBWOOFER_ONLY, 0},
      {"mENABLE_3POINT_SPK_IRC", m.mENABLE_3POINT_SPK_IRC, 0},
      {"mENABLE_TARGET_EQ", m.mENABLE_TARGET_EQ, 0},
      {"mENABLE_SPLIT_CROSS_SOURCE_MIX", m.mENABLE_SPLIT_CROSS_SOURCE_MIX, 0},
      {"mSPLIT_CROSS_SOURCE_MIX_CH", m.mSPLIT_CROSS_SOURCE_MIX_CH, 0},
      {"mENABLE_A2B_CROSS_SOURCE_MIX", m.mENABLE_A2B_CROSS_SOURCE_MIX, 0},
      {"mMXIER_CMD_FORMAT_CS47048", m.mMXIER_CMD_FORMAT_CS47048, 0},
      {"mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE", m.mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE, 0},
      {"mFIRST_IN_CH_RUN_ON_DSP2", m.mFIRST_IN_CH_RUN_ON_DSP2, 0},
      {"mMIXER_HI_LEVEL_LIMIT_CH_NUM", m.mMIXER_HI_LEVEL_LIMIT_CH_NUM, 0},
      {"mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF", m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF, 0},
      {"mSUPPORT_HI_LEVEL_CROSS_SOURCE_MIXER", m.mSUPPORT_HI_LEVEL_CROSS_SOURCE_MIXER, 0},
      {"mENABLE_VERTICAL_SLIDER", m.mENABLE_VERTICAL_SLIDER, 0},
      {"mNO_LIMIT_OUTPUT_TYPE_SELECTABLE", m.mNO_LIMIT_OUTPUT_TYPE_SELECTABLE, 0},
      {"mEQ_BANDS_COUNT_TYPE", m.mEQ_BANDS_COUNT_TYPE, 2},
      {"mVOLUME_MAP", m.mVOLUME_MAP, 0},
      {"mCOMPANY_URL", m.mCOMPANY_URL, 1},
      {"mEQ_TEXT_LINE_GRAY_CURVE_BLUE", m.mEQ_TEXT_LINE_GRAY_CURVE_BLUE, 1},
      {"mCRUVE_FORCE_COLOR", m.mCRUVE_FORCE_COLOR, 0},
      {"mUSE_FULL_PASS_FILTER_NAME", m.mUSE_FULL_PASS_FILTER_NAME, 0},
      {"mJIELI_PLATFORM", m.mJIELI_PLATFORM, 1},
      {"mHAS_MAIN_DLG_VERSION", m.mHAS_MAIN_DLG_VERSION, 1},
      {"mHIDE_FORCE_UPDATE_BOX", m.mHIDE_FORCE_UPDATE_BOX, 0},
      {"mEQ_FREQ_MIN", m.mEQ_FREQ_MIN, 20},
      {"mOUTPUT_EQ_NUMBER", m.mOUTPUT_EQ_NUMBER, 31},
      {"mEQ_4BANDS_NOT_AJUST", m.mEQ_4BANDS_NOT_AJUST, 0},
      {"mUSE_VORNA_OUTPUT_TYPE", m.mUSE_VORNA_OUTPUT_TYPE, 0},
      {"mUSE_SKY_OUTPUT_TYPE", m.mUSE_SKY_OUTPUT_TYPE, 0},
      {"mOUTPUT_VISIBLE", m.mOUTPUT_VISIBLE, 1},
      {"mUSE_LESS_PERCENT_FOR_WOOFER", m.mUSE_LESS_PERCENT_FOR_WOOFER, 1},
      {"mLESS_PERCENT", m.mLESS_PERCENT, 75},
      {"mUSE_LESS_PERCENT_ON_SWITCH", m.mUSE_LESS_PERCENT_ON_SWITCH, 0},
      {"mWOOFER_OFFSET", m.mWOOFER_OFFSET, 4},
      {"mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER", m.mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER, 0},
      {"mMIXER_NO_EXTRA_COLUMN", m.mMIXER_NO_EXTRA_COLUMN, 0},
      {"mMIXER_CH_WIDTH", m.mMIXER_CH_WIDTH, 115},
      {"mMIXER_CH_HEIGHT", m.mMIXER_CH_HEIGHT, 83},
      {"mMIXER_MAX_INPUT_CH", m.mMIXER_MAX_INPUT_CH, 6},
      {"mMIXER_MAX_OUTPUT_CH", m.mMIXER_MAX_OUTPUT_CH, 8},
      {"mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER", m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER, 6},
      {"mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER", m.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER, 8},
      {"mMIXER_HAS_INPUT_DELAY", m.mMIXER_HAS_INPUT_DELAY, 0},
      {"mLINK_SUB_CH_VOL", m.mLINK_SUB_CH_VOL, 0},
      {"mLINK_LR_CH_VOL", m.mLINK_LR_CH_VOL, 1},
      {"mSELECT_LINK_CHANNEL", m.mSELECT_LINK_CHANNEL, 0},
      {"mLOCK_HIDE", m.mLOCK_HIDE, 0},
      {"mLINK_LR_CH_DELAY", m.mLINK_LR_CH_DELAY, 0},
      {"mLINK_SEL_CH_DELAY", m.mLINK_SEL_CH_DELAY, 1},
      {"mLINK_CH_VOL_WITH_DELTA", m.mLINK_CH_VOL_WITH_DELTA, 1},
      {"mLINK_CH_DELAY_WITH_DELTA", m.mLINK_CH_DELAY_WITH_DELTA, 1},
      {"mLINK_SELECTED_CH_EQ_WITH_DELTA", m.mLINK_SELECTED_CH_EQ_WITH_DELTA, 1},
      {"mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK", m.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK, 1},
      {"mDEFAULT_LINK_PHASE", m.mDEFAULT_LINK_PHASE, 0},
      {"mDEFAULT_LINK_MUTE", m.mDEFAULT_LINK_MUTE, 0},
      {"mOUT_LINK_STAGE1_NUM", m.mOUT_LINK_STAGE1_NUM, 6},
      {"mVOLUME_SHOW_NO_DB", m.mVOLUME_SHOW_NO_DB, 1},
      {"mVOLUME_SHOW_NO_OFF", m.mVOLUME_SHOW_NO_OFF, 1},
      {"mMAIN_VOLUME_SLIDER_MAX", m.mMAIN_VOLUME_SLIDER_MAX, 66},
      {"mMAIN_VOLUME_SLIDER_MIN", m.mMAIN_VOLUME_SLIDER_MIN, 0},
      {"mMAIN_VOLUME_SLIDER_DEFAULT", m.mMAIN_VOLUME_SLIDER_DEFAULT, 60},
      {"mMAIN_VOLUME_VALUE_DIFF_TO_UI", m.mMAIN_VOLUME_VALUE_DIFF_TO_UI, 0},
      {"mMAIN_VOLUME_MAX", m.mMAIN_VOLUME_MAX, 66},
      {"mMAIN_VOLUME_MIN", m.mMAIN_VOLUME_MIN, 0},
      {"mFLOAT_DELAY", m.mFLOAT_DELAY, 0},
      {"mEQ_FACTOR_PRECISION", m.mEQ_FACTOR_PRECISION, 3},
      {"mChVolumeStep", m.mChVolumeStep, 10},
      {"mAlignTrimTo5", m.mAlignTrimTo5, 0},
      {"mMixerVol_ShowdB", m.mMixerVol_ShowdB, 0},
      {"mMixerVol_Max", m.mMixerVol_Max, 100},
      {"mMixerVol_Min", m.mMixerVol_Min, 0},
      {"mSEND_TOGETHER", m.mSEND_TOGETHER, 1},
      {"mNO_MUTE_ON_MAIN_VOL", m.mNO_MUTE_ON_MAIN_VOL, 0},
      {"mNO_MUTE_ON_CH_VOL", m.mNO_MUTE_ON_CH_VOL, 0},
      {"mNOISE_GATE_HAS_TWO_LAYER", m.mNOISE_GATE_HAS_TWO_LAYER, 0},
      {"mUNENABLE_INPUT_ZH", m.mUNENABLE_INPUT_ZH, 0},
      {"mNO_OFF_FOR_ACC", m.mNO_OFF_FOR_ACC, 0},
      {"mTR3307M_UI", m.mTR3307M_UI, 0},
      {"mNO_FW_NEWER_DIALOG", m.mNO_FW_NEWER_DIALOG, 0},
      {"mMIN_NOISE_THRESHOLD", m.mMIN_NOISE_THRESHOLD, -61},
      {"mCROSS_SOURCE_MIX_MAX_GAIN", m.mCROSS_SOURCE_MIX_MAX_GAIN, 6},
      {"mDEFAULT_MAIN_VOLUME", m.mDEFAULT_MAIN_VOLUME, -5},
      {"mDISCONNECT_BUTTON_COLOR", m.mDISCONNECT_BUTTON_COLOR, 0xFFFF0000LL},
      {"mTitleBarSButtonNeedChangeColor", m.mTitleBarSButtonNeedChangeColor, 1},
      {"mNEED_NIMBUS_FONT", m.mNEED_NIMBUS_FONT, 0},
      {"mNEED_PER_CH_EQ_PIC", m.mNEED_PER_CH_EQ_PIC, 0},
      {"mNEED_PER_CH_SPK_PIC", m.mNEED_PER_CH_SPK_PIC, 0},
      {"mDEFAULT_WINDOW_WIDTH", m.mDEFAULT_WINDOW_WIDTH, 1280},
      {"mDEFAULT_WINDOW_HEIGHT", m.mDEFAULT_WINDOW_HEIGHT, 720},
      {"mCrossoverPreset", m.mCrossoverPreset, 4},
      {"mCrossoverUseLinkwitzRiley", m.mCrossoverUseLinkwitzRiley, 1},
      {"mSUPPORT_HI_LEVEL_16CH_SWITCH", m.mSUPPORT_HI_LEVEL_16CH_SWITCH, 0},
  };
  // EXPECT rather than ASSERT, so one run reports every field that differs.
  for (const auto& c : ints) EXPECT_EQ(c.actual, c.expected) << c.name;

  struct FloatCase {
    const char* name;
    float actual;
    float expected;
  };
  // These stand apart from the integer table because a conversion to long long would drop the
  // fraction and let 28.9 pass for 28.852. The three delay limits describe one distance: 519 cm
  // over 15 ms is 34.6 cm per ms, about the speed of sound, and 519 / 2.54 = 204.3 is held as 204
  // inches. The EQ factor range is a whole number of steps: (28.852 - 0.404) / 0.002 = 14224.
  const FloatCase floats[] = {
      {"mMAX_DELAY_MS", m.mMAX_DELAY_MS, 15.0f},
      {"mMAX_DELAY_CM", m.mMAX_DELAY_CM, 519.0f},
      {"mMAX_DELAY_INCH", m.mMAX_DELAY_INCH, 204.0f},
      {"mEQ_FACTOR_MAX", m.mEQ_FACTOR_MAX, 28.852f},
      {"mEQ_FACTOR_MIN", m.mEQ_FACTOR_MIN, 0.404f},
      {"mEQ_FACTOR_STEP", m.mEQ_FACTOR_STEP, 0.002f},
      {"mChVolumeEditDiff", m.mChVolumeEditDiff, 0.0f},
  };
  // Decimals such as 28.852 have no exact float, so the comparison allows a few units in the last
  // place.
  for (const auto& c : floats) EXPECT_FLOAT_EQ(c.actual, c.expected) << c.name;

  // Each entry agrees with mOUTPUT_EQ_NUMBER in the integer table.
  for (int bands : m.mOUT_CH_EQ_BANDS) EXPECT_EQ(bands, 31);
}

TEST(ModelTable, FindModelLogsHitsAndMisses) {
  // Declared before the sink, and so destroyed after it: the lambda holds a reference to this
  // vector. It copies each line into a string, because a string_view does not own the text it
  // shows.
  std::vector<std::string> lines;
  ScopedModelLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  // The result is an index into the table, so 0 is a hit; only -1 means not found.
  EXPECT_EQ(findModel(89), 0);
  // 47 does occur in the record, as mINNER_FW_SLAVE_VER, but the lookup goes by mFwModelID and
  // misses.
  EXPECT_EQ(findModel(47), -1);
  // Stops the test here if a line is missing, as the next two checks index into the vector. Two
  // entries for two calls also show that each line, with its newline, reaches the sink in one
  // piece.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "findModel(89) => 0\n");
  EXPECT_EQ(lines[1], "findModel(47) => -1 (not found)\n");
  EXPECT_FALSE(IsMultiModelEnabled());
}

TEST(ModelTable, LinesGoToTheDiagnosticLogWhenNoSinkIsInstalled) {
  auto dir = platform::TempDir::Create("model-log");
  ASSERT_TRUE(dir);
  const auto path = dir->path() / "save.log";
  // The log must be open before findModel writes, and 0 means it opened. No sink is installed in
  // this test, which is what sends the line to the file.
  ASSERT_EQ(platform::InitConsoleWindow(path), 0);
  findModel(47);
  // Closed before the file is read, so that the check does not depend on text still waiting in a
  // buffer.
  platform::CloseConsoleWindow();
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. The stream is binary because newline translation would damage two-byte
  // characters.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string ascii;  // the file holds UTF-16LE; keep the low bytes of ASCII text
  // Steps over whole two-byte units, and i + 1 < size leaves out a lone last byte. The letter f is
  // stored as 66 00, so its second byte is zero and the first is kept; a byte-order mark, FF FE,
  // would be dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i + 1] == 0) ascii.push_back(bytes[i]);
  }
  // Searches instead of comparing the whole text, so other lines in the log do not matter.
  EXPECT_NE(ascii.find("findModel(47) => -1 (not found)\n"), std::string::npos) << ascii;
}

TEST(ModelTable, CollectAndCountScanEveryRecordInOrder) {
  ModelConfig a = CompiledInModel();
  ModelConfig b = CompiledInModel();
  b.mFwModelID = 200;
  // Firmware ids in table order are 89, 200, 89, and the 1 selects the middle record as current.
  ScopedModelTableForTest table({a, b, a}, 1);
  EXPECT_EQ(GetModelCount(), 3);
  EXPECT_EQ(CurrentModel().mFwModelID, 200);
  EXPECT_EQ(CountModelsWithFwId(89), 2);
  // Filled beforehand to show that the call replaces the contents: appending would leave 7, 8, 0,
  // 2.
  std::vector<int> indexes = {7, 8};
  CollectModelIndexesForFw(89, indexes);
  EXPECT_EQ(indexes, (std::vector<int>{0, 2}));
  CollectModelIndexesForFw(5, indexes);
  EXPECT_TRUE(indexes.empty()) << "an unknown id clears the list";
  EXPECT_EQ(findModel(200), 1);
  // Three records allow indexes 0 to 2, so 3 is the first one outside. The next check shows that a
  // refused index leaves the selection at 1.
  EXPECT_FALSE(SetCurrentModelIndex(3)) << "an index outside the table is refused";
  EXPECT_EQ(GetCurrentModelIndex(), 1);
  EXPECT_TRUE(SetCurrentModelIndex(2));
  // Records 0 and 2 are copies of the same model, so only the address tells which one was
  // selected.
  EXPECT_EQ(&CurrentModel(), &ModelTable()[2]);
}

TEST(ModelTable, TestTableIsRemovedAtScopeEnd) {
  {
    // A copy is changed, never the compiled-in record. 12 differs from the shipped 8 outputs, so
    // the check inside the block can tell the two tables apart.
    ModelConfig other = CompiledInModel();
    other.mOUT_CHANNEL_NUMBER = 12;
    // Without a second argument the current record is the first, here the only one.
    ScopedModelTableForTest table({other});
    EXPECT_EQ(CurrentModel().mOUT_CHANNEL_NUMBER, 12);
  }
  // The inner block has ended, so the table object is already destroyed and the compiled-in record
  // must be current again, at its own address.
  EXPECT_EQ(&CurrentModel(), &CompiledInModel());
  EXPECT_EQ(GetModelCount(), 1);
}

}  // namespace
}  // namespace velmox::model
