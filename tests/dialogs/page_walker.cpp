// The steps of a window walk and the checks after each (see page_walker.h).
#include "tests/dialogs/page_walker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "emulator/store_watch.h"
#include "kit/container.h"
#include "kit/text_util.h"
#include "kit_test_support.h"
#include "tests/dialogs/walk_input.h"

namespace velmox::dialogs::testing {
namespace {

constexpr std::string_view kMinusSign = "\u2212";

// The leading number of a text ("-12.5 dB"), its decimals and whether it
// carries a sign; none when it starts with no digits.
struct Leading {
  double value = 0;
  int decimals = 0;
  bool signed_ = false;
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
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9' && text[at - 1] != ':') return std::nullopt;
  }
  out.value = std::strtod(number.c_str(), nullptr);
  return out;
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
  return held == 0 ? 0.0 : held;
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
      pump_(std::move(pump)) {
  unit_.WithState([this](emulator::AmplifierState& s) {
    // (Called before the store takes the value: what it held is still
    // there, a default included.)
    emulator::WatchStore(
        s.values, [this, &s](const emulator::ValueKey& key, std::optional<double>, double after) {
          if (unit_acting_) return;
          const auto now = targets_.OfStored(s, key, after);
          if (!now) return;
          std::lock_guard lock(written_mutex_);
          written_.push_back({now->target, now->value, now->before});
        });
  });
}

PageWalker::~PageWalker() {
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

kit::CEditUI* PageWalker::FocusedEdit() {
  return dynamic_cast<kit::CEditUI*>(pm_.GetFocus());
}

bool PageWalker::Within(const std::vector<Span>& spans, double v) {
  return std::any_of(spans.begin(), spans.end(),
                     [v](const Span& s) { return v >= s.lo - 1e-6 && v <= s.hi + 1e-6; });
}

PageWalker::Span PageWalker::SpanOf(const Target& target, const std::string& text) {
  const double v = *targets_.Number(target, text);
  const std::optional<Leading> n = LeadingNumber(text);
  // A text shows its value to its last decimal; "Off" stands for its end.
  const double tolerance = n ? 0.5 * std::pow(10.0, -n->decimals) : 0.5;
  return {v - tolerance, v + tolerance};
}

void PageWalker::Observe() {
  pm_.UpdateLayout();
  std::set<Target> follow = touched_;
  for (const Target& t : touched_) follow.merge(targets_.Partners(t));
  for (kit::CEditUI* e : Edits()) {
    if (e->IsTyping() || (typing_ && typing_->edit == e)) continue;
    const std::optional<Target> t = targets_.OfControl(*e);
    if (!t || !targets_.Number(*t, e->GetText())) continue;
    const Span span = SpanOf(*t, e->GetText());
    auto add = [&](std::vector<Span>& spans) {
      if (!Within(spans, (span.lo + span.hi) / 2)) spans.push_back(span);
    };
    add(shown_[*t]);
    if (follow.contains(*t)) add(given_[*t]);
  }
}

void PageWalker::CommitTyping() {
  if (!typing_) return;
  touched_.insert(typing_->target);
  if (const auto p = targets_.Number(typing_->target, typing_->text)) {
    committed_[typing_->target].push_back(*p);
  }
  typing_.reset();
}

// After a step that moves the keyboard or the digits: the typing goes on
// when the edit kept both, else it ended (committed, or cancelled by Esc).
void PageWalker::ResolveTyping(bool commits) {
  if (!typing_) return;
  kit::CEditUI* e = typing_->edit;
  if (pm_.GetFocus() == e && e->IsTyping() && e->GetText() == typing_->text) return;
  if (commits) {
    CommitTyping();
  } else {
    typing_.reset();
  }
}

void PageWalker::ClickEdit(Walk& walk) {
  std::vector<kit::CEditUI*> edits = Edits();
  std::erase_if(edits, [&](kit::CEditUI* e) { return !SpotOf(*e); });
  if (edits.empty()) return walk.Step("click an edit: none shows");
  kit::CEditUI* e = walk.Pick(edits);
  walk.Step("click " + e->GetName());
  ClickAt(w_, *SpotOf(*e));
  moved_ = e != (typing_ ? typing_->edit : nullptr);
  ResolveTyping(true);
}

void PageWalker::ClickSelect(Walk& walk) {
  std::vector<kit::CControlUI*> buttons = targets_.SelectButtons(pm_);
  std::erase_if(buttons, [&](kit::CControlUI* b) { return !SpotOf(*b); });
  if (buttons.empty()) return walk.Step("click a select button: none shows");
  kit::CControlUI* b = walk.Pick(buttons);
  walk.Step("click " + b->GetName());
  ClickAt(w_, *SpotOf(*b));
  moved_ = true;
  ResolveTyping(true);
}

void PageWalker::ClickEmpty(Walk& walk) {
  const kit::Rect r = ClientArea(w_);
  for (int tries = 0; tries < 40; ++tries) {
    const kit::Point pt{walk.Draw(r.left, r.right - 1), walk.Draw(r.top, r.bottom - 1)};
    if (!PlainSpot(pm_.FindControl(pt))) continue;
    walk.Step("click the empty spot " + std::to_string(pt.x) + "," + std::to_string(pt.y));
    ClickAt(w_, pt);
    moved_ = true;
    ResolveTyping(true);
    return;
  }
  walk.Step("click an empty spot: none found");
}

void PageWalker::Type(Walk& walk, const std::string& text, const std::string& what, bool keypad) {
  walk.Step("type " + what + " \"" + text + "\"" + (keypad ? " on the keypad" : ""));
  kit::CEditUI* e = FocusedEdit();
  std::optional<Target> target;
  if (e && !typing_) target = targets_.OfControl(*e);
  TypeText(text, keypad);
  if (!typing_ && e && e->IsTyping()) typing_ = Typing{e, target.value_or(""), {}};
  if (typing_ && e == typing_->edit) typing_->text = e->GetText();
}

void PageWalker::Paste(Walk& walk) {
  static const std::vector<std::string> kPastes = {"-3.5",  "12",     "0.25", "abc",    "1e3",
                                                   "-0",    "+0",     "7 ",   "2.4999", "-12.05",
                                                   "99999", "0.0006", "1,5"};
  const std::string& text = walk.Pick(kPastes);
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

void PageWalker::WheelSlider(Walk& walk) {
  std::vector<kit::CSliderUI*> sliders = Sliders();
  std::erase_if(sliders, [&](kit::CSliderUI* s) { return !SpotOf(*s); });
  if (sliders.empty()) return walk.Step("turn the wheel over a slider: none shows");
  kit::CSliderUI* s = walk.Pick(sliders);
  const int notches = walk.Draw(1, 3) * (walk.Chance(50) ? 1 : -1);
  walk.Step("turn the wheel " + std::to_string(notches) + " over " + s->GetName());
  if (const auto t = targets_.OfControl(*s)) touched_.insert(*t);
  for (int n = 0; n < std::abs(notches); ++n) {
    WheelAt(w_, *SpotOf(*s), notches > 0 ? 1 : -1);
    // A notch that makes the edit typed in stand for another value (another
    // channel made current) commits what was typed to the value it was typed
    // for; the edit gives the keyboard up, so no key reaches the other value.
    if (typing_ && targets_.OfControl(*typing_->edit) != std::optional<Target>(typing_->target)) {
      keyboard_kept_on_ = typing_->edit;
      CommitTyping();
    }
    Observe();
  }
  moved_ = false;
}

void PageWalker::DragSlider(Walk& walk) {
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
  if (const auto t = targets_.OfControl(*s)) touched_.insert(*t);
  PressAt(w_, along(stops.front()));
  Observe();
  for (std::size_t i = 1; i < stops.size(); ++i) {
    MoveTo(w_, along(stops[i]));
    if (const auto t = targets_.OfControl(*s)) touched_.insert(*t);
    Observe();
  }
  ReleaseAt(w_, along(stops.back()));
  moved_ = true;
  ResolveTyping(true);
}

void PageWalker::StepKey(Walk& walk, Qt::Key key, const std::string& what) {
  walk.Step("press " + what);
  if (typing_) {
    touched_.insert(typing_->target);
  } else if (kit::CControlUI* f = pm_.GetFocus()) {
    if (const auto t = targets_.OfControl(*f)) touched_.insert(*t);
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (const auto t = targets_.SteppedByArrows()) touched_.insert(*t);
  }
  PressKey(key);
  moved_ = true;
  ResolveTyping(true);
}

void PageWalker::Commit(Walk& walk, bool keypad) {
  // Enter on a button presses it (the connect button would end the link):
  // the walk presses Enter in its edits only.
  if (kit::CControlUI* f = pm_.GetFocus(); f && !dynamic_cast<kit::CEditUI*>(f)) {
    return walk.Step("Enter left out: the keyboard is on " + f->GetName());
  }
  walk.Step(keypad ? "press keypad Enter" : "press Enter");
  if (typing_) {
    touched_.insert(typing_->target);
  } else if (kit::CControlUI* f = pm_.GetFocus()) {
    if (const auto t = targets_.OfControl(*f)) touched_.insert(*t);
  }
  if (keypad) {
    PressKey(Qt::Key_Enter, Qt::KeypadModifier);
  } else {
    PressKey(Qt::Key_Return);
  }
  moved_ = true;
  ResolveTyping(true);
}

void PageWalker::TabKey(Walk& walk, bool back) {
  walk.Step(back ? "press Shift+Tab" : "press Tab");
  if (back) {
    PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
  } else {
    PressKey(Qt::Key_Tab);
  }
  moved_ = true;
  ResolveTyping(true);
}

void PageWalker::Escape(Walk& walk) {
  // In a dialog, Escape closes the window (what was typed goes with it).
  if (escape_closes_) return walk.Step("Escape left out: it closes the window");
  walk.Step("press Escape");
  PressKey(Qt::Key_Escape);
  moved_ = true;
  ResolveTyping(false);
}

void PageWalker::UnitReport(Walk& walk) {
  unit_acting_ = true;
  const auto took = targets_.Report(unit_, walk);
  unit_acting_ = false;
  if (!took) return;
  // What the unit took on its own counts as shown: no edit had to.
  const Span span{took->second - 1e-6, took->second + 1e-6};
  shown_[took->first].push_back(span);
  given_[took->first].push_back(span);
  moved_ = false;
}

std::string PageWalker::CheckTyping() {
  if (kit::CEditUI* kept = std::exchange(keyboard_kept_on_, nullptr);
      kept && !moved_ && pm_.GetFocus() != nullptr) {
    return "the keyboard went to " + pm_.GetFocus()->GetName() + " after a slider committed " +
           kept->GetName() + "'s typing, not to no control";
  }
  if (!typing_ || moved_) return {};
  if (pm_.GetFocus() != typing_->edit) {
    kit::CControlUI* f = pm_.GetFocus();
    return "the keyboard left " + typing_->edit->GetName() + ", typed in, for " +
           (f ? f->GetName() : std::string("no control"));
  }
  if (typing_->edit->GetText() != typing_->text) {
    return typing_->edit->GetName() + " shows \"" + typing_->edit->GetText() + "\" where \"" +
           typing_->text + "\" was typed";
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
  for (const Target& t : touched_) may.merge(targets_.Partners(t));
  // Values the steps touched that no edit shows now (a channel no longer
  // current, an edit typed in): what the unit took for them is checked
  // once an edit shows them again.
  std::set<Target> unseen = touched_;
  std::string failure;
  std::map<Target, std::optional<double>> held;
  unit_.WithState([&](emulator::AmplifierState& s) {
    for (const Written& w : written) held[w.target] = targets_.Held(s, w.target);
    for (kit::CEditUI* e : Edits()) {
      if (const auto t = targets_.OfControl(*e)) {
        held[*t] = targets_.Held(s, *t);
        if (!e->IsTyping() && !(typing_ && typing_->edit == e)) unseen.erase(*t);
      }
    }
  });
  // Every value written is one typed or stepped for it.
  for (const Written& w : written) {
    if (w.before && std::abs(*w.before - w.value) < 1e-6) continue;  // the value held, again
    if (const auto it = settled_shown_.find(w.target);
        it != settled_shown_.end() && std::abs(it->second - w.value) < 1e-6) {
      continue;  // the value its window held, again
    }
    if (!targets_.WhereItGoesChecked(w.target)) continue;
    if (!may.contains(w.target)) {
      return "the unit took " + std::to_string(w.value) + " for " + w.target +
             ", which no step typed or stepped";
    }
    // A typed value committed: as typed, cut or rounded, or held to the
    // end of its range on the way from the value held.
    const std::vector<double>& typed = committed_[w.target];
    const bool as_typed = std::any_of(typed.begin(), typed.end(), [&](double p) {
      const double from = w.before.value_or(p);
      return w.value >= std::min(from, p) - 1 && w.value <= std::max(from, p) + 1;
    });
    if (!unseen.contains(w.target) && !as_typed && !Within(given_[w.target], w.value)) {
      return "the unit took " + std::to_string(w.value) + " for " + w.target +
             ", a value no edit showed for it after a step";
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
    const Span span = SpanOf(*t, text);
    if (*held[*t] < span.lo - 1e-6 || *held[*t] > span.hi + 1e-6) {
      return e->GetName() + " shows \"" + text + "\" where the unit holds " +
             std::to_string(*held[*t]) + " for " + *t;
    }
  }
  // The unit holds no value no edit showed.
  for (const Written& w : written) {
    if (unseen.contains(w.target) || !targets_.WhereItGoesChecked(w.target)) continue;
    if (held[w.target] && !Within(shown_[w.target], *held[w.target])) {
      return "the unit holds " + std::to_string(*held[w.target]) + " for " + w.target +
             ", which no edit showed";
    }
  }
  touched_.clear();
  committed_.clear();
  RecordSettled();
  return {};
}

void PageWalker::RecordSettled() {
  settled_shown_.clear();
  for (kit::CEditUI* e : Edits()) {
    if (e->IsTyping() || (typing_ && typing_->edit == e)) continue;
    const std::optional<Target> t = targets_.OfControl(*e);
    if (!t) continue;
    if (const auto n = targets_.Number(*t, e->GetHeldText())) settled_shown_[*t] = *n;
  }
}

std::string PageWalker::Run(Walk& walk, int steps) {
  settle_();
  Observe();
  RecordSettled();
  {
    std::lock_guard lock(written_mutex_);
    written_.clear();
  }
  enum Kind {
    kClickEdit,
    kClickSelect,
    kClickEmpty,
    kDigits,
    kSign,
    kDot,
    kLetters,
    kPaste,
    kWheel,
    kDrag,
    kArrow,
    kPage,
    kEnter,
    kKeypadEnter,
    kTab,
    kShiftTab,
    kEscape,
    kReport
  };
  const std::vector<int> weights = {14, 5, 4, 14, 4, 4, 2, 3, 10, 4, 6, 2, 6, 3, 3, 2, 2, 3};
  for (int i = 0; i < steps; ++i) {
    moved_ = false;
    switch (walk.Weighted(weights)) {
      case kClickEdit:
        ClickEdit(walk);
        break;
      case kClickSelect:
        ClickSelect(walk);
        break;
      case kClickEmpty:
        ClickEmpty(walk);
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
      case kPaste:
        Paste(walk);
        break;
      case kWheel:
        WheelSlider(walk);
        break;
      case kDrag:
        DragSlider(walk);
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
      case kTab:
        TabKey(walk, false);
        break;
      case kShiftTab:
        TabKey(walk, true);
        break;
      case kEscape:
        Escape(walk);
        break;
      case kReport:
        UnitReport(walk);
        break;
    }
    pump_();
    if (!kit::CWindowWnd::FromHandle(hwnd_)) return walk.Replay("the window closed");
    // What is typed may reach the value it is typed for before it is
    // committed (a band's slider sends the band with its typed frequency).
    if (typing_) {
      touched_.insert(typing_->target);
      if (const auto p = targets_.Number(typing_->target, typing_->text)) {
        committed_[typing_->target].push_back(*p);
      }
    }
    Observe();
    if (std::string f = CheckTyping(); !f.empty()) return walk.Replay(f);
    if (walk.Chance(70) || i + 1 == steps) {
      settle_();
      Observe();
      if (std::string f = CheckSettled(); !f.empty()) return walk.Replay(f);
    }
  }
  return {};
}

}  // namespace velmox::dialogs::testing
