#include "model/model_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model_log.h"

namespace velmox::model {
namespace {

std::u16string Text(const char16_t* s) { return std::u16string(s); }

TEST(ModelTable, CompiledInRecordHoldsTheShippedValues) {
  const ModelConfig& m = CompiledInModel();
  EXPECT_EQ(GetModelCount(), 1);
  EXPECT_EQ(&CurrentModel(), &m);

  EXPECT_EQ(Text(m.mModelName), u"KORVANTE-6.8");
  EXPECT_EQ(Text(m.mShowName), u"KORVANTE-6.8");
  EXPECT_EQ(Text(m.mProgramTitle), u"Vemi DSP Audio");
  EXPECT_EQ(Text(m.mSkinPath), u"skin\\Velmoxtune_TR51K_Vemi\\");
  EXPECT_EQ(Text(m.mSkinZipIDR), u"IDR_TR51K_VEMI");
  EXPECT_EQ(Text(m.mSkinBaseZipIDR), u"");
  EXPECT_EQ(Text(m.mSkinDeltaZipIDR), u"");
  EXPECT_STREQ(m.mAppIcon, "Res\\korvante-6.8.ico");
  EXPECT_EQ(Text(m.mMCU_FILE), u"KORVANTE-6.8_MCU_UPG.bin");
  EXPECT_EQ(Text(m.mFLASH_FILE), u"KORVANTE-6.8_FLASH_UPG.bin");
  EXPECT_EQ(Text(m.mAlignStr), u"end");

  struct IntCase {
    const char* name;
    long long actual;
    long long expected;
  };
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
      {"mENABLE_CROSS_SOURCE_MIX", m.mENABLE_CROSS_SOURCE_MIX, 1},
      {"mENABLE_AUTO_CALIBRATION", m.mENABLE_AUTO_CALIBRATION, 0},
      {"mENABLE_FORCE_UPDATE", m.mENABLE_FORCE_UPDATE, 1},
      {"mENABLE_KTV", m.mENABLE_KTV, 0},
      {"mENABLE_CUSTOM_EQ", m.mENABLE_CUSTOM_EQ, 0},
      {"mHAS_LINK_SEL_CH_BUTTON", m.mHAS_LINK_SEL_CH_BUTTON, 1},
      {"mSUPPORT_USB_DEVICE_OPTION", m.mSUPPORT_USB_DEVICE_OPTION, 1},
      {"mSPLIT_CROSS_SOURCE_MIX_CH", m.mSPLIT_CROSS_SOURCE_MIX_CH, 0},
      {"mFIRST_IN_CH_RUN_ON_DSP2", m.mFIRST_IN_CH_RUN_ON_DSP2, 0},
      {"mEQ_BANDS_COUNT_TYPE", m.mEQ_BANDS_COUNT_TYPE, 2},
      {"mCOMPANY_URL", m.mCOMPANY_URL, 1},
      {"mEQ_TEXT_LINE_GRAY_CURVE_BLUE", m.mEQ_TEXT_LINE_GRAY_CURVE_BLUE, 1},
      {"mCRUVE_FORCE_COLOR", m.mCRUVE_FORCE_COLOR, 0},
      {"mJIELI_PLATFORM", m.mJIELI_PLATFORM, 1},
      {"mHAS_MAIN_DLG_VERSION", m.mHAS_MAIN_DLG_VERSION, 1},
      {"mEQ_FREQ_MIN", m.mEQ_FREQ_MIN, 20},
      {"mOUTPUT_EQ_NUMBER", m.mOUTPUT_EQ_NUMBER, 31},
      {"mUSE_LESS_PERCENT_FOR_WOOFER", m.mUSE_LESS_PERCENT_FOR_WOOFER, 1},
      {"mLESS_PERCENT", m.mLESS_PERCENT, 75},
      {"mWOOFER_OFFSET", m.mWOOFER_OFFSET, 4},
      {"mMIXER_CH_WIDTH", m.mMIXER_CH_WIDTH, 115},
      {"mMIXER_CH_HEIGHT", m.mMIXER_CH_HEIGHT, 83},
      {"mMIXER_MAX_INPUT_CH", m.mMIXER_MAX_INPUT_CH, 6},
      {"mMIXER_MAX_OUTPUT_CH", m.mMIXER_MAX_OUTPUT_CH, 8},
      {"mLINK_LR_CH_VOL", m.mLINK_LR_CH_VOL, 1},
      {"mLINK_SEL_CH_DELAY", m.mLINK_SEL_CH_DELAY, 1},
      {"mLINK_CH_VOL_WITH_DELTA", m.mLINK_CH_VOL_WITH_DELTA, 1},
      {"mLINK_CH_DELAY_WITH_DELTA", m.mLINK_CH_DELAY_WITH_DELTA, 1},
      {"mOUT_LINK_STAGE1_NUM", m.mOUT_LINK_STAGE1_NUM, 6},
      {"mMAIN_VOLUME_SLIDER_MAX", m.mMAIN_VOLUME_SLIDER_MAX, 66},
      {"mMAIN_VOLUME_SLIDER_DEFAULT", m.mMAIN_VOLUME_SLIDER_DEFAULT, 60},
      {"mMAIN_VOLUME_MAX", m.mMAIN_VOLUME_MAX, 66},
      {"mEQ_FACTOR_PRECISION", m.mEQ_FACTOR_PRECISION, 3},
      {"mChVolumeStep", m.mChVolumeStep, 10},
      {"mMixerVol_Max", m.mMixerVol_Max, 100},
      {"mSEND_TOGETHER", m.mSEND_TOGETHER, 1},
      {"mMIN_NOISE_THRESHOLD", m.mMIN_NOISE_THRESHOLD, -61},
      {"mCROSS_SOURCE_MIX_MAX_GAIN", m.mCROSS_SOURCE_MIX_MAX_GAIN, 6},
      {"mDEFAULT_MAIN_VOLUME", m.mDEFAULT_MAIN_VOLUME, -5},
      {"mDISCONNECT_BUTTON_COLOR", m.mDISCONNECT_BUTTON_COLOR, 0xFFFF0000LL},
      {"mTitleBarSButtonNeedChangeColor", m.mTitleBarSButtonNeedChangeColor, 1},
      {"mDEFAULT_WINDOW_WIDTH", m.mDEFAULT_WINDOW_WIDTH, 1280},
      {"mDEFAULT_WINDOW_HEIGHT", m.mDEFAULT_WINDOW_HEIGHT, 720},
      {"mCrossoverPreset", m.mCrossoverPreset, 4},
      {"mCrossoverUseLinkwitzRiley", m.mCrossoverUseLinkwitzRiley, 1},
      {"mSUPPORT_HI_LEVEL_16CH_SWITCH", m.mSUPPORT_HI_LEVEL_16CH_SWITCH, 0},
  };
  for (const auto& c : ints) EXPECT_EQ(c.actual, c.expected) << c.name;

  struct FloatCase {
    const char* name;
    float actual;
    float expected;
  };
  const FloatCase floats[] = {
      {"mMAX_DELAY_MS", m.mMAX_DELAY_MS, 15.0f},     {"mMAX_DELAY_CM", m.mMAX_DELAY_CM, 519.0f},
      {"mMAX_DELAY_INCH", m.mMAX_DELAY_INCH, 204.0f}, {"mEQ_FACTOR_MAX", m.mEQ_FACTOR_MAX, 28.852f},
      {"mEQ_FACTOR_MIN", m.mEQ_FACTOR_MIN, 0.404f},   {"mEQ_FACTOR_STEP", m.mEQ_FACTOR_STEP, 0.002f},
      {"mChVolumeEditDiff", m.mChVolumeEditDiff, 0.0f},
  };
  for (const auto& c : floats) EXPECT_FLOAT_EQ(c.actual, c.expected) << c.name;

  for (int bands : m.mOUT_CH_EQ_BANDS) EXPECT_EQ(bands, 31);
}

TEST(ModelTable, FindModelLogsHitsAndMisses) {
  std::vector<std::string> lines;
  ScopedModelLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(findModel(89), 0);
  EXPECT_EQ(findModel(47), -1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "findModel(89) => 0\n");
  EXPECT_EQ(lines[1], "findModel(47) => -1 (not found)\n");
  EXPECT_FALSE(IsMultiModelEnabled());
}

TEST(ModelTable, CollectAndCountScanEveryRecordInOrder) {
  ModelConfig a = CompiledInModel();
  ModelConfig b = CompiledInModel();
  b.mFwModelID = 200;
  ScopedModelTableForTest table({a, b, a}, 1);
  EXPECT_EQ(GetModelCount(), 3);
  EXPECT_EQ(CurrentModel().mFwModelID, 200);
  EXPECT_EQ(CountModelsWithFwId(89), 2);
  std::vector<int> indexes = {7, 8};
  CollectModelIndexesForFw(89, indexes);
  EXPECT_EQ(indexes, (std::vector<int>{0, 2}));
  CollectModelIndexesForFw(5, indexes);
  EXPECT_TRUE(indexes.empty()) << "an unknown id clears the list";
  EXPECT_EQ(findModel(200), 1);
  EXPECT_FALSE(SetCurrentModelIndex(3)) << "an index outside the table is refused";
  EXPECT_EQ(GetCurrentModelIndex(), 1);
  EXPECT_TRUE(SetCurrentModelIndex(2));
  EXPECT_EQ(&CurrentModel(), &ModelTable()[2]);
}

TEST(ModelTable, TestTableIsRemovedAtScopeEnd) {
  {
    ModelConfig other = CompiledInModel();
    other.mOUT_CHANNEL_NUMBER = 12;
    ScopedModelTableForTest table({other});
    EXPECT_EQ(CurrentModel().mOUT_CHANNEL_NUMBER, 12);
  }
  EXPECT_EQ(&CurrentModel(), &CompiledInModel());
  EXPECT_EQ(GetModelCount(), 1);
}

}  // namespace
}  // namespace velmox::model
