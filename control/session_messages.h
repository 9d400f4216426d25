// Window messages and timers of the device session: what the session's
// workers post to the main window and the timers the controller arms there.
// Messages a worker posts carry its worker epoch in lParam unless noted; the
// controller drops those whose epoch is no longer current.
#pragma once

#include <cstdint>

#include "device/device_messages.h"
#include "platform/messages.h"

namespace velmox::control {

using platform::UINT;

inline constexpr UINT WM_SHOW_CONNECT_FAIL = 1242;
inline constexpr UINT WM_DSP_CONNECTED = 1243;
inline constexpr UINT WM_DSP_DISCONNECTED = 1245;  // wParam: a closed HID session or 0
inline constexpr UINT WM_NEED_FORCE_UPDATE = 1248;
inline constexpr UINT WM_DSP_FW_NEW = 1251;
inline constexpr UINT WM_SHOW_LOADING = 1274;  // lParam 0
inline constexpr UINT WM_CLOSE_LOADING = 1275;
inline constexpr UINT WM_DEVICE_NAME_EDITED = 1276;  // lParam 0
inline constexpr UINT WM_REFRESH_EQ_UI = 1277;
inline constexpr UINT WM_AUTH_CACHE_CLEARED = 1278;  // lParam 0
inline constexpr UINT WM_DEFERRED_DEVICE_EVENT = 1279;
// A closure a worker asks the UI thread to run (record: UiTask).
inline constexpr UINT WM_SESSION_TASK = platform::WM_APP + 0x0C00;

// Timers of the main window.
inline constexpr std::uintptr_t PING_TIMER = 7698;
inline constexpr std::uintptr_t BT_FW_VERSION_TIMER = 7705;
inline constexpr std::uintptr_t MAIN_VOLUME_TIMER = 4114;
inline constexpr platform::Millis kPingInterval{100};
inline constexpr platform::Millis kBtWatchdogInterval{1500};

}  // namespace velmox::control
