// The steps of a window walk and the checks after each (see page_walker.h).
#include "tests/dialogs/page_walker.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <string_view>
#include <utility>

#include "emulator/store_watch.h"
#include "kit/container.h"
#include "kit/menu.h"
#include "kit/qt/qt_window.h"
#include "kit/text_util.h"
#include "kit_test_support.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/walk_input.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs::testing {
namespace {

constexpr std::string_view kMinusSign = "\u2212";

// The leading number of a text as a window shows it ("-12.5 dB"), its
// decimals and whether it carries a sign; none when it starts with no
// digits or more digits follow its unit.
struct Leading {
  double value = 0;
  int decimals = 0;
  bool signed_ = false;
  std::string unit;  // what follows the number, blanks trimmed
};
std::optional<Leading> LeadingNumber(std::string_view text) {
  std::string number;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  Leading out;
  if (text.substr(at).starts_with(kMinusSign)) {
    number += '-';
    at += kMinusSign.size();
    out.signed_ = true;
  } else if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    number += text[at++];
    out.signed_ = true;
  }
  bool digits = false;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point) ++out.decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
  }
  if (!digits) return std::nullopt;
  // The rest is the unit ("\u2009dB", " ms", "%", ":1"), never more digits.
  const std::size_t unit_from = at;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9' && text[at - 1] != ':') return std::nullopt;
  }
  out.value = std::strtod(number.c_str(), nullptr);
  std::string_view unit = text.substr(unit_from);
  for (std::string_view blank : {" ", "\t", "\u2009", "\u00A0", "\u202F"}) {
    while (unit.starts_with(blank)) unit.remove_prefix(blank.size());
  }
  out.unit = std::string(unit);
  return out;
}

// Blanks a typed value may have around it and before its unit.
std::string_view TrimBlanks(std::string_view text) {
  bool trimmed = true;
  while (trimmed && !text.empty()) {
    trimmed = false;
    for (std::string_view blank : {" ", "\t", "\u2009", "\u00A0", "\u202F"}) {
      if (text.starts_with(blank)) {
        text.remove_prefix(blank.size());
        trimmed = true;
      }
      if (text.ends_with(blank)) {
        text.remove_suffix(blank.size());
        trimmed = true;
      }
    }
  }
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A typed text read by the rule of every value edit: blanks, a sign, digits
// with at most one point, an exponent, blanks, the edit's own unit in any
// letter case, blanks; anything else is no value. With `kilo`, a frequency
// in kilohertz is a value too: the mark "k" (any case) after the number and
// its blanks, then one digit of hundreds after a number with neither point
// nor exponent ("1k5" is 1500, "2.5k" 2500), then the unit or nothing.
std::optional<double> TypedValue(std::string_view text, std::string_view unit, bool kilo) {
  text = TrimBlanks(text);
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  bool digits = false, point = false, exponent = false;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      digits = true;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t e = at + 1;
    if (e < text.size() && (text[e] == '-' || text[e] == '+')) ++e;
    const std::size_t first = e;
    while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
    if (e > first) {
      at = e;
      exponent = true;
    }
  }
  double value = std::strtod(std::string(text.substr(0, at)).c_str(), nullptr);
  std::string_view rest = TrimBlanks(text.substr(at));
  if (kilo && !rest.empty() && (rest.front() == 'k' || rest.front() == 'K')) {
    rest.remove_prefix(1);
    value *= 1000;
    if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      if (point || exponent) return std::nullopt;
      value += (text.front() == '-' ? -100 : 100) * (rest.front() - '0');
      rest.remove_prefix(1);
    }
    rest = TrimBlanks(rest);
  }
  if (!std::isfinite(value)) return std::nullopt;
  if (!rest.empty() && (unit.empty() || !SameLetters(rest, unit))) return std::nullopt;
  return value == 0 ? 0.0 : value;
}

// A number as a user types one, drawn near a rounding edge: a whole
// number, or a fraction that rounds down, up, or lies on a half.
std::string NumberNearAnEdge(Walk& walk) {
  static const std::vector<std::string> kFractions = {"",    ".5",  ".45", ".49",  ".46", ".05",
                                                      ".95", ".25", ".51", ".999", ".3",  ".04"};
  return (walk.Chance(60) ? "-" : "") + std::to_string(walk.Draw(0, 80)) + walk.Pick(kFractions);
}

bool PlainSpot(kit::CControlUI* c) {
  static const std::set<std::string_view> kPlain = {
      "Control", "Label", "Text", "Container", "VerticalLayout", "HorizontalLayout"};
  if (!c || !kPlain.contains(c->GetClass())) return false;
  for (; c; c = c->GetParent()) {
    if (c->GetControlFlags() != 0) return false;
  }
  return true;
}

std::string NameOf(const kit::CControlUI* c) {
  return c ? c->GetName() : std::string("no control");
}

std::string Shown(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.6g", v == 0 ? 0.0 : v);
  return out;
}

// The kit's menus and drop-down lists open now (Qt's popups), top first.
std::vector<QWidget*> OpenPopups() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowType() == Qt::Popup) out.push_back(w);
  }
  return out;
}

}  // namespace

std::optional<int> IndexAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  int n = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

double Nearest(double v, double grid) {
  const double steps = v / grid;
  const double held = (steps < 0 ? -std::floor(-steps + 0.5) : std::floor(steps + 0.5)) * grid;
  // Written as the edit shows it: to the grid's decimals, without a sign on 0.
  const double scale = std::pow(10.0, std::max(0.0, std::ceil(-std::log10(grid) - 1e-9)));
  const double out = std::round(held * scale) / scale;
  return out == 0 ? 0.0 : out;
}

bool SameEqBand(const Target& a, const Target& b) {
  int ch1 = 0, band1 = 0, ch2 = 0, band2 = 0;
  char f1[16] = {}, f2[16] = {};
  return std::sscanf(a.c_str(), "eq %15s %d.%d", f1, &ch1, &band1) == 3 &&
         std::sscanf(b.c_str(), "eq %15s %d.%d", f2, &ch2, &band2) == 3 && ch1 == ch2 &&
         band1 == band2;
}

std::optional<double> WalkTargets::Number(const Target&, const std::string& text) {
  // An end shown as "Off" stands for a value below every number.
  if (text == "Off") return -1e9;
  const std::optional<Leading> n = LeadingNumber(text);
  if (!n) return std::nullopt;
  return n->value;
}

PageWalker::PageWalker(kit::WindowImplBase& window, emulator::VirtualAmplifier& unit,
                       WalkTargets& targets, std::function<void()> settle,
                       std::function<void()> pump)
    : w_(window),
      hwnd_(window.GetHWND()),
      pm_(window.GetPaintManager()),
      unit_(unit),
      targets_(targets),
      settle_(std::move(settle)),
      pump_(std::move(pump)),
      walk_thread_(std::this_thread::get_id()) {
  unit_.WithState([this](emulator::AmplifierState& s) {
    // (Called before the store takes the value: what it held is still
    // there, a default included.)
    emulator::WatchStore(
        s.values, [this, &s](const emulator::ValueKey& key, std::optional<double>, double after) {
          const auto now = targets_.OfStored(s, key, after);
          if (!now) return;
          // The unit's own acts run on the walk's thread, and nothing of the
          // window runs meanwhile: the window's writes reach the store on
          // the link's thread.
          const bool by_unit = std::this_thread::get_id() == walk_thread_ && acting_on_unit_;
          std::lock_guard lock(written_mutex_);
          written_.push_back({now->target, now->value, now->before, by_unit, written_count_++});
        });
  });
  pm_.AddNotifier(this);
}

void PageWalker::Notify(kit::TNotifyUI& msg) {
  if (!typing_ || msg.pSender != typing_->edit) return;
  if (msg.sType != "return" && msg.sType != "killfocus") return;
  if (targets_.OfControl(*typing_->edit) != std::optional<Target>(typing_->target)) return;
  shown_at_commit_ = NumberOf(typing_->target, typing_->edit->GetText());
}

PageWalker::~PageWalker() {
  // (A window a step closed may be gone with its controls.)
  if (kit::CWindowWnd::FromHandle(hwnd_)) pm_.RemoveNotifier(this);
  LetReportsGo();
  if (faults_added_) unit_.ClearFaults();
  unit_.WithState([](emulator::AmplifierState& s) { emulator::WatchStore(s.values, nullptr); });
}

std::vector<kit::CEditUI*> PageWalker::Edits() {
  std::vector<kit::CEditUI*> out;
  pm_.GetRoot()->FindControl([&](kit::CControlUI* c) {
    if (auto* e = dynamic_cast<kit::CEditUI*>(c); e && e->IsVisible() && e->IsEnabled()) {
      out.push_back(e);
    }
    return false;
  });
  return out;
}

std::vector<kit::CSliderUI*> PageWalker::Sliders() {
  std::vector<kit::CSliderUI*> out;
  pm_.GetRoot()->FindControl([&](kit::CControlUI* c) {
    if (auto* s = dynamic_cast<kit::CSliderUI*>(c); s && s->IsVisible() && s->IsEnabled()) {
      out.push_back(s);
    }
    return false;
  });
  return out;
}

std::optional<kit::Point> PageWalker::SpotOf(const kit::CControlUI& c) {
  pm_.UpdateLayout();
  const kit::Rect shown = kit::VisibleArea(c);
  const kit::Rect client = ClientArea(w_);
  const kit::Rect r{std::max(shown.left, client.left), std::max(shown.top, client.top),
                    std::min(shown.right, client.right), std::min(shown.bottom, client.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  return kit::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::optional<kit::Point> PageWalker::AnySpot(Walk& walk, bool keys) {
  const kit::Rect r = ClientArea(w_);
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  pm_.UpdateLayout();
  for (int tries = 0; tries < 40; ++tries) {
    const kit::Point pt{walk.Draw(r.left, r.right - 1), walk.Draw(r.top, r.bottom - 1)};
    if (InsideMenu(pt)) continue;
    kit::CControlUI* c = pm_.FindControl(pt);
    if (c && (keys ? targets_.KeysLeftOut(*c) : targets_.LeftOut(*c))) continue;
    return pt;
  }
  return std::nullopt;
}

kit::CEditUI* PageWalker::FocusedEdit() {
  return dynamic_cast<kit::CEditUI*>(pm_.GetFocus());
}

bool PageWalker::MenuOpen() const {
  return !OpenPopups().empty();
}

bool PageWalker::InsideMenu(kit::Point pt) const {
  QWindow* window = NativeWindowOf(w_);
  if (!window) return false;
  const QPoint global = window->mapToGlobal(QPoint(pt.x, pt.y));
  for (QWidget* popup : OpenPopups()) {
    if (popup->geometry().contains(global)) return true;
  }
  return false;
}

bool PageWalker::Within(const std::vector<Span>& spans, double v) {
  return std::any_of(spans.begin(), spans.end(),
                     [v](const Span& s) { return v >= s.lo - 1e-6 && v <= s.hi + 1e-6; });
}

// A text shows its value exactly: the unit holds what its edit shows, to
// the edit's last decimal.
PageWalker::Span PageWalker::SpanOf(const Target& target, const std::string& text) {
  const double v = *targets_.Number(target, text);
  return {v, v};
}

std::optional<double> PageWalker::NumberOf(const Target& target, const std::string& text) {
  return targets_.Number(target, text);
}

std::optional<double> PageWalker::TypedOf(const Target& target, const kit::CEditUI& edit,
                                          const std::string& text) {
  const bool kilo = targets_.TakesKilohertz(target);
  if (const std::optional<std::string> unit = targets_.Unit(target)) {
    return TypedValue(text, *unit, kilo);
  }
  // The unit the edit shows after its number.
  if (const auto lead = LeadingNumber(edit.GetHeldText())) {
    return TypedValue(text, lead->unit, kilo);
  }
  return TypedValue(text, units_[&edit], kilo);
}

void PageWalker::Touch(const Target& target) {
  touched_.insert(target);
  touched_by_step_.insert(target);
  changed_by_step_.insert(target);
  // What a step changes is checked against what the edits show after it,
  // not against an earlier commit.
  expected_.erase(target);
  for (const Target& p : targets_.Partners(target)) expected_.erase(p);
}

void PageWalker::Observe() {
  pm_.UpdateLayout();
  std::set<Target> follow = touched_;
  for (const Target& t : touched_) follow.merge(targets_.Partners(t));
  for (kit::CEditUI* e : Edits()) {
    const std::optional<Target> t = targets_.OfControl(*e);
    if (!t) continue;
    if (e->IsTyping() || (typing_ && typing_->edit == e)) {
      // The digits stay as typed; the value a step moved meanwhile (its
      // slider) is the one the window holds behind them.
      if (const auto held = targets_.Number(*t, e->GetHeldText()); held && follow.contains(*t)) {
        if (!Within(given_[*t], *held)) given_[*t].push_back({*held, *held});
        if (!Within(shown_[*t], *held)) shown_[*t].push_back({*held, *held});
      }
      continue;
    }
    if (!targets_.Number(*t, e->GetText())) continue;
    if (const auto lead = LeadingNumber(e->GetText())) units_[e] = lead->unit;
    const Span span = SpanOf(*t, e->GetText());
    auto add = [&](std::vector<Span>& spans) {
      if (!Within(spans, span.lo)) spans.push_back(span);
    };
    add(shown_[*t]);
    if (follow.contains(*t)) add(given_[*t]);
    // What the step showed, before any report the unit sent on its own
    // (a report the window took after the unit acted is no step's).
    if (touched_by_step_.contains(*t) && !unit_acted_in_step_) StepShowed(*t, span.lo);
  }
}

void PageWalker::StepShowed(const Target& target, double value) {
  std::lock_guard lock(written_mutex_);
  stepped_[target] = Stepped{value, written_count_};
}

// A commit of what was typed: the unit holds it, held by the value's rule,
// once the link is idle; a text that is no value is refused and nothing is
// sent for it.
void PageWalker::CommitTyping() {
  if (!typing_) return;
  const Typing typed = *typing_;
  typing_.reset();
  const std::optional<double> value = TypedOf(typed.target, *typed.edit, typed.text);
  if (!value) return;
  std::optional<double> held = targets_.Hold(typed.target, *value, held_before_);
  // Where the value's rule is the window's alone, the value committed is
  // the one the edit showed right after the window committed it.
  if (!held) held = std::exchange(shown_at_commit_, std::nullopt);
  if (!held) {
    // The edit stands for another value now: what it was typed for takes
    // the typed value as it reads, or none.
    touched_.insert(typed.target);
    return;
  }
  std::set<Target> to = targets_.Partners(typed.target);
  to.insert(typed.target);
  for (const Target& t : to) {
    committed_[t].push_back(*held);
    shown_[t].push_back({*held, *held});
    StepShowed(t, *held);
    changed_by_step_.insert(t);
    // A step that commits and then moves the value (a click on its
    // slider) leaves what the slider shows.
    if (!touched_by_step_.contains(t)) expected_[t] = *held;
  }
}

// After a step: the typing goes on when the edit kept the keyboard and its
// text; else it ended as `how` says.
void PageWalker::ResolveTyping(Typed how) {
  if (!typing_) return;
  kit::CEditUI* e = typing_->edit;
  if (pm_.GetFocus() == e && e->IsTyping() && e->GetText() == typing_->text) return;
  switch (how) {
    case Typed::kCommitted:
      CommitTyping();
      break;
    case Typed::kStepped:
      // A step from what is typed: the stepped value is what the edit
      // shows after it.
      Touch(typing_->target);
      typing_.reset();
      break;
    case Typed::kCancelled:
      typing_.reset();
      break;
  }
}

void PageWalker::BeforeStep() {
  shown_at_commit_.reset();
  touched_by_step_.clear();
  changed_by_step_.clear();
  unit_acted_in_step_ = false;
  moved_ = false;
  clicked_outside_menu_ = false;
  before_wheel_.reset();
  refusal_due_ = nullptr;
  held_before_.reset();
  if (typing_) held_before_ = NumberOf(typing_->target, typing_->edit->GetHeldText());
}

void PageWalker::Click(Walk& walk, kit::Point pt, const std::string& what) {
  walk.Step(what);
  const bool menu = MenuOpen();
  if (menu && !InsideMenu(pt)) clicked_outside_menu_ = true;
  pm_.UpdateLayout();
  if (kit::CControlUI* c = pm_.FindControl(pt); c && !menu && !dynamic_cast<kit::CEditUI*>(c)) {
    // A slider or an option clicked changes the value it stands for.
    if (const auto t = targets_.OfControl(*c)) Touch(*t);
  }
  ClickAt(w_, pt);
  moved_ = true;
  ResolveTyping(Typed::kCommitted);
}

void PageWalker::ClickAnywhere(Walk& walk) {
  const std::optional<kit::Point> pt = AnySpot(walk, false);
  if (!pt) return walk.Step("click anywhere: every spot drawn is left out");
  kit::CControlUI* c = pm_.FindControl(*pt);
  const std::string on = PlainSpot(c) ? std::string("an empty spot") : NameOf(c);
  Click(walk, *pt, "click " + on + " at " + std::to_string(pt->x) + "," + std::to_string(pt->y));
}

void PageWalker::ClickEdit(Walk& walk) {
  std::vector<kit::CEditUI*> edits = Edits();
  std::erase_if(edits, [&](kit::CEditUI* e) { return !SpotOf(*e); });
  if (edits.empty()) return walk.Step("click an edit: none shows");
  // A kind of value first, then one of its edits.
  std::map<std::string, std::vector<kit::CEditUI*>> kinds;
  for (kit::CEditUI* e : edits) {
    const std::optional<Target> t = targets_.OfControl(*e);
    kinds[t ? targets_.KindOf(*t) : std::string()].push_back(e);
  }
  std::vector<std::string> names;
  for (const auto& [kind, of_kind] : kinds) names.push_back(kind);
  kit::CEditUI* e = walk.Pick(kinds[walk.Pick(names)]);
  const kit::Point pt = *SpotOf(*e);
  if (InsideMenu(pt)) return walk.Step("click " + e->GetName() + ": a menu lies over it");
  Click(walk, pt, "click " + e->GetName());
}

void PageWalker::ClickSelect(Walk& walk) {
  std::vector<kit::CControlUI*> buttons = targets_.SelectButtons(pm_);
  std::erase_if(buttons, [&](kit::CControlUI* b) { return !SpotOf(*b); });
  if (buttons.empty()) return walk.Step("click a select button: none shows");
  kit::CControlUI* b = walk.Pick(buttons);
  const kit::Point pt = *SpotOf(*b);
  if (InsideMenu(pt)) return walk.Step("click " + b->GetName() + ": a menu lies over it");
  Click(walk, pt, "click " + b->GetName());
}

void PageWalker::ClickMenuButton(Walk& walk) {
  std::vector<kit::CControlUI*> buttons;
  for (const std::string& name : targets_.MenuButtons()) {
    kit::CControlUI* b = pm_.FindControl(name);
    if (b && b->IsVisible() && b->IsEnabled() && SpotOf(*b) &&
        std::find(buttons.begin(), buttons.end(), b) == buttons.end()) {
      buttons.push_back(b);
    }
  }
  if (buttons.empty()) return walk.Step("click a menu's button: none shows");
  kit::CControlUI* b = walk.Pick(buttons);
  const kit::Point pt = *SpotOf(*b);
  if (InsideMenu(pt)) return walk.Step("click " + b->GetName() + ": a menu lies over it");
  Click(walk, pt, "click " + b->GetName() + " (its menu)");
}

void PageWalker::Type(Walk& walk, const std::string& text, const std::string& what, bool keypad) {
  walk.Step("type " + what + " \"" + text + "\"" + (keypad ? " on the keypad" : ""));
  kit::CEditUI* e = FocusedEdit();
  std::optional<Target> target;
  if (e && !typing_) target = targets_.OfControl(*e);
  TypeText(text, keypad);
  if (!e) return;
  if (!typing_ && e->IsTyping()) typing_ = Typing{e, target.value_or(""), {}};
  if (typing_ && e == typing_->edit) typing_->text = e->GetText();
}

void PageWalker::EditKey(Walk& walk) {
  static const Qt::Key kKeys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home, Qt::Key_End};
  static const char* const kNames[] = {"Backspace", "Delete", "Home", "End"};
  const int k = walk.Draw(0, 3);
  walk.Step(std::string("press ") + kNames[k]);
  kit::CEditUI* e = FocusedEdit();
  std::optional<Target> target;
  if (e && !typing_) target = targets_.OfControl(*e);
  PressKey(kKeys[k]);
  if (!e) return;
  if (!typing_ && e->IsTyping()) typing_ = Typing{e, target.value_or(""), {}};
  if (typing_ && e == typing_->edit) typing_->text = e->GetText();
}

void PageWalker::Paste(Walk& walk) {
  static const std::vector<std::string> kPastes = {
      "-3.5",   "12",     "0.25",  "abc",    "1e3", "-0",    "+0",   "7 ",
      "2.4999", "-12.05", "99999", "0.0006", "1,5", "12 dB", "80Hz", "1k5"};
  const std::string text = walk.Chance(50) ? walk.Pick(kPastes) : NumberNearAnEdge(walk);
  walk.Step("paste \"" + text + "\"");
  kit::CEditUI* e = FocusedEdit();
  std::optional<Target> target;
  if (e && !typing_) target = targets_.OfControl(*e);
  // Through the native editor: the clipboard and the paste shortcut.
  PasteText(text);
  if (!e) return;
  if (!typing_ && e->IsTyping()) typing_ = Typing{e, target.value_or(""), {}};
  if (typing_ && e == typing_->edit) typing_->text = e->GetText();
}

void PageWalker::Wheel(Walk& walk) {
  // Over a slider, an edit, or any other spot of the window (a button, a
  // label, the empty page).
  kit::Point pt{};
  std::string over;
  const int where = walk.Weighted({5, 3, 3});
  std::vector<kit::CSliderUI*> sliders = Sliders();
  std::erase_if(sliders, [&](kit::CSliderUI* s) { return !SpotOf(*s); });
  std::vector<kit::CEditUI*> edits = Edits();
  std::erase_if(edits, [&](kit::CEditUI* e) { return !SpotOf(*e); });
  if (where == 0 && !sliders.empty()) {
    kit::CSliderUI* s = walk.Pick(sliders);
    pt = *SpotOf(*s);
    over = s->GetName();
  } else if (where == 1 && !edits.empty()) {
    kit::CEditUI* e = walk.Pick(edits);
    pt = *SpotOf(*e);
    over = e->GetName();
  } else {
    const std::optional<kit::Point> spot = AnySpot(walk, true);
    if (!spot) return walk.Step("turn the wheel: every spot drawn is left out");
    pt = *spot;
    kit::CControlUI* c = pm_.FindControl(pt);
    over = PlainSpot(c) ? std::string("an empty spot") : NameOf(c);
  }
  if (kit::CControlUI* c = pm_.FindControl(pt); InsideMenu(pt) || (c && targets_.KeysLeftOut(*c))) {
    return walk.Step("turn the wheel over " + over + ": left out");
  }
  const int notches = walk.Draw(1, 3) * (walk.Chance(50) ? 1 : -1);
  walk.Step("turn the wheel " + std::to_string(notches) + " over " + over + " at " +
            std::to_string(pt.x) + "," + std::to_string(pt.y));
  kit::CControlUI* focus = pm_.GetFocus();
  before_wheel_ = Keyboard{focus, focus ? targets_.OfControl(*focus) : std::nullopt};
  bool over_typed = false;
  for (int n = 0; n < std::abs(notches); ++n) {
    // (A notch may scroll what lies under the pointer: each notch goes to
    // what is there then.)
    pm_.UpdateLayout();
    kit::CControlUI* under = pm_.FindControl(pt);
    over_typed = over_typed || (typing_ && under == typing_->edit);
    if (under && !MenuOpen()) {
      if (const auto t = targets_.OfControl(*under)) Touch(*t);
    }
    // What is typed elsewhere may go with the value stepped (a band's
    // fields).
    if (typing_ && under && under != typing_->edit) {
      if (const auto t = targets_.OfControl(*under); t && targets_.GoesWith(typing_->target, *t)) {
        Touch(typing_->target);
      }
    }
    WheelAt(w_, pt, notches > 0 ? 1 : -1);
    Observe();
  }
  if (over_typed) {
    moved_ = true;
    ResolveTyping(Typed::kStepped);
  } else if (typing_ &&
             targets_.OfControl(*typing_->edit) != std::optional<Target>(typing_->target)) {
    // The edit typed in stands for another value now (another channel made
    // current): what was typed goes to the value it was typed for, and the
    // edit gives up the keyboard (CheckWheel).
    moved_ = true;
    ResolveTyping(Typed::kCommitted);
  }
}

void PageWalker::Drag(Walk& walk) {
  std::vector<kit::CSliderUI*> sliders = Sliders();
  std::erase_if(sliders, [&](kit::CSliderUI* s) { return !SpotOf(*s); });
  if (sliders.empty()) return walk.Step("drag a slider: none shows");
  kit::CSliderUI* s = walk.Pick(sliders);
  pm_.UpdateLayout();
  const kit::Rect shown = kit::VisibleArea(*s);
  const kit::Rect client = ClientArea(w_);
  const kit::Rect r{std::max(shown.left, client.left), std::max(shown.top, client.top),
                    std::min(shown.right, client.right), std::min(shown.bottom, client.bottom)};
  const bool across = r.Width() >= r.Height();
  auto along = [&](int at) {
    return across ? kit::Point{at, (r.top + r.bottom) / 2} : kit::Point{(r.left + r.right) / 2, at};
  };
  const int lo = across ? r.left : r.top;
  const int hi = (across ? r.right : r.bottom) - 1;
  std::vector<int> stops{walk.Draw(lo, hi)};
  for (int n = walk.Draw(1, 4); n > 0; --n) stops.push_back(walk.Draw(lo, hi));
  std::string what = "drag " + s->GetName() + " through";
  for (int at : stops) what += " " + std::to_string(at);
  walk.Step(what);
  if (InsideMenu(along(stops.front()))) return;
  if (MenuOpen()) clicked_outside_menu_ = true;
  if (const auto t = targets_.OfControl(*s)) Touch(*t);
  PressAt(w_, along(stops.front()));
  Observe();
  for (std::size_t i = 1; i < stops.size(); ++i) {
    MoveTo(w_, along(stops[i]));
    if (const auto t = targets_.OfControl(*s)) Touch(*t);
    Observe();
  }
  ReleaseAt(w_, along(stops.back()));
  moved_ = true;
  ResolveTyping(Typed::kCommitted);
}

void PageWalker::StepKey(Walk& walk, Qt::Key key, const std::string& what) {
  // Right on an open menu's entry opens what the entry holds.
  if (MenuOpen() && key == Qt::Key_Right) {
    return walk.Step("press " + what + " left out: a menu is open");
  }
  if (kit::CControlUI* f = pm_.GetFocus(); f && !typing_ && targets_.KeysLeftOut(*f)) {
    return walk.Step("press " + what + " left out: the keyboard is on " + NameOf(f));
  }
  walk.Step("press " + what);
  const bool steps = key != Qt::Key_Left && key != Qt::Key_Right;
  if (typing_) {
    if (steps) Touch(typing_->target);
  } else if (kit::CControlUI* f = pm_.GetFocus(); f && !MenuOpen()) {
    if (const auto t = targets_.OfControl(*f); t && (steps || !dynamic_cast<kit::CEditUI*>(f))) {
      Touch(*t);
    }
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (const auto t = targets_.SteppedByArrows()) Touch(*t);
  }
  PressKey(key);
  moved_ = true;
  ResolveTyping(steps ? Typed::kStepped : Typed::kCommitted);
}

void PageWalker::Commit(Walk& walk, bool keypad) {
  const std::string what = keypad ? "keypad Enter" : "Enter";
  // Enter on an open menu chooses its entry.
  if (MenuOpen()) return walk.Step(what + " left out: a menu is open");
  kit::CControlUI* f = pm_.GetFocus();
  if (f && targets_.KeysLeftOut(*f)) {
    return walk.Step(what + " left out: the keyboard is on " + NameOf(f));
  }
  walk.Step("press " + what);
  if (f && !dynamic_cast<kit::CEditUI*>(f)) {
    if (const auto t = targets_.OfControl(*f)) Touch(*t);
  }
  kit::CEditUI* typed_in = typing_ ? typing_->edit : nullptr;
  std::optional<double> value;
  if (typing_) value = TypedOf(typing_->target, *typing_->edit, typing_->text);
  if (keypad) {
    PressKey(Qt::Key_Enter, Qt::KeypadModifier);
  } else {
    PressKey(Qt::Key_Return);
  }
  moved_ = true;
  ResolveTyping(Typed::kCommitted);
  if (typed_in && !typing_ && !value) refusal_due_ = typed_in;
}

void PageWalker::Space(Walk& walk) {
  if (MenuOpen()) return walk.Step("Space left out: a menu is open");
  kit::CControlUI* f = pm_.GetFocus();
  if (f && targets_.KeysLeftOut(*f)) {
    return walk.Step("Space left out: the keyboard is on " + NameOf(f));
  }
  walk.Step("press Space");
  if (f && !dynamic_cast<kit::CEditUI*>(f)) {
    if (const auto t = targets_.OfControl(*f)) Touch(*t);
  }
  kit::CEditUI* e = FocusedEdit();
  std::optional<Target> target;
  if (e && !typing_) target = targets_.OfControl(*e);
  PressKey(Qt::Key_Space, Qt::NoModifier, " ");
  if (e && !typing_ && e->IsTyping()) typing_ = Typing{e, target.value_or(""), {}};
  if (typing_ && e == typing_->edit) typing_->text = e->GetText();
  if (!e) {
    moved_ = true;
    ResolveTyping(Typed::kCommitted);
  }
}

void PageWalker::TabKey(Walk& walk, bool back) {
  walk.Step(back ? "press Shift+Tab" : "press Tab");
  if (back) {
    PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
  } else {
    PressKey(Qt::Key_Tab);
  }
  moved_ = true;
  ResolveTyping(Typed::kCommitted);
}

void PageWalker::Escape(Walk& walk) {
  walk.Step("press Escape");
  PressKey(Qt::Key_Escape);
  moved_ = true;
  ResolveTyping(Typed::kCancelled);
}

// A notice opened over the window (as the program opens one when the unit
// or a file has something to say), worked as a user works it and closed:
// the window under it takes nothing, and once it closes the keyboard is
// back where it was, the digits typed still there.
void PageWalker::BoxOver(Walk& walk) {
  if (MenuOpen()) return walk.Step("a notice over the window left out: a menu is open");
  // Everything the step does is drawn before it starts.
  struct Act {
    enum Kind { kClickWindow, kTab, kSpace } kind;
    kit::Point at;
  };
  std::vector<Act> acts;
  std::string what = "a notice opens over the window";
  for (int n = walk.Draw(0, 3); n > 0; --n) {
    const int k = walk.Draw(0, 2);
    if (k == 0) {
      const kit::Rect r = ClientArea(w_);
      const kit::Point pt{walk.Draw(r.left, std::max(r.left, r.right - 1)),
                          walk.Draw(r.top, std::max(r.top, r.bottom - 1))};
      acts.push_back({Act::kClickWindow, pt});
      what += "; click the window under it at " + std::to_string(pt.x) + "," + std::to_string(pt.y);
    } else {
      acts.push_back({k == 1 ? Act::kTab : Act::kSpace, {}});
      what += k == 1 ? "; press Tab" : "; press Space";
    }
  }
  const bool escape = walk.Chance(50);
  what += escape ? "; press Escape" : "; press Return";
  walk.Step(what);
  kit::CControlUI* focus = pm_.GetFocus();
  const Keyboard before{focus, focus ? targets_.OfControl(*focus) : std::nullopt};
  QWindow* ours = NativeWindowOf(w_);
  std::size_t next = 0;
  int ticks = 0;
  bool shown = false;
  ModalDriver driver;
  std::function<bool()> tick = [&]() -> bool {
    QWindow* keyboard = KeyboardWindow();
    if (!keyboard || keyboard == ours) return ++ticks > 400;
    shown = true;
    if (next < acts.size()) {
      const Act& a = acts[next++];
      if (a.kind == Act::kClickWindow) {
        ClickAt(w_, a.at);
      } else if (a.kind == Act::kTab) {
        PressKey(Qt::Key_Tab);
      } else if (QWindow* box = KeyboardWindow(); box && box != ours) {
        // Space on the box's button closes it as Return does: once.
        PressKey(Qt::Key_Space, Qt::NoModifier, " ");
        return true;
      }
      driver.Then(tick);
      return true;
    }
    PressKey(escape ? Qt::Key_Escape : Qt::Key_Return);
    return true;
  };
  driver.Then(tick);
  ui::ShowMsgBox(hwnd_, "${tips}", "${profile_save_ok}");
  pump_();
  if (!shown) {
    box_failure_ = "the notice opened over the window never had the keyboard";
    return;
  }
  before_box_ = before;
  box_ = "the notice over the window";
}

// A window opened from one of the window's menus (a click on the menu's
// button, then on the entry) and closed as a user closes it: once it is
// gone, the keyboard is back where it was before the menu opened.
void PageWalker::WindowFromMenu(Walk& walk) {
  if (MenuOpen()) return walk.Step("a window from a menu left out: a menu is open");
  const std::vector<WalkTargets::MenuWindow> windows = targets_.MenuWindows();
  if (windows.empty()) return walk.Step("a window from a menu: no menu opens one");
  const WalkTargets::MenuWindow& chosen = walk.Pick(windows);
  static const char* const kWays[] = {"Escape", "its close button", "its Cancel",
                                      "its confirm button"};
  static const char* const kControls[] = {nullptr, "closebtn", "cancel_btn", "confirm_btn"};
  const int way = walk.Draw(0, chosen.act ? 3 : 2);
  const std::string what =
      chosen.entry + " from the menu of " + chosen.button + ", closed with " + kWays[way];
  kit::CControlUI* button = pm_.FindControl(chosen.button);
  const std::optional<kit::Point> at =
      button && button->IsVisible() && button->IsEnabled() ? SpotOf(*button) : std::nullopt;
  if (!at) return walk.Step(what + ": its button does not show");
  walk.Step(what);
  kit::CControlUI* focus = pm_.GetFocus();
  const Keyboard before{focus, focus ? targets_.OfControl(*focus) : std::nullopt};
  moved_ = true;
  ClickAt(w_, *at);
  pump_();
  // The menu's entry, clicked on the menu's own native window.
  const std::vector<QWidget*> popups = OpenPopups();
  auto* menu_widget = popups.empty() ? nullptr : dynamic_cast<kit::qt::KitWidget*>(popups.front());
  auto* menu = menu_widget
                   ? dynamic_cast<kit::CMenuWnd*>(kit::CWindowWnd::FromHandle(menu_widget->hwnd()))
                   : nullptr;
  kit::CMenuElementUI* entry = menu ? menu->FindMenuElement(chosen.entry) : nullptr;
  if (!entry || !entry->IsVisible() || !entry->IsEnabled()) {
    box_failure_ = "the menu of " + chosen.button + " shows no " + chosen.entry;
    return;
  }
  menu->GetPaintManager().UpdateLayout();
  const kit::Rect r = entry->GetPos();
  QWindow* ours = NativeWindowOf(w_);
  bool shown = false;
  int ticks = 0;
  ModalDriver driver;
  std::function<bool()> tick = [&]() -> bool {
    QWindow* keyboard = KeyboardWindow();
    if (!keyboard || keyboard == ours || MenuOpen()) return ++ticks > 400;
    shown = true;
    kit::WindowImplBase* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* kit_widget = dynamic_cast<kit::qt::KitWidget*>(top);
      if (kit_widget && top->windowHandle() == keyboard)
        window =
            dynamic_cast<kit::WindowImplBase*>(kit::CWindowWnd::FromHandle(kit_widget->hwnd()));
    }
    kit::CControlUI* control =
        window && kControls[way] ? window->GetPaintManager().FindControl(kControls[way]) : nullptr;
    if (!control || !control->IsVisible() || !control->IsEnabled()) {
      PressKey(Qt::Key_Escape);
    } else {
      window->GetPaintManager().UpdateLayout();
      ClickAt(*window, {(control->GetPos().left + control->GetPos().right) / 2,
                        (control->GetPos().top + control->GetPos().bottom) / 2});
    }
    return true;
  };
  driver.Then(tick);
  ClickAt(*menu, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  pump_();
  ResolveTyping(Typed::kCommitted);
  if (!shown) {
    box_failure_ = chosen.entry + " from the menu of " + chosen.button + " opened no window";
    return;
  }
  before_box_ = before;
  box_ = "the window " + chosen.entry + " opened from a menu";
}

std::string PageWalker::CheckBox() {
  if (!box_failure_.empty()) return std::exchange(box_failure_, {});
  if (!before_box_) return {};
  const Keyboard before = *std::exchange(before_box_, std::nullopt);
  if (KeyboardWindow() != NativeWindowOf(w_)) {
    return box_ + " closed and the window has no keyboard";
  }
  if (pm_.GetFocus() != before.control) {
    return box_ + " closed and the keyboard is on " + NameOf(pm_.GetFocus()) + ", not back on " +
           NameOf(before.control);
  }
  return {};
}

std::string PageWalker::CheckTyping() {
  if (!typing_ || moved_) return {};
  if (pm_.GetFocus() != typing_->edit) {
    return "the keyboard left " + typing_->edit->GetName() + ", typed in, for " +
           NameOf(pm_.GetFocus());
  }
  if (typing_->edit->GetText() != typing_->text) {
    return typing_->edit->GetName() + " shows \"" + typing_->edit->GetText() + "\" where \"" +
           typing_->text + "\" was typed";
  }
  return {};
}

std::string PageWalker::CheckWheel() {
  if (!before_wheel_) return {};
  kit::CControlUI* now = pm_.GetFocus();
  if (!now) return {};
  if (now != before_wheel_->control) {
    return "the wheel moved the keyboard from " + NameOf(before_wheel_->control) + " to " +
           NameOf(now);
  }
  const std::optional<Target> stands = targets_.OfControl(*now);
  if (stands != before_wheel_->target) {
    return "after the wheel " + NameOf(now) + " keeps the keyboard but stands for " +
           stands.value_or("nothing") + " where it stood for " +
           before_wheel_->target.value_or("nothing");
  }
  return {};
}

std::string PageWalker::CheckMenus() const {
  if (clicked_outside_menu_ && MenuOpen()) return "a menu stays open after a click outside it";
  return {};
}

std::string PageWalker::CheckRefusal() {
  if (!refusal_due_) return {};
  const kit::PassingNote& note = pm_.GetPassingNote();
  if (!note.IsShown() || note.beside() != refusal_due_) {
    return "Enter on a text that is no value in " + refusal_due_->GetName() +
           " refused it without a word beside it";
  }
  return {};
}

std::string PageWalker::CheckSettled() {
  std::vector<Written> written;
  {
    std::lock_guard lock(written_mutex_);
    written.swap(written_);
  }
  std::set<Target> may = touched_;
  for (const auto& [t, values] : committed_) may.insert(t);
  for (const Target& t : touched_) may.merge(targets_.Partners(t));
  // Values the steps touched that no edit shows now (a channel no longer
  // current, an edit typed in): what the unit took for them is checked
  // once an edit shows them again.
  std::set<Target> unseen = touched_;
  std::map<Target, std::optional<double>> held;
  const std::map<Target, double> beside = targets_.ShownBesideEdits();
  unit_.WithState([&](emulator::AmplifierState& s) {
    for (const Written& w : written) held[w.target] = targets_.Held(s, w.target);
    for (const auto& [t, v] : expected_) held[t] = targets_.Held(s, t);
    for (const auto& [t, v] : beside) held[t] = targets_.Held(s, t);
    for (kit::CEditUI* e : Edits()) {
      if (const auto t = targets_.OfControl(*e)) {
        held[*t] = targets_.Held(s, *t);
        if (!e->IsTyping() && !(typing_ && typing_->edit == e)) unseen.erase(*t);
      }
    }
  });
  // A value the unit set on its own is one it holds rightly; whether it
  // was the last to reach the unit decides what the unit holds.
  std::map<Target, bool> last_by_unit;
  for (const Written& w : written) {
    last_by_unit[w.target] = w.by_unit;
    if (w.by_unit && !Within(shown_[w.target], w.value))
      shown_[w.target].push_back({w.value, w.value});
  }
  // Every value written is one committed or stepped for it, exactly.
  for (const Written& w : written) {
    if (w.by_unit) continue;
    if (w.before && std::abs(*w.before - w.value) < 1e-6) continue;  // the value held, again
    if (const auto it = settled_shown_.find(w.target);
        it != settled_shown_.end() && std::abs(it->second - w.value) < 1e-6) {
      continue;  // the value its window held, again
    }
    if (!targets_.WhereItGoesChecked(w.target)) continue;
    if (!may.contains(w.target)) {
      return "the unit took " + Shown(w.value) + " for " + w.target +
             ", which no step typed or stepped";
    }
    const std::vector<double>& typed = committed_[w.target];
    const bool as_committed = std::any_of(typed.begin(), typed.end(),
                                          [&](double p) { return std::abs(w.value - p) < 1e-6; });
    if (as_committed || unseen.contains(w.target)) continue;
    if (!Within(given_[w.target], w.value)) {
      return "the unit took " + Shown(w.value) + " for " + w.target +
             ", a value neither committed nor shown for it after a step";
    }
  }
  // What was committed last is what the unit holds, unless the unit set
  // it on its own after the write reached it.
  for (const auto& [t, value] : expected_) {
    if (!held[t] || !targets_.WhereItGoesChecked(t) || last_by_unit[t]) continue;
    if (std::abs(*held[t] - value) > 1e-6) {
      return "the unit holds " + Shown(*held[t]) + " for " + t + " where " + Shown(value) +
             " was committed";
    }
  }
  // Every edit not typed in shows, whole, the value its window holds and
  // what the unit holds, and no zero has a sign.
  for (kit::CEditUI* e : Edits()) {
    if (e->IsTyping() || (typing_ && typing_->edit == e)) continue;
    const auto t = targets_.OfControl(*e);
    if (!t) continue;
    const std::string text = e->GetText();
    if (text != e->GetHeldText()) {
      return e->GetName() + " shows \"" + text + "\" where its window holds \"" + e->GetHeldText() +
             "\"";
    }
    const std::optional<double> n = targets_.Number(*t, text);
    if (!n) return e->GetName() + " shows \"" + text + "\", no value";
    if (const auto lead = LeadingNumber(text); lead && lead->signed_ && lead->value == 0) {
      return e->GetName() + " shows \"" + text + "\": a zero with a sign";
    }
    if (!held[*t]) continue;
    if (std::abs(*held[*t] - *n) > 1e-6) {
      return e->GetName() + " shows \"" + text + "\" where the unit holds " + Shown(*held[*t]) +
             " for " + *t;
    }
  }
  // A value the unit set on its own before the window's write of what a
  // step showed reached it never undoes that write: the write reaches the
  // unit after it (at once, from the queue, or at its throttle's tick).
  for (const auto& [t, step] : stepped_) {
    if (!held[t] || !targets_.WhereItGoesChecked(t)) continue;
    bool reached = false;
    std::optional<double> undone_by;
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& over_tick = over_tick_[t];
    for (const Written& w : written) {
      if (w.seq < step.mark || w.target != t) continue;
      const bool of_step = std::abs(w.value - step.value) < 1e-6;
      if (!w.by_unit) {
        if (of_step) reached = true, undone_by.reset();
        continue;
      }
      // A throttle holding the write back for its tick: the tick writes
      // the value again after the unit's, whatever reached the unit before.
      const bool tick_due = std::any_of(over_tick.begin(), over_tick.end(), [&](const auto& r) {
        return w.seq >= r.first && w.seq < r.second;
      });
      if (tick_due) {
        reached = false;
      } else if (w.before && std::abs(*w.before - step.value) < 1e-6) {
        reached = true;
      }
      if (!reached) undone_by = w.value;
    }
    if (undone_by && std::abs(*held[t] - step.value) > 1e-6) {
      return "the unit holds " + Shown(*held[t]) + " for " + t + ": it set " + Shown(*undone_by) +
             " on its own before the write of " + Shown(step.value) +
             ", which a step showed, reached it, and the write never followed";
    }
  }
  // What the window shows beside its edits is what the unit holds.
  for (const auto& [t, shown] : beside) {
    if (held[t] && std::abs(*held[t] - shown) > 1e-6) {
      return "the window shows " + Shown(shown) + " for " + t + " where the unit holds " +
             Shown(*held[t]);
    }
  }
  // The unit holds no value no edit showed.
  for (const Written& w : written) {
    if (unseen.contains(w.target) || !targets_.WhereItGoesChecked(w.target)) continue;
    if (held[w.target] && !Within(shown_[w.target], *held[w.target])) {
      return "the unit holds " + Shown(*held[w.target]) + " for " + w.target +
             ", which no edit showed";
    }
  }
  touched_.clear();
  committed_.clear();
  expected_.clear();
  {
    std::lock_guard lock(written_mutex_);
    stepped_.clear();
    over_tick_.clear();
  }
  RecordSettled();
  return {};
}

void PageWalker::RecordSettled() {
  settled_shown_.clear();
  // (An edit typed in holds its window's value behind the digits.)
  for (kit::CEditUI* e : Edits()) {
    const std::optional<Target> t = targets_.OfControl(*e);
    if (!t) continue;
    if (const auto n = targets_.Number(*t, e->GetHeldText())) settled_shown_[*t] = *n;
  }
}

std::set<Target> PageWalker::Near() {
  std::set<Target> out = touched_;
  for (const auto& [t, values] : committed_) out.insert(t);
  if (typing_) out.insert(typing_->target);
  if (kit::CControlUI* f = pm_.GetFocus()) {
    if (const auto t = targets_.OfControl(*f)) out.insert(*t);
  }
  return out;
}

void PageWalker::ActOnUnit(const WalkTargets::OnUnit& change) {
  const std::set<Target> held_for_tick = targets_.HeldForTick();
  std::uint64_t from = 0;
  {
    std::lock_guard lock(written_mutex_);
    from = written_count_;
  }
  acting_on_unit_ = true;
  change.act(unit_);
  acting_on_unit_ = false;
  unit_acted_in_step_ = true;
  std::lock_guard lock(written_mutex_);
  for (const Target& t : held_for_tick) over_tick_[t].push_back({from, written_count_});
}

void PageWalker::LetReportsGo() {
  if (held_steps_ == 0) return;
  held_steps_ = 0;
  unit_.HoldReports(false);
}

void PageWalker::OnUnitStep(Walk& walk, Walk& unit, const WalkTargets::OnUnit& change) {
  enum When { kNow, kInStep, kHeld, kAhead };
  int when = unit.Weighted({4, 4, 3, 2});
  if (when == kAhead && !change.ahead) when = kNow;
  switch (when) {
    case kNow:
      walk.Step(change.what);
      ActOnUnit(change);
      break;
    case kInStep:
      // After the keys or clicks of the next step that changes a value,
      // before the window handles anything, and more often to the value
      // the step changed: the step's write of it may be queued, out, or
      // held for its throttle's tick. What the unit does is drawn then.
      walk.Step("the unit acts on its own in the middle of the next step that changes a value");
      due_in_step_ = true;
      break;
    case kHeld: {
      // The window's writes of the next steps reach the unit, and their
      // answers wait behind the report.
      const int n = unit.Draw(1, 4);
      walk.Step("the unit's reports held back over the next " + std::to_string(n) + " steps; " +
                change.what);
      if (held_steps_ == 0) unit_.HoldReports(true);
      held_steps_ = std::max(held_steps_, n + 1);
      ActOnUnit(change);
      break;
    }
    case kAhead:
      walk.Step(change.what +
                ": the report alone, just ahead of the unit's answer to the window's "
                "next write of it");
      unit_.AddFault(*change.ahead);
      faults_added_ = true;
      break;
  }
}

std::string PageWalker::Run(Walk& walk, int steps) {
  closed_ = false;
  steps_run_ = 0;
  settle_();
  Observe();
  RecordSettled();
  {
    std::lock_guard lock(written_mutex_);
    written_.clear();
  }
  enum Kind {
    kClickAnywhere,
    kClickEdit,
    kClickSelect,
    kClickMenu,
    kNumber,
    kDigits,
    kSign,
    kDot,
    kLetters,
    kEditKey,
    kPaste,
    kWheel,
    kDrag,
    kArrow,
    kPage,
    kEnter,
    kKeypadEnter,
    kSpace,
    kTab,
    kShiftTab,
    kEscape,
    kBox,
    kEnterValue,
    kMenuWindow
  };
  const std::vector<int> weights = {6, 12, 4, 2, 6, 10, 4, 4, 2, 3, 3, 12,
                                    4, 6,  2, 6, 3, 1,  3, 2, 2, 1, 8, 1};
  // What a user does most: click an edit, type a number, enter it (Enter,
  // keypad Enter or Tab), as three steps.
  std::deque<int> next;
  // The unit's own acts, drawn from a stream of their own: a seed's steps
  // of the user are the ones it drew before the unit acted on its own.
  Walk unit("the unit", walk.seed() * 0x9E3779B97F4A7C15ULL + 1);
  for (int i = 0; i < steps; ++i) {
    BeforeStep();
    std::optional<WalkTargets::OnUnit> on_unit;
    if (unit.Chance(10)) on_unit = targets_.DrawOnUnit(unit, Near());
    if (on_unit) {
      OnUnitStep(walk, unit, *on_unit);
      pump_();
      ++steps_run_;
      Observe();
      if (std::string f = CheckTyping(); !f.empty()) return walk.Replay(f);
      if (std::string f = CheckMenus(); !f.empty()) return walk.Replay(f);
      if (std::string f = Settle(walk, unit, i + 1 == steps); !f.empty()) return f;
      continue;
    }
    int kind = next.empty() ? walk.Weighted(weights) : next.front();
    if (!next.empty()) next.pop_front();
    if (kind == kEnterValue) {
      kind = kClickEdit;
      next = {kNumber, walk.Pick(std::vector<int>{kEnter, kEnter, kKeypadEnter, kTab})};
    }
    // A notice or a window over this one may wait for the unit's answers.
    if (kind == kBox || kind == kMenuWindow) LetReportsGo();
    switch (kind) {
      case kClickAnywhere:
        ClickAnywhere(walk);
        break;
      case kClickEdit:
        ClickEdit(walk);
        break;
      case kClickSelect:
        ClickSelect(walk);
        break;
      case kClickMenu:
        ClickMenuButton(walk);
        break;
      case kNumber:
        Type(walk, NumberNearAnEdge(walk), "a number", walk.Chance(30));
        break;
      case kDigits: {
        std::string digits;
        for (int n = walk.Draw(1, 3); n > 0; --n)
          digits += static_cast<char>('0' + walk.Draw(0, 9));
        Type(walk, digits, "digits", walk.Chance(30));
        break;
      }
      case kSign:
        Type(walk, walk.Chance(80) ? "-" : "+", "a sign", walk.Chance(30));
        break;
      case kDot:
        Type(walk, ".", "a dot", walk.Chance(30));
        break;
      case kLetters:
        Type(walk, walk.Chance(50) ? "a" : "dB", "letters", false);
        break;
      case kEditKey:
        EditKey(walk);
        break;
      case kPaste:
        Paste(walk);
        break;
      case kWheel:
        Wheel(walk);
        break;
      case kDrag:
        Drag(walk);
        break;
      case kArrow: {
        static const Qt::Key kArrows[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
        static const char* const kNames[] = {"Up", "Down", "Left", "Right"};
        const int a = walk.Draw(0, 3);
        StepKey(walk, kArrows[a], kNames[a]);
        break;
      }
      case kPage: {
        const bool up = walk.Chance(50);
        StepKey(walk, up ? Qt::Key_PageUp : Qt::Key_PageDown, up ? "Page Up" : "Page Down");
        break;
      }
      case kEnter:
        Commit(walk, false);
        break;
      case kKeypadEnter:
        Commit(walk, true);
        break;
      case kSpace:
        Space(walk);
        break;
      case kTab:
        TabKey(walk, false);
        break;
      case kShiftTab:
        TabKey(walk, true);
        break;
      case kEscape:
        Escape(walk);
        break;
      case kBox:
        BoxOver(walk);
        break;
      case kMenuWindow:
        WindowFromMenu(walk);
        break;
    }
    if (due_in_step_ && !changed_by_step_.empty() && kit::CWindowWnd::FromHandle(hwnd_)) {
      due_in_step_ = false;
      Observe();
      if (const auto change = targets_.DrawOnUnit(unit, changed_by_step_)) {
        walk.Also("in its middle, " + change->what);
        ActOnUnit(*change);
      }
    }
    pump_();
    ++steps_run_;
    if (!kit::CWindowWnd::FromHandle(hwnd_)) {
      // A dialog closed by the step (Escape, Enter on its default button):
      // what was typed went with it.
      closed_ = true;
      typing_.reset();
      return {};
    }
    Observe();
    if (std::string f = CheckTyping(); !f.empty()) return walk.Replay(f);
    if (std::string f = CheckWheel(); !f.empty()) return walk.Replay(f);
    if (std::string f = CheckMenus(); !f.empty()) return walk.Replay(f);
    if (std::string f = CheckRefusal(); !f.empty()) return walk.Replay(f);
    if (std::string f = CheckBox(); !f.empty()) return walk.Replay(f);
    if (std::string f = Settle(walk, walk, i + 1 == steps); !f.empty()) return f;
  }
  return {};
}

std::string PageWalker::Settle(Walk& walk, Walk& draw, bool last) {
  // The unit's reports held back are let go after their steps; the link
  // goes idle only once they are.
  if (held_steps_ > 0 && --held_steps_ == 0) unit_.HoldReports(false);
  if (!draw.Chance(70) && !last) return {};
  if (held_steps_ > 0 && !last) return {};
  LetReportsGo();
  settle_();
  Observe();
  if (std::string f = CheckSettled(); !f.empty()) return walk.Replay(f);
  return {};
}

}  // namespace velmox::dialogs::testing
