// The window class table.
#include "ui/window_table.h"

#include <cstdio>
#include <cstdlib>

namespace velmox::ui {

namespace {
// Holds one fixed row per window class and finds a row by its C++ class name. The short constants
// below let a row OR its trait flags together on one line. The rows are constant data with static
// storage, so WindowClass can hand out a reference that stays valid for the whole run. Class names
// and titles repeat between rows ("CustomEqWnd", "msgwnd"), so only the type serves as the key.
constexpr std::uint32_t kLogs = kTraitLogsNotify;
constexpr std::uint32_t kFilter = kTraitKeyFilter;
constexpr std::uint32_t kBuilder = kTraitBuilder;
constexpr std::uint32_t kText = kTraitQueryText;
// Each flag is its own bit, so a row's OR loses nothing: CMainWnd has 16 | 1 | 4 | 8 = 29.
constexpr std::uint32_t kHandle = kTraitHandleMessage;
// The rows that set this flag also set kNoCustom, giving 32 | 64 = 96 for CFilterSettingImportWnd.
constexpr std::uint32_t kKitSys = kTraitKitSysCommand;
constexpr std::uint32_t kNoCustom = kTraitNoCustomMessage;
}  // namespace

// The model-select window's skin is inline layout text held by its own
// class; the table marks it with an empty skin.
const std::array<WindowClassInfo, kWindowClassCount> kWindowClasses = {{
    {"CAboutWnd", "AboutWnd", "XML_ABOUT", "msgwnd", kLogs},
    {"CAutoCalWnd", "AutoCalWnd", "XML_AUTO_CAL", "updatefwwnd",
     kHandle | kLogs | kFilter | kBuilder},
    {"CAutoEqMainWnd", "AutoEqMainWnd", "XML_AUTO_EQ_MAIN", "autoeqmainwnd",
     kHandle | kBuilder | kKitSys | kNoCustom},
    {"CFilterSettingImportWnd", "FilterSettingImportWnd", "XML_FILTER_SETTING_IMPORT", "",
     kKitSys | kNoCustom},
    {"CCompressorsOnWnd", "CompressorsOnWnd", "XML_COMPRESSORS_ON", "CompressorsOnWnd", kLogs},
    {"CCompressorWnd", "CustomEqWnd", "XML_COMPRESSOR", "msgwnd", kHandle | kLogs | kBuilder},
    {"CSAutoWnd", "CSAutoWnd", "XML_CS_AUTO", "CSAutoWnd", kLogs},
    {"CCustomEqWnd", "CustomEqWnd", "XML_CUSTOM_EQ", "msgwnd", kHandle | kLogs | kBuilder},
    {"CForceUpdateWnd", "ForceUpdateWnd", "XML_FORCE_UPDATE", "updatefwwnd",
     kHandle | kLogs | kFilter},
    {"CKtvWnd", "KtvWnd", "XML_KTV", "msgwnd", kHandle | kLogs},
    {"CLoadingWnd", "LoadingWnd", "XML_LOADING", "loadingwnd", kTraitNone},
    {"CLoginWnd", "LoginWnd", "XML_LOGIN", "Loginwnd", kHandle | kLogs | kFilter},
    {"CMemWrWnd", "MemWrWnd", "XML_MEM_WR", "memwrwnd", kHandle | kLogs | kFilter},
    {"CMcuCmdDebugWnd", "McuCmdDebugWnd", "XML_MCU_CMD_DEBUG", "McuCmdDebugWnd", kTraitNone},
    {"CMixerWnd", "MixerWnd", "XML_MIXER", "MixerWnd", kHandle | kLogs | kBuilder},
    {"CMsgCheckBoxWnd", "MsgCheckBoxWnd", "XML_CHECKBOX_MSG", "msgcbwnd", kTraitNone},
    {"CModelSelectWnd", "ModelSelectWnd", "", "modelselectwnd", kKitSys | kNoCustom},
    {"CMsgLinkSelWnd", "CMsgLinkSelWnd", "XML_LINK_SEL", "msgcbwnd", kTraitNone},
    {"CNameMsgWnd", "NameMsgWnd", "XML_MSG_NAME", "namemsgwnd", kTraitNone},
    {"CNoiseGateWnd", "NoiseGateWnd", "XML_NOISE_GATE", "noise_gate_wnd",
     kHandle | kLogs | kBuilder},
    {"CNoiseThresholdWnd", "NoiseThresholdWnd", "XML_NOISE_THRESHOLD", "msgwnd", kHandle | kLogs},
    {"CPowerOnDelayWnd", "PowerOnDelayWnd", "XML_POWERON_DELAY", "poweron_delay_wnd",
     kHandle | kLogs | kBuilder},
    {"CPreferenceWnd", "PreferenceWnd", "XML_PREFERENCE", "prefwnd",
     kHandle | kLogs | kFilter | kBuilder},
    {"CSceneWnd", "MsgWnd", "XML_SENCE_PROFILE", "scenewnd", kTraitNone},
    {"CPowerOffDelayWnd", "PowerOffDelayWnd", "XML_POWEROFF_DELAY", "msgwnd", kHandle | kLogs},
    {"CMainWnd", "MainWnd", "XML_MAIN", "", kHandle | kLogs | kBuilder | kText},
    {"CMsgWnd", "MsgWnd", "XML_MSG", "msgwnd", kTraitNone},
    {"CPopWnd", "PopWnd", "popup.xml", "", kFilter},
    {"CA2BDlWnd", "A2BDlWnd", "XML_A2B_DL", "a2bdlwnd", kHandle | kFilter | kKitSys | kNoCustom},
    {"CUpdateFwWnd", "UpdateFwWnd", "XML_UPDATE_FW", "updatefwwnd", kHandle | kLogs | kFilter},
}};

// The name must match exactly, with its case and leading "C": "CMsgWnd" finds a row, "MsgWnd" does
// not.
const WindowClassInfo& WindowClass(std::string_view type) {
  // A linear scan needs no sorted table, so rows may stand in any order, but each type must be
  // unique because the first match wins.
  for (const auto& info : kWindowClasses) {
    if (info.type == type) return info;
  }
  // A string_view need not end in a null, so the length goes in as the precision, which printf
  // takes as an int.
  std::fprintf(stderr, "window class %.*s is not in the window table\n",
               static_cast<int>(type.size()), type.data());
  // abort does not return, so the function needs no value for an unknown type.
  std::abort();
}

}  // namespace velmox::ui
