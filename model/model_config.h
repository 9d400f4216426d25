// The compiled-in model table: one read-only ModelConfig record per
// supported model, the process-wide current-model index and the look-ups.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmox::model {

// Values of ModelConfig::mSkinZipMode.
inline constexpr std::int32_t kSkinZipModeFull = 0;       // one package
inline constexpr std::int32_t kSkinZipModeBaseDelta = 1;  // base package plus delta package

// Everything the program shows and allows for one device model. A plain
// record: fields in their declared order; text fields are fixed-capacity,
// NUL-terminated arrays (UTF-16 code units or bytes).
struct ModelConfig {
  std::int32_t mFwModelID;  // model id that the device firmware reports; key of `findModel`; the
                            // "model" member of scene and whole-device files
  std::int32_t mSwModelID;  // software model id; selects model-specific behaviour of the program
                            // (11 EQ bands per channel when 47, see Profile::GetEqSize)
  bool mCheckID;  // the device's model id must match this record (a test record that accepts every
                  // model id leaves it off)
  char16_t mModelName[32];  // model name; written as "model_name" into files; part of the
                            // single-instance mutex name
  char16_t mShowName[32];   // name shown where the display name differs from the short model name
  char16_t mProgramTitle[64];  // main window title
  char16_t
      mSkinPath[128];  // skin folder relative to the program folder (skin files are used from it
                       // directly in a development build; root of the data-file fallback path)
  char16_t mSkinZipIDR[128];  // name of the resource that carries the skin package as a zip archive
  std::int32_t mSkinZipMode;  // skin package mode: SKIN_ZIP_MODE_FULL (one package) or
                              // SKIN_ZIP_MODE_BASE_DELTA (base package plus delta package)
  char16_t mSkinBaseZipIDR[128];     // base package resource name (only in base plus delta mode)
  char16_t mSkinDeltaZipIDR[128];    // delta package resource name (only in base plus delta mode)
  char mAppIcon[64];                 // icon file of the model
  char16_t mMCU_FILE[128];           // microcontroller upgrade file name
  char16_t mFLASH_FILE[128];         // DSP flash upgrade file name
  std::int32_t mINNER_FW_MAIN_VER;   // main firmware version that the program expects
  std::int32_t mINNER_FW_SLAVE_VER;  // secondary firmware version that the program expects
  std::int32_t mOUT_CHANNEL_NUMBER;  // number of output channels (at most 34, the Profile capacity)
  std::int32_t mOUT_LINK_NUMBER;     // number of leading output channels over which link groups act
  std::int32_t mOPT_INPUT_CHANNEL_NUMBER;   // input channels of source 0 (optical)
  std::int32_t mCOAX_INPUT_CHANNEL_NUMBER;  // input channels of source 1 (coaxial)
  std::int32_t mBT_INPUT_CHANNEL_NUMBER;    // input channels of source 2 (Bluetooth)
  std::int32_t mAUX_INPUT_CHANNEL_NUMBER;   // input channels of source 3 (AUX)
  std::int32_t mLOW_INPUT_CHANNEL_NUMBER;   // input channels of source 4 (low-level analogue)
  std::int32_t mHI_INPUT_CHANNEL_NUMBER;    // input channels of source 5 (high-level)
  std::int32_t mDMP_INPUT_CHANNEL_NUMBER;   // input channels of source 6 (DMP)
  std::int32_t mUDP_INPUT_CHANNEL_NUMBER;   // input channels of source 7 (USB UDP)
  std::int32_t mSCP_INPUT_CHANNEL_NUMBER;   // input channels of source 8 (USB SCP)
  std::int32_t mA2B_INPUT_CHANNEL_NUMBER;   // input channels of source 9 (A2B); 0 = no A2B
  std::int32_t mMAX_INPUT_CHANNEL_NUMBER;   // largest input channel count of any source (row length
                                            // of input phase and delay tables)
  std::int32_t mAUTO_CAL_CHANNEL_NUM;       // channels handled by the automatic calibration
  std::int32_t mOUT_CHANNEL_MONITOR_NUMBER;  // number of monitor output rows
  bool mENABLE_INPUT_MIXER;  // input mixer (per-source mix volume matrix; "inputMixVolume" in scene
                             // files)
  bool mENABLE_MIXER_BUTTON;      // mixer button
  bool mENABLE_CROSS_SOURCE_MIX;  // cross-source mixing ("csmViceSource", "csmViceCh" and
                                  // "csmViceGain" in scene files)
  bool mENABLE_AUTO_CALIBRATION;  // automatic calibration
  bool mENABLE_NOISE_THRESHOLD;   // noise threshold ("inputThreshold" in scene files)
  bool mENABLE_POWEROFF_DELAY;    // power-off delay ("powerOffDelay" in scene files)
  bool mENABLE_DETECT_SUBWOOFER;  // subwoofer detection
  bool mENABLE_DEFAULT_ENG;       // English as the default language
  bool mFORCE_LANGUAGE_ENG;       // English forced
  bool mENABLE_RUSSIA;            // Russian offered
  bool mENABLE_DEUTSCH;           // German offered
  bool mENABLE_SPANISH;           // Spanish offered
  bool mENABLE_BODER;             // window border shown
  bool mENABLE_SOURCE_TICK;       // source tick marks
  bool mENABLE_KTV;               // karaoke functions
  bool mENABLE_COMPRESSOR;        // compressor
  bool mENABLE_COMPRESSOR2;       // compressor of the second kind
  bool mENABLE_COMPRESSOR_ON;     // compressor on/off switch
  bool mENABLE_AUTO_ON;           // automatic power-on switch
  bool mENABLE_CS_AUTO;           // automatic cross-source switching
  bool mENABLE_CUSTOM_EQ;         // custom EQ
  bool mENABLE_NOISE_SWITCH;      // noise switch
  bool mENABLE_FORCE_UPDATE;      // forced firmware update
  bool mENABLE_AUTO_RETURN;       // automatic reply
  bool mUPDATE_FLASH_FIRST;       // upgrade the DSP flash before the microcontroller
  bool mOnly12dBxPassFilter;      // high- and low-pass slopes offered only in multiples of 12 dB
  bool mHAS_LINK_GROUP;           // link group menu
  bool mHAS_LINK_SEL_CH_BUTTON;   // link channel-selection buttons (link groups act)
  bool mHAS_DELAY_LINK_BUTTON;    // delay link buttons
  bool mSHOW_PHASE;               // phase controls shown
  bool mNO_BRIDGE_PHASE;          // phase handling on bridging
  bool mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE;  // unbridging clears the output types
  bool mSET_PHASE_0_WHEN_UNBRIDGE;           // unbridging sets the phase to 0
  bool mCLEAR_MIXER_WHEN_UNBRIDGE;           // unbridging clears the mixer
  bool mRESET_OUTPUT_DISABLE_BRIDGE;         // output reset switches bridging off
  bool mDEFAULT_IS_EMPTIED;                  // output reset sets the output types to empty
  bool mSUPPORT_USB_DEVICE_OPTION;           // USB device options (UDP and SCP sources)
  bool mSUPPORT_FLOAT_TRIM;                  // fractional trim values
  bool mSUPPORT_AUX_CROSS_SOURCE_MIXER;      // AUX cross-source mixer
  bool mENABLE_FREQ_ADJUST_SMALL;            // frequency steps of 1 Hz instead of logarithmic steps
                                             // (StepFrequencyLog)
  bool mENABLE_IRC_TARGET_CURVE;             // IRC target curve
  bool mENABLE_FACTORY_TEST;                 // factory test
  bool mENABLE_DETECT_SUBWOOFER_ONLY;        // subwoofer detection only
  bool mENABLE_3POINT_SPK_IRC;               // three-point speaker IRC
  bool mENABLE_TARGET_EQ;                    // target EQ
  bool mENABLE_SPLIT_CROSS_SOURCE_MIX;       // split cross-source mixing
  std::int32_t
      mSPLIT_CROSS_SOURCE_MIX_CH;     // extra mixer input columns of split cross-source mixing
  bool mENABLE_A2B_CROSS_SOURCE_MIX;  // A2B cross-source mixing (extra mixer inputs)
  bool mMXIER_CMD_FORMAT_CS47048;     // mixer command format of the CS47048 DSP
  bool mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE;  // split cross-source mixing forced for the same
                                                   // source
  std::int32_t mFIRST_IN_CH_RUN_ON_DSP2;  // first input channel that runs on the second DSP; 0 = no
                                          // second DSP (gates the monitor map)
  std::int32_t mMIXER_HI_LEVEL_LIMIT_CH_NUM;   // high-level input channel limit of the mixer
  bool mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF;  // mixer channel names differ by area
  bool mSUPPORT_HI_LEVEL_CROSS_SOURCE_MIXER;   // high-level cross-source mixer
  bool mENABLE_VERTICAL_SLIDER;  // vertical-slider layout; among its effects, delay texts carry no
                                 // unit
  bool mNO_LIMIT_OUTPUT_TYPE_SELECTABLE;  // every output type selectable on every channel
  std::int32_t mEQ_BANDS_COUNT_TYPE;      // kind of EQ band count
  bool mVOLUME_MAP;                       // logarithmic main volume mapping
  std::int32_t mCOMPANY_URL;              // company link shown
  bool mEQ_TEXT_LINE_GRAY_CURVE_BLUE;     // EQ chart colours: text and grid lines grey, curve blue
  std::uint32_t mCRUVE_FORCE_COLOR;       // forced EQ curve colour; 0 = default colour
  bool mUSE_FULL_PASS_FILTER_NAME;        // full pass-filter names in the EQ view
  std::int32_t mJIELI_PLATFORM;  // the device uses the JieLi chip platform (external download tool)
  std::int32_t mHAS_MAIN_DLG_VERSION;          // main window shows version captions
  std::int32_t mHIDE_FORCE_UPDATE_BOX;         // forced update box hidden
  std::int32_t mEQ_FREQ_MIN;                   // lowest EQ, high-pass and low-pass frequency in Hz
  std::int32_t mOUTPUT_EQ_NUMBER;              // EQ bands per output channel shown
  bool mEQ_4BANDS_NOT_AJUST;                   // the first four EQ bands are not adjustable
  bool mUSE_VORNA_OUTPUT_TYPE;                 // customer output-type naming (changes output type
                                               // groups)
  bool mUSE_SKY_OUTPUT_TYPE;                   // height ("sky") output types 29 to 32
  bool mOUTPUT_VISIBLE;                        // output selection buttons shown
  bool mUSE_LESS_PERCENT_FOR_WOOFER;           // subwoofer outputs get the smaller mix percentage
  std::int32_t mLESS_PERCENT;                  // the smaller mix percentage
  bool mUSE_LESS_PERCENT_ON_SWITCH;            // the smaller percentage is used on switching
  std::int32_t mWOOFER_OFFSET;                 // offset of the subwoofer outputs
  bool mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER;  // low-level cross-source mixer
  bool mMIXER_NO_EXTRA_COLUMN;        // the mixer hides no extra rows by its column_ controls
  std::int32_t mMIXER_CH_WIDTH;       // mixer cell width in pixels
  std::int32_t mMIXER_CH_HEIGHT;      // mixer cell height in pixels
  std::int32_t mMIXER_MAX_INPUT_CH;   // mixer input channels per source (rows of the mix volume
                                      // matrix in files)
  std::int32_t mMIXER_MAX_OUTPUT_CH;  // mixer output channels per source
  std::int32_t mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER;   // mixer input channels shown at once
  std::int32_t mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER;  // mixer output channels shown at once
  bool mMIXER_HAS_INPUT_DELAY;                       // the mixer includes input delays
  bool mLINK_SUB_CH_VOL;                             // volume linked across the subwoofer pair
  bool mLINK_LR_CH_VOL;                              // volume linked to the left/right partner
  bool mSELECT_LINK_CHANNEL;                         // left/right linked tuning selectable
  bool mLOCK_HIDE;                                   // output lock button hidden
  bool mLINK_LR_CH_DELAY;                            // delay linked to the left/right partner
  bool mLINK_SEL_CH_DELAY;                           // delay linked across delay link groups
  bool mLINK_CH_VOL_WITH_DELTA;                      // linked volumes keep their differences
  bool mLINK_CH_DELAY_WITH_DELTA;                    // linked delays keep their differences
  bool mLINK_SELECTED_CH_EQ_WITH_DELTA;              // linked EQ edits keep the differences
  bool mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK;       // linking copies only the selected EQ band
  bool mDEFAULT_LINK_PHASE;                          // phase linked by default
  bool mDEFAULT_LINK_MUTE;                           // mute linked by default
  std::int32_t mOUT_LINK_STAGE1_NUM;  // outputs below this index form link stage 1, the rest stage
                                      // 2
  bool mVOLUME_SHOW_NO_DB;            // volume texts without "dB"
  bool mVOLUME_SHOW_NO_OFF;           // volume texts without an off state
  std::int32_t mMAIN_VOLUME_SLIDER_MAX;        // main volume slider maximum
  std::int32_t mMAIN_VOLUME_SLIDER_MIN;        // main volume slider minimum
  std::int32_t mMAIN_VOLUME_SLIDER_DEFAULT;    // main volume slider default
  std::int32_t mMAIN_VOLUME_VALUE_DIFF_TO_UI;  // difference between the device value and the shown
                                               // main volume
  std::int32_t mMAIN_VOLUME_MAX;               // main volume maximum (device value)
  std::int32_t mMAIN_VOLUME_MIN;               // main volume minimum (device value)
  float mMAX_DELAY_MS;                         // largest delay in milliseconds
  float mMAX_DELAY_CM;                         // largest delay in centimetres
  float mMAX_DELAY_INCH;                       // largest delay in inches
  bool mFLOAT_DELAY;                           // delays kept and shown as fractional values
  std::int32_t mEQ_FACTOR_PRECISION;           // decimals of Q values
  float mEQ_FACTOR_MAX;                        // largest Q
  float mEQ_FACTOR_MIN;                        // smallest Q
  float mEQ_FACTOR_STEP;                       // Q step
  std::int32_t mChVolumeStep;                  // channel volume step (slider units)
  float mChVolumeEditDiff;                     // offset added to the shown channel volume
  bool mAlignTrimTo5;                          // trims aligned to steps of 5
  bool mMixerVol_ShowdB;                       // mixer volumes shown in dB
  std::int32_t mMixerVol_Max;                  // mixer volume maximum
  std::int32_t mMixerVol_Min;                  // mixer volume minimum
  bool mSEND_TOGETHER;                         // linked channels sent in one command
  bool mNO_MUTE_ON_MAIN_VOL;                   // main volume has no mute position
  bool mNO_MUTE_ON_CH_VOL;                     // channel volume changes do not unmute
  bool mNOISE_GATE_HAS_TWO_LAYER;              // noise gate with two layers
  bool mUNENABLE_INPUT_ZH;                     // Chinese text input refused
  bool mNO_OFF_FOR_ACC;                        // ACC has no off state
  bool mTR3307M_UI;                            // user interface layout of another model
  bool mNO_FW_NEWER_DIALOG;                    // no dialog that offers newer firmware
  std::int32_t mMIN_NOISE_THRESHOLD;           // lowest noise threshold
  std::int32_t mCROSS_SOURCE_MIX_MAX_GAIN;     // cross-source mix maximum gain
  std::int32_t mDEFAULT_MAIN_VOLUME;           // main volume of a reset Profile
  std::uint32_t mDISCONNECT_BUTTON_COLOR;      // colour of the disconnect button
  bool mTitleBarSButtonNeedChangeColor;  // the speaker-ohm selection buttons are coloured by the
                                         // program
  bool mNEED_NIMBUS_FONT;                // the embedded Nimbus fonts are needed
  bool mNEED_PER_CH_EQ_PIC;              // per-channel EQ pictures
  bool mNEED_PER_CH_SPK_PIC;             // per-channel speaker pictures
  std::int32_t mDEFAULT_WINDOW_WIDTH;    // default window width in pixels
  std::int32_t mDEFAULT_WINDOW_HEIGHT;   // default window height in pixels
  std::int32_t
      mOUT_CH_EQ_BANDS[32];       // EQ band count of each output channel; copied into every Profile
  std::int32_t mCrossoverPreset;  // crossover preset set 1 to 6 (other values: the default set)
  bool mCrossoverUseLinkwitzRiley;  // crossover presets use the Linkwitz-Riley filter type column
  char16_t mAlignStr[64];           // closing text of the record
  bool mSUPPORT_HI_LEVEL_16CH_SWITCH;  // switch between A2B input and 16 high-level input channels
                                       // ("hiLevel16ChSwitch" in scene files)
};

// The table the program runs with (the compiled-in table, or the one a test
// installed). Never empty.
std::span<const ModelConfig> ModelTable();

// Record 0 of the compiled-in table, whatever table is installed.
const ModelConfig& CompiledInModel();

// The record at the current-model index. Safe from every thread.
const ModelConfig& CurrentModel();

// The current-model index: 0 at start. Read without a lock from every thread;
// the model switch is its only writer. An index outside the table is refused
// (returns false, index unchanged).
int GetCurrentModelIndex();
bool SetCurrentModelIndex(int index);

// Number of records in the table.
int GetModelCount();

// Index of the first record whose mFwModelID equals the id, else -1. Logs
// "findModel(%d) => %d" or "findModel(%d) => -1 (not found)".
int findModel(int fwModelId);

// Number of records whose mFwModelID equals the id.
int CountModelsWithFwId(int fwModelId);

// Clears `indexes`, then appends the index of every record whose mFwModelID
// equals the id, in index order.
void CollectModelIndexesForFw(int fwModelId, std::vector<int>& indexes);

// Start-up hook, called once before the main window is created; does nothing.
void InitModelSelection();

// Choosing among several models at run time is switched off: false.
bool IsMultiModelEnabled();

// Installs another table (and sets the current-model index to `current`) for
// the lifetime of this object, then restores the previous table and index.
// For tests that reach branches the compiled-in record switches off. Not for
// use while other threads read the model.
class ScopedModelTableForTest {
 public:
  explicit ScopedModelTableForTest(std::vector<ModelConfig> records, int current = 0);
  ~ScopedModelTableForTest();
  ScopedModelTableForTest(const ScopedModelTableForTest&) = delete;
  ScopedModelTableForTest& operator=(const ScopedModelTableForTest&) = delete;

 private:
  std::vector<ModelConfig> records_;
  std::span<const ModelConfig> table_;
  const std::span<const ModelConfig>* previousTable_;
  int previousIndex_;
};

}  // namespace velmox::model
