// Window message numbers that the device link posts: handshake results and
// the values its reply decoders turn frames into.
#pragma once

#include "platform/messages.h"

namespace velmox::device {

using platform::UINT;

inline constexpr UINT WM_READ_DSP_VALUE = 1234;     // wParam DSP code; lParam value or record
inline constexpr UINT WM_READ_MCU_VALUE = 1235;     // wParam MCU code; lParam value or record
inline constexpr UINT WM_SAVE_SENCE = 1237;         // scene saved / scene name / valid mask
inline constexpr UINT WM_DELETE_SCENE_ACK = 1238;   // wParam scene; lParam HID session
inline constexpr UINT WM_READ_MCU_UNNORMAL = 1239;  // handshake: loader or unknown mode
inline constexpr UINT WM_MCU_REBOOT = 1240;
inline constexpr UINT WM_READ_IRC_VALUE = 1241;        // to the calibration window
inline constexpr UINT WM_READ_KTV_VALUE = 1246;        // wParam karaoke code; lParam value
inline constexpr UINT WM_READ_MEM_DATA = 1249;         // to the DSP memory console
inline constexpr UINT WM_CUR_SCENE_ID = 1250;          // wParam 14; lParam scene id
inline constexpr UINT WM_CONNECT_AUTH_FAIL = 1252;     // handshake: password required
inline constexpr UINT WM_MCU_MODE_UNEXPECTED = 32882;  // wParam HID session; lParam mode

}  // namespace velmox::device
