// The openers of the effect windows and the custom EQ window: each builds
// its window, hands it what the launcher carries and runs it modally,
// returning the value it closed with (0 closed, 1 confirmed, 2 third).
#pragma once

#include "kit/geometry.h"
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

// The cross-source window's client size for a model: from the layout's size
// (`skin`, pixels at 100 %), 115 px narrower for each output below eight
// (wider for each above) and 83 px lower for each input row below six
// (`inputs` held to 0..6); each side held to the layout's smallest and
// largest size (`min`, `max`; 0 for none), so the window never cuts its
// controls off or outgrows the screen; then scaled by `scale` percent.
kit::Size CsAutoWindowSize(kit::Size skin, kit::Size min, kit::Size max, int outputs, int inputs,
                           int scale);

}  // namespace velmox::dialogs
