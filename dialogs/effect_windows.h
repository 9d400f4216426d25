// The openers of the effect windows and the custom EQ window: each builds
// its window, hands it what the launcher carries and runs it modally,
// returning the value it closed with (0 closed, 1 confirmed, 2 third).
#pragma once

#include "ui/launchers.h"

namespace velmox::dialogs {

kit::UINT OpenKtvWindow(const ui::LaunchContext& ctx);
kit::UINT OpenCompressorsOnWindow(const ui::LaunchContext& ctx);
kit::UINT OpenCompressorWindow(const ui::LaunchContext& ctx);
kit::UINT OpenCsAutoWindow(const ui::LaunchContext& ctx);
kit::UINT OpenNoiseGateWindow(const ui::LaunchContext& ctx);
kit::UINT OpenPowerOnDelayWindow(const ui::LaunchContext& ctx);
kit::UINT OpenPowerOffDelayWindow(const ui::LaunchContext& ctx);
kit::UINT OpenCustomEqWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::dialogs
