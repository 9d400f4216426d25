// The table of every window class of the program: its window class name, its
// skin id (a key of "xml\\res.xml", or a layout file name or inline layout)
// and its window title, with the operations it replaces beyond the shared
// pattern of DialogBase. A window finds its own row with WindowClass("CMsgWnd").
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmox::ui {

// Replacements a window makes beyond the shared pattern (bit flags).
enum WindowTraits : std::uint32_t {
  kTraitNone = 0,
  kTraitLogsNotify = 1u << 0,       // Notify writes "Notify %s\n" first
  kTraitKeyFilter = 1u << 1,        // own MessageHandler
  kTraitBuilder = 1u << 2,          // own CreateControl
  kTraitQueryText = 1u << 3,        // own QueryControlText
  kTraitHandleMessage = 1u << 4,    // own HandleMessage
  kTraitKitSysCommand = 1u << 5,    // keeps the kit's OnSysCommand
  kTraitNoCustomMessage = 1u << 6,  // keeps the kit's HandleCustomMessage
};

struct WindowClassInfo {
  std::string_view type;        // the C++ class, "CMsgWnd"
  std::string_view class_name;  // the window class name, "MsgWnd"
  std::string_view skin;        // skin id, "XML_MSG"
  std::string_view title;       // the native window's title, "msgwnd"
  std::uint32_t traits = kTraitNone;
};

inline constexpr std::size_t kWindowClassCount = 30;
extern const std::array<WindowClassInfo, kWindowClassCount> kWindowClasses;

// The row of `type`; a type not in the table is a programming error and
// stops the program.
const WindowClassInfo& WindowClass(std::string_view type);

// The skin ids that "xml\\res.xml" must map to a layout (the table's skins
// that are resource ids, each once).
inline constexpr std::array<std::string_view, 28> kSkinIds = {"XML_MAIN",
                                                              "XML_MSG",
                                                              "XML_LOADING",
                                                              "XML_CHECKBOX_MSG",
                                                              "XML_MSG_NAME",
                                                              "XML_LINK_SEL",
                                                              "XML_SENCE_PROFILE",
                                                              "XML_MIXER",
                                                              "XML_NOISE_THRESHOLD",
                                                              "XML_PREFERENCE",
                                                              "XML_KTV",
                                                              "XML_COMPRESSORS_ON",
                                                              "XML_COMPRESSOR",
                                                              "XML_CS_AUTO",
                                                              "XML_NOISE_GATE",
                                                              "XML_POWERON_DELAY",
                                                              "XML_POWEROFF_DELAY",
                                                              "XML_ABOUT",
                                                              "XML_CUSTOM_EQ",
                                                              "XML_AUTO_CAL",
                                                              "XML_AUTO_EQ_MAIN",
                                                              "XML_FILTER_SETTING_IMPORT",
                                                              "XML_UPDATE_FW",
                                                              "XML_FORCE_UPDATE",
                                                              "XML_A2B_DL",
                                                              "XML_LOGIN",
                                                              "XML_MEM_WR",
                                                              "XML_MCU_CMD_DEBUG"};

}  // namespace velmox::ui
