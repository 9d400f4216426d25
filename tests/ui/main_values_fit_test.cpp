// Every value edit of the main page on the Qt backend (offscreen) with the
// program's faces, against the emulated unit holding the longest value each
// field can show: the largest delay in milliseconds, centimetres and inches,
// the longest level, crossover and band frequency, gain and Q, and the
// levels at their "off" end. Each edit shows its whole text, drawn by the
// kit and in the line edit that takes over while it has the focus, in
// English and Chinese at 100 % and 150 %.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emulator/dsp_state.h"
#include "emulator/emulated_bus.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/qt/qt_window.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "qt_test_support.h"
#include "tests/ui/main_wnd_skin_fonts_fixture.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"

namespace velmox::ui {
namespace {

namespace dsp = emulator::dsp;

// What the unit holds: the longest texts, or the low end of the levels,
// where the page writes the model's "off" text.
enum class Held { kLongest, kLowest };

void HoldValues(emulator::VirtualAmplifier& unit, Held held) {
  const model::ModelConfig& m = model::CurrentModel();
  unit.WithState([&](emulator::AmplifierState& s) {
    using emulator::DspKey;
    for (int ch = 0; ch < m.mOUT_CHANNEL_NUMBER; ++ch) {
      s.values.Set(DspKey(dsp::kDelayChannel, 0, 0, ch), m.mMAX_DELAY_MS);
      // The unit holds a trim as its attenuation in whole dB.
      s.values.Set(DspKey(dsp::kTrimChannel, 0, 0, ch), held == Held::kLongest ? 59 : 60);
      // A speaker type on every channel, so the speaker row shows its delays.
      s.values.Set(DspKey(dsp::kChannelType, 0, 0, ch), ch + 1);
      for (int filter : {emulator::kLowPassFilter, emulator::kHighPassFilter})
        s.values.Set(DspKey(dsp::kFilterSet, 0, 0, ch, filter, emulator::kFilterFrequency),
                     model::kEqFreqMax);
      for (int band = 0; band < emulator::kEqBandCount; ++band) {
        s.values.Set(DspKey(dsp::kEqChannel, 0, 0, ch, band, emulator::kEqFrequency),
                     model::kEqFreqMax);
        s.values.Set(DspKey(dsp::kEqChannel, 0, 0, ch, band, emulator::kEqQ),
                     static_cast<double>(m.mEQ_FACTOR_MAX));
        s.values.Set(DspKey(dsp::kEqChannel, 0, 0, ch, band, emulator::kEqGain), -18.0);
      }
    }
    s.values.Set(emulator::MainVolumeKey(), held == Held::kLongest ? 0 : emulator::kMainVolumeTop);
  });
}

// The value edits this table must meet, by name without the channel, band
// or speaker number.
const std::set<std::string> kFamilies = {
    "edit_ch_delay_", "spk_delay_", "edit_ch_volume_", "edit_ch_volume", "edit_main_volume",
    "hp_freq",        "lp_freq",    "eq_freq_",        "eq_gain_",       "eq_q_"};

std::string FamilyOf(const std::string& name) {
  const auto digits = name.find_last_not_of("0123456789");
  return digits + 1 < name.size() ? name.substr(0, digits + 1) : name;
}

class ValuesFit : public MainWindowWithSkinFonts {
 protected:
  // The shown value edits of the page (the device's nickname is a name, not
  // a value).
  static std::vector<kit::CEditUI*> ValueEdits(kit::CPaintManagerUI& pm) {
    std::vector<kit::CEditUI*> edits;
    pm.GetRoot()->FindControl([&](kit::CControlUI* c) {
      auto* edit = dynamic_cast<kit::CEditUI*>(c);
      if (edit && edit->IsVisible() && edit->IsEnabled() && edit->GetName() != "edit_device_name")
        edits.push_back(edit);
      return false;
    });
    return edits;
  }

  // How much of `text` the kit draws in `edit`: the room inside its padding
  // against what the text needs in its font.
  static void ExpectDrawnWhole(kit::CPaintManagerUI& pm, kit::CEditUI& edit) {
    const std::string shown = edit.GetText();
    const kit::Rect room = edit.GetPos().Deflate(edit.GetTextPadding());
    const kit::Size needed = pm.GetTextMeasurer().MeasureText(
        shown, pm.GetFont(edit.GetFont()), edit.GetTextStyle() | kit::TextFlags::kCalcRect, 0);
    EXPECT_LE(needed.cx, room.Width()) << edit.GetName() << " draws \"" << shown << "\" cut";
  }

  // Clicked into as a user does, the edit's line edit shows the whole text:
  // moving its caret from the first character to the end crosses the whole
  // text, never scrolling part of it out of view. (The line edit places its
  // text when it paints.)
  static void ExpectEditedWhole(kit::qt::KitWidget& widget, kit::CEditUI& edit) {
    const kit::Rect r = edit.GetPos();
    QTest::mouseClick(widget.windowHandle(), Qt::LeftButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    QLineEdit* line = nullptr;
    for (QLineEdit* child : widget.findChildren<QLineEdit*>())
      if (child->isVisible()) line = child;
    ASSERT_NE(line, nullptr) << edit.GetName() << " has no line edit after a click";
    const QString text = line->text();
    ASSERT_EQ(text.toStdString(), edit.GetText()) << edit.GetName();
    line->setCursorPosition(0);
    line->repaint();
    const int first = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    line->setCursorPosition(static_cast<int>(text.size()));
    line->repaint();
    const int last = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    EXPECT_GE(last - first, QFontMetrics(line->font()).horizontalAdvance(text) - 1)
        << edit.GetName() << " edits \"" << text.toStdString() << "\" cut (" << line->width()
        << " px line edit)";
  }
};

TEST_F(ValuesFit, every_value_edit_shows_its_longest_value_whole) {
  const char* const kUnits[] = {"ms", "cm", "in"};
  for (const Held held : {Held::kLongest, Held::kLowest}) {
    HoldValues(unit_, held);
    for (const char* language : {"en", "cn_zh"}) {
      for (const int dpi : {96, 144}) {
        SCOPED_TRACE(std::string(held == Held::kLongest ? "longest" : "lowest") + " values, " +
                     language + " at " + std::to_string(dpi * 100 / 96) + " %");
        ScopedScreenFitDpi use([dpi] { return dpi; });
        CMainWnd& wnd = OpenConnected();
        ASSERT_TRUE(kit::CResourceManager::GetInstance().SelectLanguage(language));
        wnd.ShowWindow(true, false);
        kit::CPaintManagerUI& pm = wnd.GetPaintManager();
        kit::qt::KitWidget* widget = kit::qt::WidgetOf(wnd.GetHWND());
        ASSERT_NE(widget, nullptr);
        auto* unit_combo = pm.FindControlAs<kit::CComboUI>("comb_ch_unit");
        ASSERT_NE(unit_combo, nullptr);
        std::set<std::string> met;
        std::map<std::string, std::string> in_ms;  // what each edit shows with delays in ms
        for (int unit = 0; unit < 3; ++unit) {
          SCOPED_TRACE(std::string("delays in ") + kUnits[unit]);
          unit_combo->SelectItem(unit, true);
          Pump();
          pm.UpdateLayout();
          const std::vector<kit::CEditUI*> edits = ValueEdits(pm);
          for (kit::CEditUI* edit : edits) {
            met.insert(FamilyOf(edit->GetName()));
            ExpectDrawnWhole(pm, *edit);
          }
          // Each text is edited once: in the other units, only the delays.
          for (kit::CEditUI* edit : edits) {
            const auto [at, first] = in_ms.try_emplace(edit->GetName(), edit->GetText());
            if (first || at->second != edit->GetText()) ExpectEditedWhole(*widget, *edit);
          }
          pm.SetFocus(nullptr);
          Pump();
        }
        EXPECT_EQ(met, kFamilies);
        wnd_->DestroyWindow();
        Pump();
        wnd_.reset();
      }
    }
  }
}

}  // namespace
}  // namespace velmox::ui
