// What the scene workers and the factory-reset recovery pass around: the
// record of a scene-window worker, the recovery thread's context, and the
// messages they post besides the session's own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/messages.h"

namespace velmox::control {

using platform::UINT;

// To the scene window: wParam its notify token, lParam the HID session.
inline constexpr UINT WM_SCENE_SAVED = 0x8061;
inline constexpr UINT WM_SCENE_NAME_UPDATED = 0x8062;
// A save the unit was asked for and did not make (it refused, or never
// finished within the wait) while the session still holds: the window
// tells the user the scene was not saved.
inline constexpr UINT WM_SCENE_NOT_SAVED = 0x8063;
// The same for a load (the unit refused it, as it refuses an empty slot, or
// it did not finish) and for a delete.
inline constexpr UINT WM_SCENE_NOT_LOADED = 0x8064;
inline constexpr UINT WM_SCENE_NOT_DELETED = 0x8065;
// To the recovery window: wParam 1 success / 0 failure, lParam generation.
inline constexpr UINT WM_FACTORY_RESET_RESULT = 1264;
// (WM_MCU_REBOOT 1240 to the recovery window: wParam 0, lParam generation.)

// The scene window's three workers.
enum class SceneWorkerKind { kLoad, kSave, kDelete };

// The record of a scene-window worker, copied into the worker.
struct SceneWorkerParam {
  std::uint32_t epoch = 0;              // the controller's worker epoch at start
  std::int32_t session = 0;             // HID session of the handshake snapshot at start
  int scene = 0;                        // 1 to 10
  std::array<std::uint8_t, 16> name{};  // the scene name of a save, zero-filled
  platform::HWND notify_window{};       // the scene window
  int notify_token = 0;                 // chosen by the scene window
  std::string path;                     // the open HID path at start
};

// The context of a factory-reset recovery thread.
struct FactoryResetRecoveryContext {
  std::uint32_t epoch = 0;
  std::int32_t generation = 0;
  std::string key;
  std::string path;
  std::int32_t bound_fw = -1;
};

// Results of the reset command on the recovery's path.
inline constexpr int kResetAttempts = 30;

}  // namespace velmox::control
