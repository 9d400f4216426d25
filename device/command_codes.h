// Wire constants of the unit's command frames: groups, operations,
// acknowledgement statuses, every command code, and the names the logs and the
// raw command console show for groups and commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmox::device {

// Command groups (`mcmd`, byte 4 of an output report).
namespace group {
// CommandGroupName() and CommandName() both switch on these numbers, so a new group needs a case
// in each. Until it has one, both return an empty view for it, as they do now for 0, 5, 6 and
// anything above 7.
inline constexpr std::uint8_t DSP = 1;
inline constexpr std::uint8_t FLASH = 2;
inline constexpr std::uint8_t MCU = 3;
inline constexpr std::uint8_t DWRITE = 4;  // no command names and no encoder
inline constexpr std::uint8_t KTV = 7;
}  // namespace group

// Operations (`optype`).
inline constexpr std::uint8_t OP_SET = 0xBB;     // write request from the PC
// The command code is the same in both directions, and this byte tells a write from a read:
// DSP_AMP_MUTE goes out as 63 with OP_SET from Amp_Mute_Ctrl() and as 63 with OP_GET from
// Get_Amp_Mute(). Write() uses OP_SET, Read() and ReadOrQueue() use OP_GET.
inline constexpr std::uint8_t OP_GET = 0x66;     // read request from the PC
inline constexpr std::uint8_t OP_UPDATE = 0xDD;  // value frame from the unit
inline constexpr std::uint8_t OP_ACK = 0xEE;     // the unit's acknowledgement of an OP_SET

// Status byte (payload byte 0) of an OP_ACK frame. Any other value is treated
// like a refusal.
inline constexpr std::uint8_t ACK_READY = 0x0A;
// Differs from a plain refusal in that the same frame may be sent again, so code that tests an
// acknowledgement has to check for this value before it treats "not ACK_READY" as final.
inline constexpr std::uint8_t ACK_NOT_READY = 0x60;  // busy; the upgrade transfer retransmits

// Frame layout limits.
inline constexpr std::uint8_t kSyncByte1 = 0xAA;
inline constexpr std::uint8_t kSyncByte2 = 0x55;
inline constexpr std::uint8_t kSyncByte2Alt = 0x88;   // some units answer with 0x88
// DeviceCommands::Write() refuses anything longer, and the fixed limits of the command methods are
// worked out from it. A link command has 3 leading bytes and 2 per pair, so 27 pairs fill a frame
// exactly: 3 + 27 * 2 = 57. Changing this number means working those limits out again.
inline constexpr std::size_t kMaxPayload = 57;        // L is at most 60 = 3 + 57
// The report id comes first, so an offset into the report is one more than the same offset into
// the 64 frame bytes.
inline constexpr std::size_t kOutputReportSize = 65;  // report id + 64 frame bytes

// Mode byte of a handshake reply or report (MCU_HANDSHAKE payload byte 0).
inline constexpr std::uint8_t MCU_MODE_UNNORMAL = 0xF0;   // loader: no application running
inline constexpr std::uint8_t MCU_MODE_NORMAL = 0xF1;     // application
inline constexpr std::uint8_t MCU_MODE_AUTH_FAIL = 0xF2;  // password required
// These three are second names for the mode bytes above, defined through them so that the two sets
// cannot drift apart. A switch may use either name of a value but not both, as equal case labels
// do not compile.
inline constexpr std::uint8_t kModeLoader = MCU_MODE_UNNORMAL;
inline constexpr std::uint8_t kModeApplication = MCU_MODE_NORMAL;
inline constexpr std::uint8_t kModePasswordRequired = MCU_MODE_AUTH_FAIL;

// Upgrade status of the device link. The reply decoders move it only by
// compare-exchange; while it is UPG_ENTER or UPG_START the session leaves the
// unit alone.
enum class UpgradeStatus : int {
  // Each value is written out, so adding or reordering entries does not shift the others. Being an
  // enum class it does not convert to int by itself: a log line or a comparison with a number
  // needs a cast.
  Idle = 0,
  UPG_ENTER = 16,
  UPG_START = 32,
  BIN_DATA = 48,
  UPG_WAIT_ACK = 49,
  UPG_FINISHED = 64,
  UPG_FAILED = 80,
  UPG_NOT_READY = 81,
  UPG_RECOVERY = 82,
  UPG_ERASED = 96,
};

// DSP group (1) command codes.
inline constexpr std::uint8_t DSP_SOURCE_CONFIG = 0;
// Codes from 0 to 83 double as the index into kDspCommandNames, so a code and its name have to
// stay at the same position. Here code 1 finds the second entry, "DSP_SOURCE_SWITCH". Giving a
// free code a meaning takes both a constant here and a changed entry in the table.
inline constexpr std::uint8_t DSP_SOURCE_SWITCH = 1;
inline constexpr std::uint8_t DSP_VOLUME = 2;
inline constexpr std::uint8_t DSP_SUBWOOFER_VOLUME = 3;
inline constexpr std::uint8_t DSP_MUTE = 4;
inline constexpr std::uint8_t DSP_FILTER_SET = 5;
inline constexpr std::uint8_t DSP_EQ_CH = 6;
inline constexpr std::uint8_t DSP_DELAY_CH = 7;
inline constexpr std::uint8_t DSP_TRIM_CH = 8;
inline constexpr std::uint8_t DSP_MUTE_CH = 9;
inline constexpr std::uint8_t DSP_PHASE_CH = 10;
inline constexpr std::uint8_t DSP_MIX_CH = 11;
inline constexpr std::uint8_t DSP_REMAP_CH = 12;
inline constexpr std::uint8_t DSP_CH_TYPE = 13;
inline constexpr std::uint8_t DSP_CH_LINK = 14;
inline constexpr std::uint8_t DSP_CH_LOCK = 15;
inline constexpr std::uint8_t DSP_BYPASS = 16;
inline constexpr std::uint8_t DSP_EQ_RESET = 17;
inline constexpr std::uint8_t DSP_EQ_BYPASS = 18;
inline constexpr std::uint8_t DSP_IRC_CTRL = 19;
inline constexpr std::uint8_t DSP_IRC_DISTANCE = 20;
inline constexpr std::uint8_t DSP_IRC_TRIM = 21;
inline constexpr std::uint8_t DSP_IRC_EQ = 22;
inline constexpr std::uint8_t DSP_IRC_SPK_SIZE = 23;
inline constexpr std::uint8_t DSP_IRC_SPK_PHASE = 24;
inline constexpr std::uint8_t DSP_IRC_SPK_LEVEL = 25;
inline constexpr std::uint8_t DSP_IRC_SPECTRUM = 26;
inline constexpr std::uint8_t DSP_IRC_NOISE_LEVEL = 27;
inline constexpr std::uint8_t DSP_IRC_RTA = 28;
inline constexpr std::uint8_t DSP_IRC_TEST_MIC = 29;
inline constexpr std::uint8_t DSP_IRC_SEL_TEST_MODULE = 30;
// Code 31 is skipped. The table holds the placeholder "31" in its place, which keeps this command
// at index 32; dropping that entry would shift the name of every later code by one.
inline constexpr std::uint8_t DSP_INPUT_TRIM_CH = 32;
inline constexpr std::uint8_t DSP_INPUT_CH_MUTE = 33;
inline constexpr std::uint8_t DSP_INPUT_CH_PHASE = 34;
inline constexpr std::uint8_t DSP_INPUT_EQ_CH = 35;
inline constexpr std::uint8_t DSP_INPUT_MIX_CH_TRIM = 36;
inline constexpr std::uint8_t DSP_INPUT_MIX_CH_PHASE = 37;
inline constexpr std::uint8_t DSP_INPUT_THRESHOLD = 38;
inline constexpr std::uint8_t DSP_INPUT_NOISE = 39;
inline constexpr std::uint8_t DSP_INPUT_MIX_CH_TRIM2 = 40;
inline constexpr std::uint8_t DSP_OUTPUT_METER = 41;
inline constexpr std::uint8_t DSP_INPUT_DELAY_CH = 42;
// Codes 43 to 47 are skipped, and five placeholders fill the table between DSP_INPUT_DELAY_CH at
// 42 and this entry at 48.
inline constexpr std::uint8_t DSP_CH_TRIM_LINK = 48;
inline constexpr std::uint8_t DSP_CH_DELAY_LINK = 49;
inline constexpr std::uint8_t DSP_SEL_REMOTE_CH = 50;
inline constexpr std::uint8_t DSP_REMOTE_CH_VOLUME = 51;
inline constexpr std::uint8_t DSP_CH_SOLO = 52;
inline constexpr std::uint8_t DSP_SPK_CH_CONFIG = 53;
inline constexpr std::uint8_t DSP_MIX_TYPE = 54;
inline constexpr std::uint8_t DSP_HPF_Q_FACT_MODE = 55;
inline constexpr std::uint8_t DSP_LPF_Q_FACT_MODE = 56;
inline constexpr std::uint8_t DSP_FACTORY_PRESET = 57;
inline constexpr std::uint8_t DSP_SETUP_MODE = 58;
inline constexpr std::uint8_t DSP_AUTO_EFFECTION_ON_OFF_CONTROL = 59;
inline constexpr std::uint8_t DSP_IRC_ACTIVE_BYPASS_CONTROL = 60;
inline constexpr std::uint8_t DSP_CS_AUTO_SETTING = 61;
inline constexpr std::uint8_t DSP_COMPRESSOR_SETTING = 62;
inline constexpr std::uint8_t DSP_AMP_MUTE = 63;
inline constexpr std::uint8_t DSP_INPUT_CH_DISTORT = 64;
inline constexpr std::uint8_t DSP_OUTPUT_CH_DISTORT = 65;
inline constexpr std::uint8_t DSP_MEM_DATA = 66;
inline constexpr std::uint8_t DSP_SPK_DIST = 67;
inline constexpr std::uint8_t DSP_MIX_SOURCE_SWITCH = 68;
inline constexpr std::uint8_t DSP_REM_OUT = 69;
inline constexpr std::uint8_t DSP_DSP_STATUS = 70;  // reported by the unit only
inline constexpr std::uint8_t DSP_CROSS_SOURCE_MIX = 71;
// Code 72 is skipped. Its placeholder is the text "0x48", which is 72 in hexadecimal, where the
// other gaps are written in decimal. It also begins with a digit, so IsNamedCommandEntry() rejects
// it like the rest.
inline constexpr std::uint8_t DSP_COMPRESSOR_ON_CH = 73;
inline constexpr std::uint8_t DSP_COMPRESSOR_SETTING2 = 74;
inline constexpr std::uint8_t DSP_SPK_OHM = 75;
inline constexpr std::uint8_t DSP_OUPUT_BRIDGE = 76;
inline constexpr std::uint8_t DSP_CROSS_SOURCE_MIX_CS47048 = 77;
inline constexpr std::uint8_t DSP_NOISE_GATE = 78;
// From code 78 on the two name functions differ: CommandName() still finds the table entry, while
// DspCommandLogName() prints the number.
inline constexpr std::uint8_t DSP_NOISE_GATE_DRC_GAIN = 79;
inline constexpr std::uint8_t DSP_NOISE_GATE_THRESHOLD = 80;
inline constexpr std::uint8_t DSP_SPK_OHM13_21 = 81;
inline constexpr std::uint8_t DSP_A2B_CTRL = 82;
// The last code the table covers: 84 entries serve the indices 0 to 83. A code 84 would need the
// array size raised along with the new entry, since CommandName() takes its bound from the array's
// size.
inline constexpr std::uint8_t DSP_HI_LEVEL_16CH_SWITCH = 83;
// Lies far beyond the table, so CommandName() and DspCommandLogName() each test for it by hand.
// Another code above 83 would need the same two tests to show up by name.
inline constexpr std::uint8_t DSP_MIX_TYPE2 = 131;

// FLASH group (2) command codes.
inline constexpr std::uint8_t FLASH_SECTOR_ERASE = 1;
inline constexpr std::uint8_t FLASH_CHIP_ERASE = 2;
inline constexpr std::uint8_t FLASH_PROGRAM_START = 3;
inline constexpr std::uint8_t FLASH_PROGRAM = 4;
inline constexpr std::uint8_t FLASH_PROGRAM_FINISH = 5;
// Codes 6 and 7 have no constant here, and CommandName() returns an empty view for them.
inline constexpr std::uint8_t FLASH_SCENE_SAVE = 8;
inline constexpr std::uint8_t FLASH_SCENE_READ = 9;
inline constexpr std::uint8_t FLASH_SCENE_DELETE = 10;
inline constexpr std::uint8_t FLASH_SCENE_NAME = 11;
inline constexpr std::uint8_t FLASH_SCENE_PROFILE = 12;
inline constexpr std::uint8_t FLASH_SCENE_PROFILE_SIZE = 13;
inline constexpr std::uint8_t FLASH_SCENE_ID = 14;
inline constexpr std::uint8_t FLASH_SCENE_VALID = 15;

// MCU group (3) command codes.
inline constexpr std::uint8_t MCU_UPG_ENTER = 1;
inline constexpr std::uint8_t MCU_UPG_START = 2;
inline constexpr std::uint8_t MCU_UPG_DATA = 3;
inline constexpr std::uint8_t MCU_UPG_FINISH = 4;
inline constexpr std::uint8_t MCU_GPIO_WRITE = 5;
inline constexpr std::uint8_t MCU_GPIO_READ = 6;
inline constexpr std::uint8_t MCU_UART_TEST = 7;
inline constexpr std::uint8_t MCU_HANDSHAKE = 8;
inline constexpr std::uint8_t MCU_PASSWORD_CONTROL = 9;
inline constexpr std::uint8_t MCU_GET_SW_VER = 10;
inline constexpr std::uint8_t MCU_GET_DSPFLASH_VER = 11;
inline constexpr std::uint8_t MCU_GET_BOOTLOADER_VER = 12;
inline constexpr std::uint8_t MCU_PASSWORD_INFO = 13;
inline constexpr std::uint8_t MCU_GET_BT_VER = 14;
inline constexpr std::uint8_t MCU_PC_CONNECT = 31;
inline constexpr std::uint8_t MCU_TEST_PIN = 65;
inline constexpr std::uint8_t MCU_INIT = 96;
inline constexpr std::uint8_t MCU_REBOOT = 143;
inline constexpr std::uint8_t MCU_FACTORY_RESET = 144;
inline constexpr std::uint8_t MCU_POWEROFF_DELAY = 145;
inline constexpr std::uint8_t MCU_ACC = 146;
inline constexpr std::uint8_t MCU_PING = 147;
inline constexpr std::uint8_t MCU_USB_POWER = 149;
inline constexpr std::uint8_t MCU_REMOUT_DELAY = 151;
inline constexpr std::uint8_t MCU_UPG_BL_ENTER = 160;  // bootloader upgrade
inline constexpr std::uint8_t MCU_UPG_BL_START = 161;
inline constexpr std::uint8_t MCU_UPG_BL_DATA = 162;
inline constexpr std::uint8_t MCU_UPG_BL_FINISH = 163;
// This set has start, data and finish but no enter code, so the steps cannot be mapped from the
// other two sets by adding a fixed offset to all four.
inline constexpr std::uint8_t MCU2_UPG_START = 168;  // second microcontroller
inline constexpr std::uint8_t MCU2_UPG_DATA = 169;
inline constexpr std::uint8_t MCU2_UPG_FINISH = 170;

// KTV (karaoke) group (7) command codes.
inline constexpr std::uint8_t KTV_MIC_VOLUME = 1;
inline constexpr std::uint8_t KTV_MUSIC_VOLUME = 2;
inline constexpr std::uint8_t KTV_HOWLING = 3;
inline constexpr std::uint8_t KTV_ECHO_LEVEL = 4;
// The one KTV command whose value KtvWrite() sends as two bytes; the others carry a single byte.
inline constexpr std::uint8_t KTV_ECHO_DELAY = 5;
inline constexpr std::uint8_t KTV_REVERB_LEVEL = 6;
inline constexpr std::uint8_t KTV_REVERB_TIME = 7;
inline constexpr std::uint8_t KTV_VOICE_CHANGER = 8;
inline constexpr std::uint8_t KTV_BASS_GAIN = 9;
inline constexpr std::uint8_t KTV_TREBLE_GAIN = 10;

// The DSP name table, indexed by command code. Entries that are empty or begin
// with a digit stand where no command exists; the send and decoder logs still
// print them as they are.
inline constexpr std::array<std::string_view, 84> kDspCommandNames = {
    "DSP_SOURCE_CONFIG",
    "DSP_SOURCE_SWITCH",
    "DSP_VOLUME",
    "DSP_SUBWOOFER_VOLUME",
    "DSP_MUTE",
    "DSP_FILTER_SET",
    "DSP_EQ_CH",
    "DSP_DELAY_CH",
    "DSP_TRIM_CH",
    "DSP_MUTE_CH",
    "DSP_PHASE_CH",
    "DSP_MIX_CH",
    "DSP_REMAP_CH",
    "DSP_CH_TYPE",
    "DSP_CH_LINK",
    "DSP_CH_LOCK",
    "DSP_BYPASS",
    "DSP_EQ_RESET",
    "DSP_EQ_BYPASS",
    "DSP_IRC_CTRL",
    "DSP_IRC_DISTANCE",
    "DSP_IRC_TRIM",
    "DSP_IRC_EQ",
    "DSP_IRC_SPK_SIZE",
    "DSP_IRC_SPK_PHASE",
    "DSP_IRC_SPK_LEVEL",
    "DSP_IRC_SPECTRUM",
    "DSP_IRC_NOISE_LEVEL",
    "DSP_IRC_RTA",
    "DSP_IRC_TEST_MIC",
    "DSP_IRC_SEL_TEST_MODULE",
    "31",
    "DSP_INPUT_TRIM_CH",
    "DSP_INPUT_CH_MUTE",
    "DSP_INPUT_CH_PHASE",
    "DSP_INPUT_EQ_CH",
    "DSP_INPUT_MIX_CH_TRIM",
    "DSP_INPUT_MIX_CH_PHASE",
    "DSP_INPUT_THRESHOLD",
    "DSP_INPUT_NOISE",
    "DSP_INPUT_MIX_CH_TRIM2",
    "DSP_OUTPUT_METER",
    "DSP_INPUT_DELAY_CH",
    "43",
    "44",
    "45",
    "46",
    "47",
    "DSP_CH_TRIM_LINK",
    "DSP_CH_DELAY_LINK",
    "DSP_SEL_REMOTE_CH",
    "DSP_REMOTE_CH_VOLUME",
    "DSP_CH_SOLO",
    "DSP_SPK_CH_CONFIG",
    "DSP_MIX_TYPE",
    "DSP_HPF_Q_FACT_MODE",
    "DSP_LPF_Q_FACT_MODE",
    "DSP_FACTORY_PRESET",
    "DSP_SETUP_MODE",
    "DSP_AUTO_EFFECTION_ON_OFF_CONTROL",
    "DSP_IRC_ACTIVE_BYPASS_CONTROL",
    "DSP_CS_AUTO_SETTING",
    "DSP_COMPRESSOR_SETTING",
    "DSP_AMP_MUTE",
    "DSP_INPUT_CH_DISTORT",
    "DSP_OUTPUT_CH_DISTORT",
    "DSP_MEM_DATA",
    "DSP_SPK_DIST",
    "DSP_MIX_SOURCE_SWITCH",
    "DSP_REM_OUT",
    "DSP_DSP_STATUS",
    "DSP_CROSS_SOURCE_MIX",
    "0x48",
    "DSP_COMPRESSOR_ON_CH",
    "DSP_COMPRESSOR_SETTING2",
    "DSP_SPK_OHM",
    "DSP_OUPUT_BRIDGE",
    "DSP_CROSS_SOURCE_MIX_CS47048",
    "DSP_NOISE_GATE",
    "DSP_NOISE_GATE_DRC_GAIN",
    "DSP_NOISE_GATE_THRESHOLD",
    "DSP_SPK_OHM13_21",
    "DSP_A2B_CTRL",
    "DSP_HI_LEVEL_16CH_SWITCH",
};

// False for a placeholder entry of the DSP name table (empty or beginning with
// a digit).
constexpr bool IsNamedCommandEntry(std::string_view entry) {
  // The test for empty has to come first: front() on an empty view is undefined, and && stops
  // before reaching it. "31" and "0x48" give false, "DSP_VOLUME" gives true. A real command name
  // must therefore not begin with a digit.
  return !entry.empty() && !(entry.front() >= '0' && entry.front() <= '9');
}

// "DSP", "FLASH", "MCU", "DWRITE", "KTV"; an empty view for any other group.
constexpr std::string_view CommandGroupName(std::uint8_t grp) {
  // The returned views point at string literals, so they stay valid for the whole run and a caller
  // may keep them without copying.
  switch (grp) {
    case group::DSP:
      return "DSP";
    case group::FLASH:
      return "FLASH";
    case group::MCU:
      return "MCU";
    case group::DWRITE:
      return "DWRITE";
    case group::KTV:
      return "KTV";
    default:
      return {};
  }
}

// The name of a command, or an empty view when it has none (placeholders,
// unknown codes, the DWRITE group, the unnamed upgrade codes).
constexpr std::string_view CommandName(std::uint8_t grp, std::uint8_t command) {
  // The group is chosen first because command codes repeat between groups: code 1 is
  // DSP_SOURCE_SWITCH, FLASH_SECTOR_ERASE, MCU_UPG_ENTER or KTV_MIC_VOLUME, depending on the
  // group.
  switch (grp) {
    case group::DSP:
      // Keeps the index inside the table. A byte can reach 255 but the table ends at 83, so 84 and
      // up go to the line below the block.
      if (command < kDspCommandNames.size()) {
        const std::string_view entry = kDspCommandNames[command];
        // Placeholders become an empty view here, so a caller can take "empty" as "no such
        // command". Code 72 finds "0x48" and returns empty, while code 73 returns
        // "DSP_COMPRESSOR_ON_CH".
        return IsNamedCommandEntry(entry) ? entry : std::string_view{};
      }
      // Reached for codes 84 to 255, of which 131 has a name. Both arms are spelled as string_view
      // because the conditional operator needs one common type.
      return command == DSP_MIX_TYPE2 ? std::string_view{"DSP_MIX_TYPE2"} : std::string_view{};
    case group::FLASH:
      // FLASH, MCU and KTV names come from switches, not from a table, so their gaps need no
      // placeholders. A new code in these groups needs its own case, or it comes back without a
      // name.
      switch (command) {
        case FLASH_SECTOR_ERASE:
          return "FLASH_SECTOR_ERASE";
        case FLASH_CHIP_ERASE:
          return "FLASH_CHIP_ERASE";
        case FLASH_PROGRAM_START:
          return "FLASH_PROGRAM_START";
        case FLASH_PROGRAM:
          return "FLASH_PROGRAM";
        case FLASH_PROGRAM_FINISH:
          return "FLASH_PROGRAM_FINISH";
        case FLASH_SCENE_SAVE:
          return "FLASH_SCENE_SAVE";
        case FLASH_SCENE_READ:
          return "FLASH_SCENE_READ";
        case FLASH_SCENE_DELETE:
          return "FLASH_SCENE_DELETE";
        case FLASH_SCENE_NAME:
          return "FLASH_SCENE_NAME";
        case FLASH_SCENE_PROFILE:
          return "FLASH_SCENE_PROFILE";
        case FLASH_SCENE_PROFILE_SIZE:
          return "FLASH_SCENE_PROFILE_SIZE";
        case FLASH_SCENE_ID:
          return "FLASH_SCENE_ID";
        case FLASH_SCENE_VALID:
          return "FLASH_SCENE_VALID";
        default:
          // Takes 0, 6, 7 and everything above 15.
          return {};
      }
    case group::MCU:
      switch (command) {
        case MCU_UPG_ENTER:
          return "MCU_UPG_ENTER";
        case MCU_UPG_START:
          return "MCU_UPG_START";
        case MCU_UPG_DATA:
          return "MCU_UPG_DATA";
        case MCU_UPG_FINISH:
          return "MCU_UPG_FINISH";
        case MCU_GPIO_WRITE:
          return "MCU_GPIO_WRITE";
        case MCU_GPIO_READ:
          return "MCU_GPIO_READ";
        case MCU_UART_TEST:
          return "MCU_UART_TEST";
        case MCU_HANDSHAKE:
          return "MCU_HANDSHAKE";
        case MCU_PASSWORD_CONTROL:
          return "MCU_PASSWORD_CONTROL";
        case MCU_GET_SW_VER:
          return "MCU_GET_SW_VER";
        case MCU_GET_DSPFLASH_VER:
          return "MCU_GET_DSPFLASH_VER";
        case MCU_GET_BOOTLOADER_VER:
          return "MCU_GET_BOOTLOADER_VER";
        case MCU_PASSWORD_INFO:
          return "MCU_PASSWORD_INFO";
        case MCU_GET_BT_VER:
          return "MCU_GET_BT_VER";
        case MCU_PC_CONNECT:
          return "MCU_PC_CONNECT";
        case MCU_TEST_PIN:
          return "MCU_TEST_PIN";
        case MCU_REBOOT:
          return "MCU_REBOOT";
        case MCU_FACTORY_RESET:
          return "MCU_FACTORY_RESET";
        case MCU_POWEROFF_DELAY:
          return "MCU_POWEROFF_DELAY";
        case MCU_ACC:
          return "MCU_ACC";
        case MCU_PING:
          return "MCU_PING";
        case MCU_USB_POWER:
          return "MCU_USB_POWER";
        case MCU_REMOUT_DELAY:
          return "MCU_REMOUT_DELAY";
        default:
          // Besides unknown numbers, MCU_INIT and the upgrade codes from 160 to 170 end here,
          // although they have constants. A caller that wants to show them has to fall back on the
          // number.
          return {};
      }
    case group::KTV:
      switch (command) {
        case KTV_MIC_VOLUME:
          return "KTV_MIC_VOLUME";
        case KTV_MUSIC_VOLUME:
          return "KTV_MUSIC_VOLUME";
        case KTV_HOWLING:
          return "KTV_HOWLING";
        case KTV_ECHO_LEVEL:
          return "KTV_ECHO_LEVEL";
        case KTV_ECHO_DELAY:
          return "KTV_ECHO_DELAY";
        case KTV_REVERB_LEVEL:
          return "KTV_REVERB_LEVEL";
        case KTV_REVERB_TIME:
          return "KTV_REVERB_TIME";
        case KTV_VOICE_CHANGER:
          return "KTV_VOICE_CHANGER";
        case KTV_BASS_GAIN:
          return "KTV_BASS_GAIN";
        case KTV_TREBLE_GAIN:
          return "KTV_TREBLE_GAIN";
        default:
          // Takes 0 and everything above 10, as the KTV codes run from 1 to 10 without a gap.
          return {};
      }
    default:
      // DWRITE ends here with the unknown groups: CommandGroupName() knows it, but it has no
      // command names.
      return {};
  }
}

// How the send log and the first line of the DSP decoder name a DSP code: the
// name-table entry as it stands for codes below 78 (placeholders included),
// "DSP_MIX_TYPE2" for 131, else the number.
inline std::string DspCommandLogName(std::uint8_t command) {
  // The bound is 78, not the table's size, so codes 78 to 83 are logged as numbers: 77 gives
  // "DSP_CROSS_SOURCE_MIX_CS47048", 80 gives "80". Placeholders pass through unfiltered, so 72
  // gives "0x48". Raising the bound changes the log text, and going past 84 would read outside the
  // table.
  if (command < 78) return std::string(kDspCommandNames[command]);
  if (command == DSP_MIX_TYPE2) return "DSP_MIX_TYPE2";
  // The byte is promoted to int for to_string, so 90 comes out as the digits "90" and not as the
  // character with that code.
  return std::to_string(command);
}

}  // namespace velmox::device
