// The value field of the effect windows.
#include "dialogs/value_field.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "control/value_edit_rule.h"
#include "kit/typed_into.h"
#include "model/typed_value.h"

namespace velmox::dialogs {

namespace {

// Only the first "%d" is replaced, so "edit_%d" with 3 gives "edit_3"; a negative index or a
// pattern without "%d" gives the name as written.
std::string WithIndex(std::string_view pattern, int index) {
  std::string name(pattern);
  if (index < 0) return name;
  const auto at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(index));
  return name;
}

}  // namespace

double Hold(double v, double lo, double hi) {
  // A NaN fails both comparisons below and would come out unchanged, so it has to be caught first;
  // the integer conversions rely on this.
  if (std::isnan(v)) return lo;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

int TruncToInt(double v) {
  constexpr double kLo = std::numeric_limits<int>::min();
  constexpr double kHi = std::numeric_limits<int>::max();
  // The clamp comes before the cast because converting a double outside the int range is
  // undefined. -2.7 gives -2.
  return static_cast<int>(std::trunc(Hold(v, kLo, kHi)));
}

int RoundToInt(double v) {
  constexpr double kLo = std::numeric_limits<int>::min();
  constexpr double kHi = std::numeric_limits<int>::max();
  // Both bounds are whole numbers, so rounding after the clamp cannot leave the int range. -2.5
  // gives -3.
  return static_cast<int>(std::round(Hold(v, kLo, kHi)));
}

namespace {

// A text of a row read as a value of its unit (see ValueField::ReadText).
std::optional<double> ReadFieldText(const FieldSpec& spec, std::string_view text) {
  const std::optional<double> value = model::ReadTypedValue(text, spec.unit);
  if (value && spec.parse == ParseRule::kInteger) return control::HeldWhole(*value);
  return value;
}

}  // namespace

void ValueField::Bind(kit::CPaintManagerUI& pm, const FieldSpec& spec, int index) {
  // The copied spec still holds string views of the names, so the text behind them must outlive
  // any later use of spec().
  spec_ = spec;
  edit_ = spec.edit.empty() ? nullptr : pm.FindControlAs<kit::CEditUI>(WithIndex(spec.edit, index));
  slider_ = spec.slider.empty() ? nullptr
                                : pm.FindControlAs<kit::CSliderUI>(WithIndex(spec.slider, index));
  // A text the row reads as no value is refused at its commit, and told.
  if (edit_) {
    // The reader captures the spec by value rather than this field, so it stays usable if the
    // field is moved or destroyed.
    edit_->SetValueReader(
        [spec](std::string_view text) { return ReadFieldText(spec, text).has_value(); });
  }
}

int ValueField::Position() const {
  return slider_ ? slider_->GetValue() : 0;
}
int ValueField::MinPosition() const {
  return slider_ ? slider_->GetMinValue() : 0;
}
int ValueField::MaxPosition() const {
  return slider_ ? slider_->GetMaxValue() : 0;
}
bool ValueField::IsThumbHeld() const {
  return slider_ && slider_->IsCaptured();
}

std::string ValueField::Format(double value) const {
  const double number =
      spec_.decimals <= 0 ? control::HeldWhole(Hold(value, -1e15, 1e15)) : Hold(value, -1e9, 1e9);
  return model::ValueWithUnit(number, spec_.unit, std::max(spec_.decimals, 0));
}

std::optional<double> ValueField::Read() const {
  if (!edit_) return std::nullopt;
  return ReadText(edit_->GetText());
}

std::optional<double> ValueField::ReadText(std::string_view text) const {
  return ReadFieldText(spec_, text);
}

// Rounding comes before the range, so an accepted end wins even if it is finer than the row's
// precision. With one decimal, 2.34 becomes 23.4, then 23, then 2.3; -0.04 rounds to a negative
// zero, whose sign is dropped at the end.
double ValueField::Held(double value) const {
  if (spec_.decimals <= 0) {
    value = control::HeldWhole(Hold(value, -1e15, 1e15));
  } else {
    const double scale = std::pow(10.0, std::min(spec_.decimals, 6));
    value = std::round(Hold(value, -1e15, 1e15) * scale) / scale;
  }
  return model::WithoutSignOfZero(Hold(value, AcceptedMin(), AcceptedMax()));
}

std::optional<double> ValueField::ReadHeld() const {
  const std::optional<double> value = Read();
  if (!value) return std::nullopt;
  return Held(*value);
}

void ValueField::ShowText(double value) {
  if (!edit_) return;
  edit_->SetText(Format(value));
  // The value is kept unrounded, and only when there is an edit; without one the earlier value
  // stays.
  shown_value_ = value;
}

bool ValueField::IsUntouched() const {
  return edit_ && !kit::IsTypedInto(*edit_);
}

void ValueField::SetPosition(int position) {
  if (!slider_) return;
  slider_->SetValue(std::clamp(position, MinPosition(), MaxPosition()));
}

void ValueField::Show(double value) {
  ShowText(value);
  // An oversized product is first held to the int range, then SetPosition clamps it to the slider,
  // which pins the thumb at that end.
  SetPosition(TruncToInt(value * spec_.scale));
}

// With scale 10, step 5 and a slider from -600 to 0, stepping up from -0.2 goes from position -2
// to 3, is held at 0 and returns 0. From 1.0, position 10 is beyond the slider, so the value
// itself moves to 1.5.
double ValueField::StepFrom(double value, bool up) const {
  const double step = up ? spec_.step : -spec_.step;
  const double position = value * spec_.scale;
  if (!slider_ || position < MinPosition() || position > MaxPosition())
    return value + step / spec_.scale;
  return Hold(position + step, MinPosition(), MaxPosition()) / spec_.scale;
}

std::optional<int> ValueField::PositionFor(double value) const {
  if (!slider_) return std::nullopt;
  const double position = value * spec_.scale;
  const double nearest = std::round(position);
  // (A value shown with the row's decimals lies on its position but for
  // the last bits of a double: 2.01 x 100 is 200.99999999999997.)
  if (std::abs(position - nearest) > 1e-6 || nearest < MinPosition() || nearest > MaxPosition())
    return std::nullopt;
  return static_cast<int>(nearest);
}

void ValueField::FocusAndSelect() {
  if (edit_) kit::FocusAndSelectAll(*edit_);
}

void ValueField::SelectAll() {
  if (edit_) edit_->SetSelAll();
}

bool FocusRing::Contains(const kit::CControlUI* control) const {
  // The ring may hold null entries; skipping them keeps a null control from counting as a member.
  for (const auto* c : ring_)
    if (c && c == control) return true;
  return false;
}

kit::CControlUI* FocusRing::Neighbour(const kit::CControlUI* from, bool forward) const {
  const std::size_t n = ring_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!ring_[i] || ring_[i] != from) continue;
    // Stopping at n - 1 means the starting slot is never tried, so a ring with no other visible
    // control gives null.
    for (std::size_t k = 1; k < n; ++k) {
      // Adding n before subtracting keeps the unsigned index from wrapping below zero: with four
      // entries, going back from 0 gives (0 + 4 - 1) % 4 = 3.
      const std::size_t j = forward ? (i + k) % n : (i + n - k) % n;
      if (ring_[j] && ring_[j]->IsVisible()) return ring_[j];
    }
    return nullptr;
  }
  return nullptr;
}

bool FocusRing::Move(kit::CPaintManagerUI& pm, const kit::CControlUI* from, bool forward,
                     bool select) const {
  kit::CControlUI* target = Neighbour(from, forward);
  if (!target) return false;
  pm.SetFocus(target);
  if (select) {
    // A target that is not an edit still gets the focus, just no selection.
    if (auto* edit = dynamic_cast<kit::CEditUI*>(target)) edit->SetSelAll();
  }
  return true;
}

int UserIndex(const kit::CControlUI* control) {
  if (!control) return -1;
  const std::optional<double> v = model::ReadTypedValue(control->GetUserData());
  // A NaN passes the range tests but is unequal to itself, so the last test turns it away before
  // the cast.
  if (!v || *v < 0 || *v > 1000 || std::trunc(*v) != *v) return -1;
  return static_cast<int>(*v);
}

int NameIndex(const kit::CControlUI* control, std::string_view prefix) {
  if (!control) return -1;
  std::string_view name = control->GetName();
  // substr shortens its count to the name's length, so a name shorter than the prefix simply
  // compares unequal.
  if (name.substr(0, prefix.size()) != prefix) return -1;
  name.remove_prefix(prefix.size());
  // The digits after the prefix; a name may go on after them.
  int v = 0;
  std::size_t digits = 0;
  for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9'; ++digits) {
    v = v * 10 + (name[digits] - '0');
    // Checking after each digit keeps a long run of digits from overflowing v. With prefix "edit",
    // "edit12b" gives 12 and "edit1001" gives -1.
    if (v > 1000) return -1;
  }
  return digits == 0 ? -1 : v;
}

// The control pointers are copied here, so the field must already be bound, and a later Bind is
// not followed.
RecedingField::RecedingField(const ValueField& field, kit::CLabelUI* caption)
    : edit_(field.edit()), slider_(field.slider()), caption_(caption) {
  if (edit_) edit_text_ = edit_->GetTextColor();
  if (caption_) caption_text_ = caption_->GetTextColor();
  if (slider_) {
    fill_ = slider_->GetForeColor();
    thumb_ = slider_->GetThumbColor();
  }
}

// Both looks are set from fixed or stored colours, so repeated calls with the same state change
// nothing further.
void RecedingField::Show(bool receded) const {
  if (caption_) caption_->SetTextColor(receded ? kRecededText : caption_text_);
  if (edit_) edit_->SetTextColor(receded ? kRecededText : edit_text_);
  if (slider_) {
    slider_->SetForeColor(receded ? kRecededFill : fill_);
    slider_->SetThumbColor(receded ? kRecededThumb : thumb_);
  }
}

}  // namespace velmox::dialogs
