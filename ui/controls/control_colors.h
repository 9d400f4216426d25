// The default colours of the program's controls: a calm near-black theme with
// one accent colour. Every one of them can be changed by a skin attribute.
#pragma once

#include "kit/geometry.h"

namespace velmox::ui::colors {

inline constexpr kit::ARGB kChartBackground = 0xFF15171B;  // "bkcolor" of both charts
inline constexpr kit::ARGB kGrid = 0xFF2A2F36;             // "gridcolor": border, dB and Hz lines
inline constexpr kit::ARGB kZeroLine = 0xFF59616D;         // "zerolinecolor" / "centerlinecolor"
inline constexpr kit::ARGB kCaption = 0xFF8C939D;          // "textcolor": axis labels
inline constexpr kit::ARGB kAccent = 0xFF3DA5FF;        // "selecttextcolor": selected band, handles
inline constexpr kit::ARGB kBandNumber = 0xFFFFFFFF;    // unselected band numbers, idle markers
inline constexpr kit::ARGB kBypassText = 0x77777777;    // "bypasstextcolor"
inline constexpr kit::ARGB kCurrentCurve = 0xFF00C000;  // current curve without a colour list
inline constexpr kit::ARGB kOtherCurve = 0xFF646464;    // other curves without a colour list
inline constexpr kit::ARGB kGrayBlueText = 0xFF596274;  // text and grid of grey/blue models
inline constexpr kit::ARGB kGrayBlueCurve = 0xFF026DF9;  // current curve of grey/blue models
inline constexpr unsigned kOtherCurveAlpha = 0xB4;       // "othercurvealpha": dims other channels
inline constexpr unsigned kFillAlpha = 0x30;             // fill under the current curve, its colour
inline constexpr unsigned kFaintCurveAlpha = 0x48;       // "faintcurvealpha": muted channels
inline constexpr kit::ARGB kAxisZeroText = 0xFFE6E9ED;   // "zerotextcolor": the 0 dB label
inline constexpr kit::ARGB kRingInner = 0xFF1E2126;      // "innercolor" of the progress ring

}  // namespace velmox::ui::colors
