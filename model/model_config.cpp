// The compiled-in model record and the table look-ups.
#include "model/model_config.h"

#include <atomic>

#include "model/model_log.h"

namespace velmox::model {
namespace {

// Builds one model record at compile time and serves it through a table pointer and a current
// index, both atomic. Look-ups take the table through ModelTable, so they follow whichever table
// is installed, while CompiledInModel goes straight to the built record. ScopedModelTableForTest
// swaps in its own records and puts the earlier table and index back when it ends. Pointer and
// index are two separate atomics, so CurrentModel checks the index against the table it has just
// loaded.
template <class Char, std::size_t N, std::size_t M>
constexpr void SetText(Char (&field)[N], const Char (&text)[M]) {
  // M counts the terminating zero: "KORVANTE-6.8" needs 13 elements, not 12. A text that passes
  // therefore keeps its terminator.
  static_assert(M <= N, "text longer than its field");
  for (std::size_t i = 0; i < M; ++i) field[i] = text[i];
}

// Built at compile time, so the record is in place before any static
// initialiser of another file reads it.
constexpr ModelConfig MakeKorvante68() {
  // Starts with every field zeroed, so the part of a text field that SetText doesn't reach is
  // zeros and a field not set below has a defined value.
  ModelConfig m{};
  // The key that findModel, CountModelsWithFwId and CollectModelIndexesForFw compare: with the
  // compiled-in table, findModel(89) gives 0.
  m.mFwModelID = 89;
  m.mSwModelID = 124;
  m.mCheckID = true;
  SetText(m.mModelName, u"KORVANTE-6.8");
  SetText(m.mShowName, u"KORVANTE-6.8");
  SetText(m.mProgramTitle, u"Vemi DSP Audio");
  SetText(m.mSkinPath, u"skin\\Velmoxtune_TR51K_Vemi\\");
  SetText(m.mSkinZipIDR, u"IDR_TR51K_VEMI");
  m.mSkinZipMode = kSkinZipModeFull;
  SetText(m.mSkinBaseZipIDR, u"");
  SetText(m.mSkinDeltaZipIDR, u"");
  SetText(m.mAppIcon, "Res\\korvante-6.8.ico");
  SetText(m.mMCU_FILE, u"KORVANTE-6.8_MCU_UPG.bin");
  SetText(m.mFLASH_FILE, u"KORVANTE-6.8_FLASH_UPG.bin");
  m.mINNER_FW_MAIN_VER = 1;
  m.mINNER_FW_SLAVE_VER = 47;
  m.mOUT_CHANNEL_NUMBER = 8;
  m.mOUT_LINK_NUMBER = 6;
  m.mOPT_INPUT_CHANNEL_NUMBER = 2;
  m.mCOAX_INPUT_CHANNEL_NUMBER = 0;
  m.mBT_INPUT_CHANNEL_NUMBER = 2;
  m.mAUX_INPUT_CHANNEL_NUMBER = 2;
  m.mLOW_INPUT_CHANNEL_NUMBER = 0;
  m.mHI_INPUT_CHANNEL_NUMBER = 6;
  m.mDMP_INPUT_CHANNEL_NUMBER = 0;
  m.mUDP_INPUT_CHANNEL_NUMBER = 2;
  m.mSCP_INPUT_CHANNEL_NUMBER = 2;
  m.mA2B_INPUT_CHANNEL_NUMBER = 0;
  m.mMAX_INPUT_CHANNEL_NUMBER = 6;
  m.mAUTO_CAL_CHANNEL_NUM = 8;
  m.mOUT_CHANNEL_MONITOR_NUMBER = 0;
  m.mENABLE_INPUT_MIXER = true;
  m.mENABLE_MIXER_BUTTON = true;
  m.mENABLE_CROSS_SOURCE_MIX = true;
  m.mENABLE_AUTO_CALIBRATION = false;
  m.mENABLE_NOISE_THRESHOLD = false;
  m.mENABLE_POWEROFF_DELAY = false;
  m.mENABLE_DETECT_SUBWOOFER = false;
  m.mENABLE_DEFAULT_ENG = true;
  m.mFORCE_LANGUAGE_ENG = false;
  m.mENABLE_RUSSIA = false;
  m.mENABLE_DEUTSCH = false;
  m.mENABLE_SPANISH = false;
  m.mENABLE_BODER = true;
  m.mENABLE_SOURCE_TICK = true;
  m.mENABLE_KTV = false;
  m.mENABLE_COMPRESSOR = false;
  m.mENABLE_COMPRESSOR2 = false;
  m.mENABLE_COMPRESSOR_ON = false;
  m.mENABLE_AUTO_ON = false;
  m.mENABLE_CS_AUTO = false;
  m.mENABLE_CUSTOM_EQ = false;
  m.mENABLE_NOISE_SWITCH = false;
  m.mENABLE_FORCE_UPDATE = true;
  m.mENABLE_AUTO_RETURN = false;
  m.mUPDATE_FLASH_FIRST = false;
  m.mOnly12dBxPassFilter = false;
  m.mHAS_LINK_GROUP = true;
  m.mHAS_LINK_SEL_CH_BUTTON = true;
  m.mHAS_DELAY_LINK_BUTTON = true;
  m.mSHOW_PHASE = true;
  m.mNO_BRIDGE_PHASE = false;
  m.mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE = false;
  m.mSET_PHASE_0_WHEN_UNBRIDGE = false;
  m.mCLEAR_MIXER_WHEN_UNBRIDGE = false;
  m.mRESET_OUTPUT_DISABLE_BRIDGE = false;
  m.mDEFAULT_IS_EMPTIED = false;
  m.mSUPPORT_USB_DEVICE_OPTION = true;
  m.mSUPPORT_FLOAT_TRIM = false;
  m.mSUPPORT_AUX_CROSS_SOURCE_MIXER = false;
  m.mENABLE_FREQ_ADJUST_SMALL = false;
  m.mENABLE_IRC_TARGET_CURVE = false;
  m.mENABLE_FACTORY_TEST = false;
  m.mENABLE_DETECT_SUBWOOFER_ONLY = false;
  m.mENABLE_3POINT_SPK_IRC = false;
  m.mENABLE_TARGET_EQ = false;
  m.mENABLE_SPLIT_CROSS_SOURCE_MIX = false;
  m.mSPLIT_CROSS_SOURCE_MIX_CH = 0;
  m.mENABLE_A2B_CROSS_SOURCE_MIX = false;
  m.mMXIER_CMD_FORMAT_CS47048 = false;
  m.mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE = false;
  m.mFIRST_IN_CH_RUN_ON_DSP2 = 0;
  m.mMIXER_HI_LEVEL_LIMIT_CH_NUM = 0;
  m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = false;
  m.mSUPPORT_HI_LEVEL_CROSS_SOURCE_MIXER = false;
  m.mENABLE_VERTICAL_SLIDER = false;
  m.mNO_LIMIT_OUTPUT_TYPE_SELECTABLE = false;
  m.mEQ_BANDS_COUNT_TYPE = 2;
  m.mVOLUME_MAP = false;
  m.mCOMPANY_URL = 1;
  m.mEQ_TEXT_LINE_GRAY_CURVE_BLUE = true;
  m.mCRUVE_FORCE_COLOR = 0;
  m.mUSE_FULL_PASS_FILTER_NAME = false;
  m.mJIELI_PLATFORM = 1;
  m.mHAS_MAIN_DLG_VERSION = 1;
  m.mHIDE_FORCE_UPDATE_BOX = 0;
  m.mEQ_FREQ_MIN = 20;
  m.mOUTPUT_EQ_NUMBER = 31;
  m.mEQ_4BANDS_NOT_AJUST = false;
  m.mUSE_VORNA_OUTPUT_TYPE = false;
  m.mUSE_SKY_OUTPUT_TYPE = false;
  m.mOUTPUT_VISIBLE = true;
  m.mUSE_LESS_PERCENT_FOR_WOOFER = true;
  m.mLESS_PERCENT = 75;
  m.mUSE_LESS_PERCENT_ON_SWITCH = false;
  m.mWOOFER_OFFSET = 4;
  m.mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER = false;
  m.mMIXER_NO_EXTRA_COLUMN = false;
  m.mMIXER_CH_WIDTH = 115;
  m.mMIXER_CH_HEIGHT = 83;
  m.mMIXER_MAX_INPUT_CH = 6;
  m.mMIXER_MAX_OUTPUT_CH = 8;
  m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 6;
  m.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER = 8;
  m.mMIXER_HAS_INPUT_DELAY = false;
  m.mLINK_SUB_CH_VOL = false;
  m.mLINK_LR_CH_VOL = true;
  m.mSELECT_LINK_CHANNEL = false;
  m.mLOCK_HIDE = false;
  m.mLINK_LR_CH_DELAY = false;
  m.mLINK_SEL_CH_DELAY = true;
  m.mLINK_CH_VOL_WITH_DELTA = true;
  m.mLINK_CH_DELAY_WITH_DELTA = true;
  m.mLINK_SELECTED_CH_EQ_WITH_DELTA = true;
  m.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = true;
  m.mDEFAULT_LINK_PHASE = false;
  m.mDEFAULT_LINK_MUTE = false;
  m.mOUT_LINK_STAGE1_NUM = 6;
  m.mVOLUME_SHOW_NO_DB = true;
  m.mVOLUME_SHOW_NO_OFF = true;
  m.mMAIN_VOLUME_SLIDER_MAX = 66;
  m.mMAIN_VOLUME_SLIDER_MIN = 0;
  m.mMAIN_VOLUME_SLIDER_DEFAULT = 60;
  m.mMAIN_VOLUME_VALUE_DIFF_TO_UI = 0;
  m.mMAIN_VOLUME_MAX = 66;
  m.mMAIN_VOLUME_MIN = 0;
  // The three limits describe one delay in different units and have to change together: 519 cm
  // over 15 ms is 34.6 cm per ms, about the speed of sound, and 519 / 2.54 is 204.3 inches, kept
  // as 204.
  m.mMAX_DELAY_MS = 15.0f;
  m.mMAX_DELAY_CM = 519.0f;
  m.mMAX_DELAY_INCH = 204.0f;
  m.mFLOAT_DELAY = false;
  m.mEQ_FACTOR_PRECISION = 3;
  // The range is a whole number of steps: (28.852 - 0.404) / 0.002 = 14224. Limits and step all
  // fit in three decimals, so a changed step should still divide the range and fit that precision.
  m.mEQ_FACTOR_MAX = 28.852f;
  m.mEQ_FACTOR_MIN = 0.404f;
  m.mEQ_FACTOR_STEP = 0.002f;
  m.mChVolumeStep = 10;
  m.mChVolumeEditDiff = 0.0f;
  m.mAlignTrimTo5 = false;
  m.mMixerVol_ShowdB = false;
  m.mMixerVol_Max = 100;
  m.mMixerVol_Min = 0;
  m.mSEND_TOGETHER = true;
  m.mNO_MUTE_ON_MAIN_VOL = false;
  m.mNO_MUTE_ON_CH_VOL = false;
  m.mNOISE_GATE_HAS_TWO_LAYER = false;
  m.mUNENABLE_INPUT_ZH = false;
  m.mNO_OFF_FOR_ACC = false;
  m.mTR3307M_UI = false;
  m.mNO_FW_NEWER_DIALOG = false;
  m.mMIN_NOISE_THRESHOLD = -61;
  m.mCROSS_SOURCE_MIX_MAX_GAIN = 6;
  m.mDEFAULT_MAIN_VOLUME = -5;
  m.mDISCONNECT_BUTTON_COLOR = 0xFFFF0000u;
  m.mTitleBarSButtonNeedChangeColor = true;
  m.mNEED_NIMBUS_FONT = false;
  m.mNEED_PER_CH_EQ_PIC = false;
  m.mNEED_PER_CH_SPK_PIC = false;
  m.mDEFAULT_WINDOW_WIDTH = 1280;
  m.mDEFAULT_WINDOW_HEIGHT = 720;
  // Bound by reference, because a copy would leave the array at zero. The count equals
  // mOUTPUT_EQ_NUMBER above.
  for (auto& bands : m.mOUT_CH_EQ_BANDS) bands = 31;
  m.mCrossoverPreset = 4;
  m.mCrossoverUseLinkwitzRiley = true;
  SetText(m.mAlignStr, u"end");
  m.mSUPPORT_HI_LEVEL_16CH_SWITCH = false;
  return m;
}

// Must keep at least one record: CompiledInModel reads element 0 without a check, and CurrentModel
// falls back to element 0.
constexpr ModelConfig kCompiledIn[] = {MakeKorvante68()};

// A named object with static storage, because gTable holds the address of a span, not a copy of
// it.
const std::span<const ModelConfig> kCompiledInTable{kCompiledIn};

// The installed table as one pointer, so readers never see a data pointer of
// one table with the size of another.
std::atomic<const std::span<const ModelConfig>*> gTable{&kCompiledInTable};
// Not updated in one step with gTable, so a reader on another thread can briefly see the index of
// one table beside the pointer of another.
std::atomic<int> gCurrentIndex{0};

}  // namespace

std::span<const ModelConfig> ModelTable() {
  // The acquire pairs with the release stores of ScopedModelTableForTest, so a reader that sees
  // the new pointer also sees the span and records behind it. The returned span is a copy, but the
  // records still belong to the installed table.
  return *gTable.load(std::memory_order_acquire);
}

const ModelConfig& CompiledInModel() {
  // Bypasses gTable, so the result is the same while a test table is installed.
  return kCompiledIn[0];
}

const ModelConfig& CurrentModel() {
  // Loaded once and used for both the range check and the access, so the two can't refer to
  // different tables.
  auto table = ModelTable();
  int index = gCurrentIndex.load(std::memory_order_acquire);
  // Index 2 against a table of one record gives record 0. That record exists because the tables
  // installed here are never empty.
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) index = 0;
  return table[static_cast<std::size_t>(index)];
}

int GetCurrentModelIndex() {
  // Gives the stored index as it is; the range check against the table is made in CurrentModel.
  return gCurrentIndex.load(std::memory_order_acquire);
}

bool SetCurrentModelIndex(int index) {
  // A refused index leaves the present selection unchanged, so callers need to look at the result.
  if (index < 0 || index >= GetModelCount()) return false;
  gCurrentIndex.store(index, std::memory_order_release);
  return true;
}

int GetModelCount() {
  return static_cast<int>(ModelTable().size());
}

int findModel(int fwModelId) {
  auto table = ModelTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The first match wins when several records share an ID; CollectModelIndexesForFw gives them
    // all. The search only reports an index and doesn't select it.
    if (table[i].mFwModelID == fwModelId) {
      ModelLog("findModel(%d) => %d\n", fwModelId, static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  ModelLog("findModel(%d) => -1 (not found)\n", fwModelId);
  return -1;
}

int CountModelsWithFwId(int fwModelId) {
  int count = 0;
  for (const auto& m : ModelTable()) count += m.mFwModelID == fwModelId ? 1 : 0;
  return count;
}

void CollectModelIndexesForFw(int fwModelId, std::vector<int>& indexes) {
  // Cleared first, so a reused vector holds only this search's matches and is empty when there are
  // none. Indexes are added in ascending order, so the first is the one findModel returns for the
  // same table.
  indexes.clear();
  auto table = ModelTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].mFwModelID == fwModelId) indexes.push_back(static_cast<int>(i));
  }
}

void InitModelSelection() {}

bool IsMultiModelEnabled() {
  return false;
}

ScopedModelTableForTest::ScopedModelTableForTest(std::vector<ModelConfig> records, int current)
    : records_(std::move(records)),
      previousTable_(gTable.load(std::memory_order_acquire)),
      previousIndex_(GetCurrentModelIndex()) {
  // Keeps the installed table from being empty, which the fallback to record 0 relies on.
  if (records_.empty()) records_.push_back(CompiledInModel());
  // Taken only after the possible push_back, which can move the vector's storage. For the same
  // reason records_ must not grow or shrink while the table is installed.
  table_ = records_;
  gTable.store(&table_, std::memory_order_release);
  // Applied without an error, unlike SetCurrentModelIndex: with two records, a current of 5
  // selects record 0.
  if (current < 0 || static_cast<std::size_t>(current) >= records_.size()) current = 0;
  gCurrentIndex.store(current, std::memory_order_release);
}

ScopedModelTableForTest::~ScopedModelTableForTest() {
  // Puts back what was installed at construction, so nested scopes must end in reverse order. This
  // runs before records_ is destroyed, but references obtained from CurrentModel or ModelTable
  // during the scope must not be used after it.
  gTable.store(previousTable_, std::memory_order_release);
  gCurrentIndex.store(previousIndex_, std::memory_order_release);
}

}  // namespace velmox::model
