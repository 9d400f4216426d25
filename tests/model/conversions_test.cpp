/*
 * Tests the conversions between stored values and what a user sees or types: frequency steps,
 * delay texts and entries, time labels, hex bytes and phase angles, plus the check of vehicle
 * profiles. Many results depend on the active model, so a test copies the compiled-in model,
 * changes some fields and installs it through ScopedModelTableForTest before calling the function.
 * Delays run through two roundings, first to whole centimetres or inches unless the model uses
 * fractional delays, then to whole microseconds.
 */
#include "model/conversions.h"
#include "model/delay_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "model/model_config.h"
#include "model/profile.h"

namespace velmox::model {
namespace {

TEST(Conversions, LogarithmicFrequencySteps) {
  struct Case {
    int freq;
    bool up;
    int result;
  };
  // Steps are uneven: from 1000 Hz it goes up by 26 but down by 43, so up and down do not cancel.
  // At 20 Hz the step is still a full 1 Hz, and input below the range counts as 20, which is why 0
  // steps up to 21.
  for (const Case c : {Case{20, false, 20}, Case{20000, true, 20000}, Case{1000, true, 1026},
                       Case{1000, false, 957}, Case{20, true, 21}, Case{21, false, 20},
                       Case{0, true, 21}, Case{-5, false, 20}}) {
    EXPECT_EQ(StepFrequencyLog(c.freq, c.up), c.result) << c.freq << (c.up ? " up" : " down");
  }
  ModelConfig small = CompiledInModel();
  small.mENABLE_FREQ_ADJUST_SMALL = true;
  // From here to the end of the test the changed model applies; the cases above ran on the
  // compiled-in one. The step at 1000 Hz is now 1 Hz.
  ScopedModelTableForTest table({small});
  EXPECT_EQ(StepFrequencyLog(1000, true), 1001);
  EXPECT_EQ(StepFrequencyLog(20, false), 20);
  EXPECT_EQ(StepFrequencyLog(20000, true), 20000);
}

TEST(Conversions, DelayTextsInEveryMode) {
  struct Case {
    bool vertical, fractional;
    int unit;
    float ms;
    const char* text;
  };
  // The full 15 ms equals 519 cm or 204 in, so 1 ms is 34.6 cm or 13.6 in, shown as 35 and 14 in
  // whole units. The vertical layout drops the unit, values outside 0 to 15 ms are held at the
  // ends, and the unknown unit 7 is shown as ms.
  const Case cases[] = {
      {false, false, kDelayCm, 1.0f, "35 cm"},
      {false, false, kDelayInch, 1.0f, "14 in"},
      {false, false, kDelayMs, 20.0f, "15.000 ms"},
      {false, false, 7, 1.5f, "1.500 ms"},
      {false, false, kDelayCm, -1.0f, "0 cm"},
      {true, false, kDelayCm, 1.0f, "35"},
      {true, false, kDelayMs, 1.0f, "1.000"},
      {false, true, kDelayCm, 1.0f, "34.60 cm"},
      {false, true, kDelayInch, 1.0f, "13.60 in"},
      {true, true, kDelayCm, 1.0f, "34.60"},
      {true, true, kDelayInch, 1.0f, "13.600"},
      // A typed "-0" is 0, never "-0.000 ms".
      {false, false, kDelayMs, -0.0f, "0.000 ms"},
      {true, false, kDelayMs, -0.0f, "0.000"},
      {false, true, kDelayCm, -0.0f, "0.00 cm"},
  };
  for (const auto& c : cases) {
    ModelConfig m = CompiledInModel();
    m.mENABLE_VERTICAL_SLIDER = c.vertical;
    m.mFLOAT_DELAY = c.fractional;
    ScopedModelTableForTest table({m});
    EXPECT_EQ(FormatDelayText(c.unit, c.ms), c.text)
        << c.vertical << c.fractional << " unit " << c.unit << " " << c.ms;
  }
  // With 32 output channels the text loses the space before the unit.
  ModelConfig wide = CompiledInModel();
  wide.mOUT_CHANNEL_NUMBER = 32;
  ScopedModelTableForTest table({wide});
  EXPECT_EQ(FormatDelayText(kDelayMs, 2.0f), "2.000ms");
}

// A delay is held at the unit's resolution, whole microseconds, whatever
// the unit it was entered in: 35 cm is 1.01156 ms and held as 1.012 ms, the
// delay the unit receives.
TEST(Conversions, DelaySnappingAndEntry) {
  // The value is first rounded to whole units: 1 ms is 34.6 cm, taken as 35, and 35 * 15 / 519
  // gives the result.
  EXPECT_EQ(ConvertDelayUnit(kDelayCm, 1.0f), 1.012f);   // 35 cm
  EXPECT_EQ(ConvertDelayUnit(kDelayInch, 1.0f), 1.029f);  // 14 in, 1.02941 ms
  EXPECT_EQ(ConvertDelayUnit(kDelayMs, 2.4999f), 2.5f);
  EXPECT_EQ(ConvertDelayUnit(kDelayMs, 2.0006f), 2.001f);
  EXPECT_EQ(ConvertDelayUnit(kDelayMs, 20.0f), 15.0f);
  EXPECT_EQ(ConvertDelayUnit(kDelayMs, -2.0f), 0.0f);

  std::string text;
  // 600 cm exceeds the 519 cm maximum, so the value and the text are both held at the limit.
  EXPECT_FLOAT_EQ(ClampFormatDelay(kDelayCm, 600.0f, &text), 15.0f);
  EXPECT_EQ(text, "519 cm");
  EXPECT_EQ(ClampFormatDelay(kDelayInch, 10.4f, &text), 0.735f);  // 0.73529 ms
  EXPECT_EQ(text, "10 in");
  EXPECT_FLOAT_EQ(ClampFormatDelay(kDelayMs, 16.0f, &text), 15.0f);
  EXPECT_EQ(text, "15.000 ms");
  // The text is optional; a null pointer asks for the value alone.
  EXPECT_FLOAT_EQ(ClampFormatDelay(kDelayMs, -1.0f, nullptr), 0.0f);
  // -0.0f compares equal to 0, so an equality test would miss the sign.
  EXPECT_FALSE(std::signbit(ClampFormatDelay(kDelayMs, -0.0f, &text)));
  EXPECT_EQ(text, "0.000 ms");

  ModelConfig fractional = CompiledInModel();
  fractional.mFLOAT_DELAY = true;
  ScopedModelTableForTest table({fractional});
  EXPECT_FLOAT_EQ(ConvertDelayUnit(kDelayCm, 1.0f), 1.0f);
  EXPECT_EQ(ClampFormatDelay(kDelayCm, 600.0f, &text), 17.341f)  // 17.34104 ms
      << "fractional entries are not clamped";
  EXPECT_EQ(text, "600.00 cm");
}

// Whole centimetres and inches convert back as n * mMAX_DELAY_MS / max units,
// at the unit's resolution, bit for bit wherever it is computed: the cases are
// values where n * (mMAX_DELAY_MS / max units) lands on another float.
TEST(Conversions, WholeUnitsConvertBackInTheModelsOrder) {
  struct Case {
    int unit;
    int units;
    float max;
  };
  for (const Case c :
       {Case{kDelayCm, 5, 519.0f}, Case{kDelayCm, 10, 519.0f}, Case{kDelayCm, 13, 519.0f},
        Case{kDelayInch, 5, 204.0f}, Case{kDelayInch, 9, 204.0f}, Case{kDelayInch, 15, 204.0f}}) {
    // The product is formed before the division, as in the conversion itself: 5 cm is 75 / 519 =
    // 0.14451 ms, held as 0.145.
    const float expected = DelayOnWire(static_cast<float>(c.units) * 15.0f / c.max);
    std::string text;
    EXPECT_EQ(ClampFormatDelay(c.unit, static_cast<float>(c.units), &text), expected) << text;
    // Converting a held delay again must return the same bits, otherwise a value would drift with
    // repeated conversions.
    EXPECT_EQ(ConvertDelayUnit(c.unit, expected), expected) << text;
  }
  ModelConfig fractional = CompiledInModel();
  fractional.mFLOAT_DELAY = true;
  ScopedModelTableForTest table({fractional});
  EXPECT_EQ(ClampFormatDelay(kDelayCm, 5.0f, nullptr), DelayOnWire(5.0f * 15.0f / 519.0f));
  EXPECT_EQ(ClampFormatDelay(kDelayInch, 9.0f, nullptr), DelayOnWire(9.0f * 15.0f / 204.0f));
}

TEST(Conversions, TimeTextsHexBytesAndPhaseWrap) {
  std::tm t{};
  t.tm_hour = 9;
  t.tm_min = 7;
  EXPECT_EQ(FormatAutoSaveStem(t), "0907");
  EXPECT_EQ(FormatAutoSaveLabel(t), "09:07");
  // Without a given time the digits depend on the moment of the call, so the length is what can be
  // checked.
  EXPECT_EQ(FormatAutoSaveStem().size(), 4u);
  EXPECT_EQ(FormatAutoSaveLabel().size(), 5u);

  struct Hex {
    const char* text;
    int value;
  };
  // At most two digits are read and reading stops at the first character that is not a hex digit:
  // "7f9" gives 0x7f, and "0x12" gives 0 because the x ends it.
  for (const Hex c : {Hex{"zz", 0}, Hex{"7f9", 0x7f}, Hex{"A", 0xA}, Hex{"fF", 0xff}, Hex{"", 0},
                      Hex{nullptr, 0}, Hex{"0x12", 0}}) {
    EXPECT_EQ(ParseHexByte(c.text), c.value) << (c.text ? c.text : "null");
  }

  constexpr double pi = std::numbers::pi;
  EXPECT_NEAR(WrapPhase(3.5), 3.5 - 2 * pi, 1e-12);
  // The lower end of the range belongs to it, so -pi is not turned into +pi.
  EXPECT_DOUBLE_EQ(WrapPhase(-pi), -pi);
  // More than one turn may have to come off: 7 pi + 0.25 less four turns is -pi + 0.25.
  EXPECT_NEAR(WrapPhase(7 * pi + 0.25), -pi + 0.25, 1e-12);
  EXPECT_NEAR(WrapPhase(-3.5), -3.5 + 2 * pi, 1e-12);
  EXPECT_DOUBLE_EQ(WrapPhase(1.0), 1.0);
}

TEST(Conversions, VehicleProfilesOnlyForVehicleModels) {
  auto p = std::make_unique<Profile>();
  EXPECT_FALSE(ValidateVehicleProfile(*p)) << "firmware id 89 never takes vehicle defaults";

  ModelConfig vehicle = CompiledInModel();
  vehicle.mFwModelID = 200;
  ScopedModelTableForTest table({vehicle});
  auto v = std::make_unique<Profile>();
  // An untouched profile must pass first; otherwise the refusals below would prove nothing.
  EXPECT_TRUE(ValidateVehicleProfile(*v));
  struct Breaker {
    const char* what;
    void (*apply)(Profile&);
  };
  const Breaker breakers[] = {
      {"output type", [](Profile& q) { q.outputs[3] = 33; }},
      {"saved output type", [](Profile& q) { q.outputs_bk[0] = -1; }},
      {"band count", [](Profile& q) { q.outChannels[2].eqSize = 11; }},
      {"pass type", [](Profile& q) { q.outChannels[1].crossover.bpType = 4; }},
      {"filter type 5", [](Profile& q) { q.outChannels[1].crossover.hp.type = 5; }},
      {"slope 9", [](Profile& q) { q.outChannels[7].crossover.lp.slope = 9; }},
  };
  for (const auto& b : breakers) {
    // A fresh copy for each breaker, so that a refusal comes from that one change.
    Profile broken(*v);
    b.apply(broken);
    EXPECT_FALSE(ValidateVehicleProfile(broken)) << b.what;
  }
}

}  // namespace
}  // namespace velmox::model
