// The value field every effect window is made of: an edit that shows a
// number with its unit, paired with a slider whose positions are the value
// times a scale. One ValueField binds the two controls of a table row and
// does what every window does with them: parse the typed text, hold it in the
// range the edit accepts, format it (model/unit_text.h), set the slider
// without a notification, step it (never past either end), and give the
// edit the focus with its text selected. A FocusRing moves the focus around
// a window's edits.
//
// The slider spans the range an installer works in; the edit may accept
// more (every value the row's command carries). A value beyond the slider's
// range shows in the edit as it is, with the thumb pinned at that end.
//
// A typed text is read by the one rule of every value edit
// (model/typed_value.h): a number, alone or followed by the row's own unit,
// so what a window shows reads back as its value ("12 dB" is 12). Any other
// text (empty, "abc", "2,5", "12 ms" in a dB row) is no value: the window
// refuses it, sends nothing and shows the value it holds again. A value is
// held to the range the edit accepts and to the precision the row shows
// before it is stored, and every conversion to an integer happens after
// that, in double precision, so what the edit shows is what the unit gets
// and no text reaches the unit as an undefined value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/edit.h"
#include "kit/label.h"
#include "kit/paint_manager.h"
#include "kit/slider.h"
#include "model/unit_text.h"

namespace velmox::dialogs {

// `v` held to lo..hi (a NaN gives lo).
double Hold(double v, double lo, double hi);
// Truncation toward zero and rounding (halves away from zero) to an int,
// held to the int range first.
int TruncToInt(double v);
int RoundToInt(double v);

enum class ParseRule { kDecimal, kInteger };

// A range of values (in the value's own unit).
struct ValueRange {
  double lo = 0;
  double hi = 0;
};

// One row of a window's table.
struct FieldSpec {
  std::string_view slider;                // slider name ("" when the field has none)
  std::string_view edit;                  // edit name
  int decimals = 0;                       // 0: the value shows as a whole number
  model::Unit unit = model::Unit::kNone;  // written after the number
  double scale = 1;                       // slider positions per unit of the value
  int step = 1;                           // slider positions per step
  ParseRule parse = ParseRule::kDecimal;
  // What the edit accepts; none: the slider's range.
  std::optional<ValueRange> accepts = std::nullopt;
};

class ValueField {
 public:
  ValueField() = default;
  // Finds the row's controls; `index` >= 0 fills a "%d" in the names.
  void Bind(kit::CPaintManagerUI& pm, const FieldSpec& spec, int index = -1);

  const FieldSpec& spec() const { return spec_; }
  kit::CEditUI* edit() const { return edit_; }
  kit::CSliderUI* slider() const { return slider_; }
  bool Owns(const kit::CControlUI* control) const {
    return control && (control == edit_ || control == slider_);
  }

  // The slider's position and range (0 when there is no slider).
  int Position() const;
  int MinPosition() const;
  int MaxPosition() const;
  // The slider's range in value units (positions / scale).
  double Min() const { return MinPosition() / spec_.scale; }
  double Max() const { return MaxPosition() / spec_.scale; }
  // The range the edit accepts (the row's, else the slider's).
  double AcceptedMin() const { return spec_.accepts ? spec_.accepts->lo : Min(); }
  double AcceptedMax() const { return spec_.accepts ? spec_.accepts->hi : Max(); }
  bool IsThumbHeld() const;

  // The value's text: the number (the nearest whole number, or with the
  // row's decimals) and the unit, as model::ValueWithUnit writes it.
  std::string Format(double value) const;
  // The edit's text read as a value of the row's unit (an integer row holds
  // the nearest whole number, control::HeldWhole); nullopt when the text is
  // no value.
  std::optional<double> Read() const;
  // The same of a text.
  std::optional<double> ReadText(std::string_view text) const;
  // `value` held to the range the edit accepts and to the row's precision:
  // the nearest whole number (control::HeldWhole), else rounded to the
  // row's decimals (halves away from zero), as Format shows it; zero
  // without a sign.
  double Held(double value) const;
  // The edit's text read and held; nullopt when the text is no value.
  std::optional<double> ReadHeld() const;

  // Writes the value's text into the edit.
  void ShowText(double value);
  // The value ShowText last wrote.
  double ShownValue() const { return shown_value_; }
  // Shows the value ShowText last wrote again: a refused text is replaced
  // by what the window holds.
  void ShowHeldText() { ShowText(shown_value_); }
  // Nothing was typed into the edit since the window last wrote its text
  // (kit::IsTypedInto, the one definition of typed).
  bool IsUntouched() const;
  // Sets the slider (no notification; a position outside the range is held).
  void SetPosition(int position);
  // Text and slider: position = trunc(value x scale).
  void Show(double value);
  // The value one step up or down from `value`: within the slider's range
  // one step of positions, held to that range (a step never leaves the
  // slider); beyond it (the thumb pinned at its end) the value itself moves
  // by a step, and Held holds it to the range the edit accepts.
  double StepFrom(double value, bool up) const;
  // The slider's position that stands for `value` exactly, nullopt when the
  // value lies between two positions or beyond the slider's range.
  std::optional<int> PositionFor(double value) const;
  // The edit gets the keyboard focus and its whole text is selected, unless
  // another edit of the window is being typed in (kit::FocusAndSelectAll).
  void FocusAndSelect();
  void SelectAll();

 private:
  FieldSpec spec_;
  kit::CEditUI* edit_ = nullptr;
  kit::CSliderUI* slider_ = nullptr;
  double shown_value_ = 0;  // the value ShowText last wrote
};

// The ring the left and right arrows move the focus around.
class FocusRing {
 public:
  void Add(kit::CControlUI* control) { ring_.push_back(control); }
  void Clear() { ring_.clear(); }
  bool Contains(const kit::CControlUI* control) const;
  // The neighbour of `from` (the next one when `forward`), skipping controls
  // that are missing or hidden; null when `from` is not in the ring.
  kit::CControlUI* Neighbour(const kit::CControlUI* from, bool forward) const;
  // Moves the focus there; with `select`, the target's text is selected.
  bool Move(kit::CPaintManagerUI& pm, const kit::CControlUI* from, bool forward,
            bool select = false) const;

 private:
  std::vector<kit::CControlUI*> ring_;
};

// The number a control's user data text holds, a whole number from 0 to
// 1000 with nothing else but blanks around it; -1 for any other text ("",
// "abc", "2.5"), which names no row.
int UserIndex(const kit::CControlUI* control);
// The number after `prefix` in a control's name (-1 when the name does not
// begin with it or no number follows).
int NameIndex(const kit::CControlUI* control, std::string_view prefix);

// A value field that recedes while what it sets is off (a bypassed
// compressor, a channel whose compressor is switched off), as the main
// page's bypassed band values do: caption and value in the disabled text
// colour, the slider's fill in the control border grey and its thumb in the
// disabled text colour. It stays editable: its value is kept and sent for
// when it is on again. Every window that dims a row dims it here.
class RecedingField {
 public:
  // Takes the skin's look of `field` and of its caption (null: none) before
  // any dimming, to show again when the field comes back.
  RecedingField(const ValueField& field, kit::CLabelUI* caption);
  void Show(bool receded) const;

  static constexpr kit::ARGB kRecededText = 0xFF59616A;   // disabled text
  static constexpr kit::ARGB kRecededFill = 0xFF3A4149;   // control border
  static constexpr kit::ARGB kRecededThumb = 0xFF59616A;  // disabled text

 private:
  kit::CEditUI* edit_ = nullptr;
  kit::CSliderUI* slider_ = nullptr;
  kit::CLabelUI* caption_ = nullptr;
  kit::ARGB edit_text_ = 0;
  kit::ARGB caption_text_ = 0;
  kit::ARGB fill_ = 0;
  kit::ARGB thumb_ = 0;
};

}  // namespace velmox::dialogs
