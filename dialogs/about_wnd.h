// The About window: the connected unit's firmware version, the program's
// version, the firmware version the model expects, the Bluetooth module's
// version (one model only) and, when several models are built in, the list
// of them. The Bluetooth version may arrive while the window is open: the
// controller pushes it with WM_BT_FW_VERSION (ui::SendAboutBtFwVersion).
//
// AboutTexts computes every text the window shows, free of any control, so
// it is checked without a display.
#pragma once

#include <string>

#include "kit/container.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::dialogs {

using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

inline constexpr const char* kSoftVersion = "v6.8.16";
inline constexpr int kBluetoothModelId = 124;
inline constexpr int kBluetoothKind = 6;

struct AboutTexts {
  // The firmware row: the model's name alone while no unit answered, else
  // name, "${version}" text and vMAJOR.MINOR. `visible` as the row shows.
  static std::string Firmware(const model::Profile& profile, const model::ModelConfig& model,
                              bool& visible);
  static std::string Software();
  static std::string InnerFirmware(const model::ModelConfig& model);
  // "<bt text> vMAJOR.MINOR" for a valid report of kind 6, else "<bt text> N/A".
  static std::string Bluetooth(bool valid, int kind, int major, int minor);
};

class CAboutWnd : public ui::DialogBase {
 public:
  CAboutWnd() : DialogBase(ui::WindowClass("CAboutWnd")) {}
  void SetProfile(const model::Profile* profile) { profile_ = profile; }
  void UpdateBtFwVersion(bool valid, int kind, int major, int minor);

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void Notify(kit::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  void FillModelList(const model::ModelConfig& model);

  const model::Profile* profile_ = nullptr;
};

UINT ShowAboutWindow(HWND parent, const model::Profile& profile);
UINT OpenAboutWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::dialogs
