// Fakes of the main page for the channel editing tests: a control tree held
// by name, a chart that records what it was shown, a device that records the
// commands in a readable form and a timer service with a manual clock.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/channel_editing.h"

namespace velmox::control::testing {

// Stands in for the window's controls. Handlers read and write controls by name, and tests prepare
// the same map and inspect it afterwards. For a name that was not added, setters do nothing and
// getters return empty, false, -1 or a default slider, so a test has to add each control whose
// state it wants to check. Dialogs are answered from preset fields and leave their texts in lists.
class FakeControls : public EditControls {
 public:
  struct Control {
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool selected = false;
    bool focused = false;
    bool typed = false;  // the text is the user's, not the handlers'
    bool selectable = true;
    SliderState slider;
    std::uint32_t color = 0;
    // -1 means that no item is selected, which is also what ComboSelection returns for an unknown
    // control.
    int combo = -1;
    std::set<int> hidden_items;
    std::string normal_image, focused_image, selected_image;
  };

  // Adds controls; returns the last one for further setup.
  Control& Add(const std::string& name) { return controls[name]; }
  // The start value is stored as given, without the clamping of SetSliderValue, so the caller has
  // to pass one within the range.
  Control& AddSlider(const std::string& name, int min, int max, int value = 0) {
    Control& c = controls[name];
    c.slider = {min, max, value, false};
    return c;
  }
  // Uses `at`, so a misspelt name throws in the test instead of quietly creating a new control.
  Control& operator[](const std::string& name) { return controls.at(name); }

  bool Has(std::string_view name) const override { return Find(name) != nullptr; }
  std::string Text(std::string_view name) const override {
    const Control* c = Find(name);
    return c ? c->text : std::string();
  }
  void SetText(std::string_view name, std::string_view text) override {
    if (Control* c = Find(name)) {
      c->text = std::string(text);
      // Text set by a handler is not an edit by the user. With the flag cleared, a later
      // GiveUpKeyboard has nothing to commit.
      c->typed = false;
    }
  }
  void SetVisible(std::string_view name, bool visible) override {
    if (Control* c = Find(name)) c->visible = visible;
  }
  void SetEnabled(std::string_view name, bool enabled) override {
    if (Control* c = Find(name)) c->enabled = enabled;
  }
  bool IsSelected(std::string_view name) const override {
    const Control* c = Find(name);
    return c && c->selected;
  }
  bool IsSelectable(std::string_view name) const override {
    const Control* c = Find(name);
    return c && c->selectable;
  }
  void SetSelected(std::string_view name, bool selected) override {
    if (Control* c = Find(name)) c->selected = selected;
  }
  SliderState Slider(std::string_view name) const override {
    const Control* c = Find(name);
    return c ? c->slider : SliderState{};
  }
  void SetSliderRange(std::string_view name, int min, int max) override {
    if (Control* c = Find(name)) {
      c->slider.min = min;
      c->slider.max = max;
      // The value follows the new range: a slider at 80 whose range becomes 0 to 50 ends at 50.
      // `min` must not exceed `max`, as std::clamp requires.
      c->slider.value = std::clamp(c->slider.value, min, max);
    }
  }
  void SetSliderValue(std::string_view name, int value) override {
    if (Control* c = Find(name)) c->slider.value = std::clamp(value, c->slider.min, c->slider.max);
  }
  void FocusAndSelectAll(std::string_view name) override {
    // Focus is exclusive, so the loop also takes it from the other controls. An unknown name
    // leaves none focused.
    for (auto& [n, c] : controls) c.focused = n == name;
  }
  bool IsTyped(std::string_view name) const override {
    const Control* c = Find(name);
    return c && c->typed;
  }
  void Activate(std::string_view name) override {
    // The attempt is recorded even when the control does not exist, but the click handler runs
    // only for one that does.
    activated.emplace_back(name);
    if (Has(name) && on_click) on_click(std::string(name));
  }
  void GiveUpKeyboard(std::string_view name) override {
    Control* c = Find(name);
    if (!c || !c->typed) return;
    // Cleared before the callback, so a handler that calls GiveUpKeyboard again for this control
    // does not commit the same edit twice.
    c->typed = false;
    committed.emplace_back(name);
    if (on_commit) on_commit(std::string(name));
  }
  std::string LanguageText(std::string_view key) const override {
    // One key has a real text. Others come back unchanged, so a test can see which key was looked
    // up.
    return key == "${off}" ? "OFF" : std::string(key);
  }
  int Choose(std::string_view text) override {
    asked.emplace_back(text);
    return choice;
  }
  // Appends to three lists at once. Choose and the link window add to `asked` without a title or
  // an action, so equal indexes belong together only while neither of them was used.
  bool Confirm(std::string_view title, std::string_view text, std::string_view action) override {
    titles.emplace_back(title);
    asked.emplace_back(text);
    acts.emplace_back(action);
    return confirm;
  }
  void Tell(std::string_view title, std::string_view text) override {
    titles.emplace_back(title);
    told.emplace_back(text);
  }
  // The link-selection window: records that it was shown and the profile's
  // output types it offered, answers with `link_confirmed` and `link_pairs`.
  bool ShowLinkSelWnd(const model::Profile& profile, std::vector<LinkPair>& pairs) override {
    // A fixed marker in `asked` keeps the window in order with the other questions.
    asked.emplace_back("link_sel");
    link_sel_outputs.assign(std::begin(profile.outputs), std::end(profile.outputs));
    // A cancelled window hands back an empty list, whatever the caller had in `pairs` before.
    pairs = link_confirmed ? link_pairs : std::vector<LinkPair>{};
    return link_confirmed;
  }
  void SetBkColor(std::string_view name, std::uint32_t argb) override {
    if (Control* c = Find(name)) c->color = argb;
  }
  int ComboSelection(std::string_view name) const override {
    const Control* c = Find(name);
    return c ? c->combo : -1;
  }
  void SelectComboItem(std::string_view name, int index) override {
    if (Control* c = Find(name)) c->combo = index;
  }
  void SetComboItemVisible(std::string_view name, int index, bool visible) override {
    if (Control* c = Find(name)) {
      // The set holds the hidden indexes, so an item nobody touched counts as visible, and hiding
      // one twice changes nothing.
      if (visible)
        c->hidden_items.erase(index);
      else
        c->hidden_items.insert(index);
    }
  }

  void SetButtonImages(std::string_view name, std::string_view normal, std::string_view focused,
                       std::string_view selected) override {
    if (Control* c = Find(name)) {
      c->normal_image = std::string(normal);
      c->focused_image = std::string(focused);
      c->selected_image = std::string(selected);
    }
  }

  // std::less<> lets `find` compare a string_view directly with the keys, without building a
  // std::string for each lookup.
  std::map<std::string, Control, std::less<>> controls;
  std::vector<std::string> activated;
  std::vector<std::string> asked;   // texts of the confirmation boxes
  std::vector<std::string> told;    // texts of the notices (one button)
  std::vector<std::string> titles;  // the titles of both
  std::vector<std::string> acts;    // the accept buttons of the confirmations, as `asked`
  bool confirm = true;
  int choice = 1;
  bool link_confirmed = true;
  std::vector<LinkPair> link_pairs;
  std::vector<int> link_sel_outputs;
  std::function<void(const std::string&)> on_click;   // the window's "click" dispatch
  std::vector<std::string> committed;                 // edits GiveUpKeyboard committed
  std::function<void(const std::string&)> on_commit;  // the window's "killfocus" dispatch

 private:
  Control* Find(std::string_view name) {
    auto it = controls.find(name);
    return it == controls.end() ? nullptr : &it->second;
  }
  const Control* Find(std::string_view name) const {
    auto it = controls.find(name);
    return it == controls.end() ? nullptr : &it->second;
  }
};

// Keeps two sides apart: what the handlers last showed on the chart, and what a test sets as the
// user's drag. The getters answer from the drag side, so showing a value does not make it look
// dragged.
class FakeChart : public EqChart {
 public:
  void SetBands(const model::EqBand* b, int count, int selected_band) override {
    // Each push replaces the earlier bands, so the vector shows the last state and `band_pushes`
    // tells how often it was redrawn.
    bands.assign(b, b + count);
    shown_selected = selected_band;
    ++band_pushes;
  }
  void SetPassFilters(int hp, int lp) override {
    high_pass = hp;
    low_pass = lp;
  }
  void SetCurves(const double*, const double* magnitudes, const double* phases, int count,
                 int current_channel, const std::uint8_t*) override {
    // The curves lie one after another, kCurvePoints values for each channel, so point 5 of
    // channel 2 is at 2 * kCurvePoints + 5. The values are copied and stay readable after the
    // caller's buffers are gone.
    mag.assign(magnitudes, magnitudes + count * model::kCurvePoints);
    phase.assign(phases, phases + count * model::kCurvePoints);
    current = current_channel;
    ++curve_pushes;
  }
  void SetShowQ(bool show) override { show_q = show; }
  void SetShowPhase(bool show) override { show_phase = show; }
  int SelectedBand() const override { return selected; }
  model::EqBand DraggedBand(int band) const override {
    // A band that no test entered in `dragged` yields a default EqBand, not the band last shown.
    auto it = dragged.find(band);
    return it == dragged.end() ? model::EqBand() : it->second;
  }
  int HighPass() const override { return high_pass_drag; }
  int LowPass() const override { return low_pass_drag; }

  // The dB value of channel `ch` at curve point `i`.
  double Mag(int ch, int i) const { return mag[ch * model::kCurvePoints + i]; }

  std::vector<model::EqBand> bands;
  std::vector<double> mag, phase;
  std::map<int, model::EqBand> dragged;
  int shown_selected = -1, selected = -1, current = -1;
  int high_pass = 0, low_pass = 0, high_pass_drag = 0, low_pass_drag = 0;
  int band_pushes = 0, curve_pushes = 0;
  bool show_q = false, show_phase = false;
};

// Records every write as one line: "Trim 2-2 [12.5]", "EQ 1 b3 1000Hz q5.80 g-3.0 t0"...
class RecordingDevice : public EditDevice {
 public:
  // The unnamed first argument of the channel writes is left out of the line, so a test cannot
  // tell two calls apart that differ only in it. Lines keep the order of the calls.
  void CH_Type_Ctrl(int, int ch, std::uint8_t type) override { Add("Type %d %d", ch, type); }
  void Delay_Ctrl(int, int ch, float delay_ms) override { Add("Delay %d %.3f", ch, delay_ms); }
  void Filter_Ctrl(int, int ch, int filter, int frequency, int slope, int type) override {
    // A filter number of 1 is written as "lp" and any other as "hp". Channel 3, filter 1, 80 Hz,
    // slope 24, type 0 gives "Filter 3 lp 80Hz s24 t0".
    Add("Filter %d %s %dHz s%d t%d", ch, filter == 1 ? "lp" : "hp", frequency, slope, type);
  }
  void Mute_Ch_Ctrl(int, int first, int last, std::span<const std::uint8_t> mutes) override {
    Add("Mute %d-%d %s", first, last, Bytes(mutes).c_str());
  }
  void Phase_Ctrl(int, int ch, std::uint8_t phase) override { Add("Phase %d %d", ch, phase); }
  void Trim_Ctrl(int, int first, int last, std::span<const float> trims) override {
    std::string values;
    for (float t : trims) {
      char text[16];
      // %g drops trailing zeros, so 12.5 and 0 become "[12.5,0]". The comma is put before each
      // value except the first, while `values` is still empty.
      std::snprintf(text, sizeof text, "%s%g", values.empty() ? "" : ",", t);
      values += text;
    }
    Add("Trim %d-%d [%s]", first, last, values.c_str());
  }
  void Solo_Ctrl(int, int first, int last, std::span<const std::uint8_t> solos) override {
    Add("Solo %d-%d %s", first, last, Bytes(solos).c_str());
  }
  void Output_Bridge_Ctrl(int, std::span<const std::int32_t> bridged) override {
    std::string v;
    // Any nonzero entry becomes 1, so the line shows bridged or not and hides the actual number.
    for (int b : bridged) v += b ? '1' : '0';
    Add("Bridge %s", v.c_str());
  }
  void EQ_Ctrl(int, int ch, int band, int frequency, float q, float gain, int type) override {
    // Q is rounded to two decimals and gain to one, so expected lines need exactly that form, and
    // smaller differences do not show.
    Add("EQ %d b%d %dHz q%.2f g%.1f t%d", ch, band, frequency, q, gain, type);
  }
  void PEQ_Bypass_Ctrl(int, int ch, std::uint8_t bypass) override {
    Add("Bypass %d %d", ch, bypass);
  }
  void PEQ_Reset_Ctrl(int, std::span<const std::uint8_t> channels) override {
    std::string v;
    // std::to_string prints the channel as a number. Appending the byte itself would add a
    // character with that code.
    for (std::uint8_t c : channels) v += (v.empty() ? "" : ",") + std::to_string(c);
    Add("Reset [%s]", v.c_str());
  }

  void CH_Link_Ctrl(int, bool link, std::span<const std::uint8_t> pairs) override {
    // The pairs arrive as a flat list: 0, 1, 2, 3 with `link` set gives "Link 1 [0>1 2>3]".
    Add("Link %d %s", link ? 1 : 0, Pairs(pairs).c_str());
  }
  void CH_Lock_Ctrl(int, bool lock) override { Add("Lock %d", lock ? 1 : 0); }
  void Mix_Ch_Ctrl(int, int source, int ch, std::uint32_t mask) override {
    Add("Mix s%d %d 0x%x", source, ch, mask);
  }
  void Input_Mix_Trim_Ctrl(int source, int input, int ch, std::int8_t trim) override {
    Add("MixTrim s%d in%d %d %d", source, input, ch, trim);
  }
  void Main_Volume_Ctrl(float volume) override { Add("MainVolume %g", volume); }
  void Mute_Ctrl(std::uint8_t mute) override { Add("MainMute %d", mute); }
  void Set_Acc(int value) override { Add("Acc %d", value); }
  void Source_Switch_Ctrl(std::uint8_t code) override { Add("Source %d", code); }
  void Amp_Mute_Ctrl(std::uint8_t mute) override { Add("AmpMute %d", mute); }
  void Rem_Out_Ctrl(std::uint8_t a, std::uint8_t b) override { Add("RemOut %d %d", a, b); }
  void Spk_Ohm_Ctrl(std::uint8_t ohm) override { Add("SpkOhm %d", ohm); }
  void Spk_Ohm13_21_Ctrl(std::uint8_t a, std::uint8_t b) override {
    Add("SpkOhm13_21 %d %d", a, b);
  }
  void Noise_Gate_Ctrl(std::uint8_t on) override { Add("NoiseGate %d", on); }
  void Input_Ch_Threshold_Ctrl(int threshold) override { Add("Threshold %d", threshold); }
  void AUTO_ON_Ctrl(int, std::uint8_t on, bool wait) override {
    Add("AutoOn %d %d", on, wait ? 1 : 0);
  }
  void Set_Usb_Power_Pin(int value) override { Add("UsbPower %d", value); }
  bool IsQueueIdle() const override { return queue_idle; }
  // Tests set this to false to let the handlers see a device that still has commands waiting.
  bool queue_idle = true;

  // Lines starting with `prefix`.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    // The prefix is matched at the start of the line only. "Mix" also finds the "MixTrim" lines,
    // while "Mix " with its blank does not.
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> lines;

 private:
  // The arguments go through a C variadic call, where bytes become int and floats become double,
  // so %d and %g fit them. Strings have to be passed as `c_str()`. A line longer than 255
  // characters is cut.
  template <typename... Args>
  void Add(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    lines.emplace_back(text);
  }
  static std::string Pairs(std::span<const std::uint8_t> v) {
    std::string s = "[";
    // The test on i + 1 leaves out a last value without a partner and, since it adds instead of
    // subtracting, is also right for an empty list.
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
      s += (i ? " " : "") + std::to_string(v[i]) + ">" + std::to_string(v[i + 1]);
    return s + "]";
  }
  static std::string Bytes(std::span<const std::uint8_t> v) {
    std::string s;
    // One digit for each value, meant for flags: 0 and 1 become '0' and '1'. Values above 9 would
    // give characters that are not digits.
    for (std::uint8_t b : v) s += static_cast<char>('0' + b);
    return s;
  }
};

// A popup menu held as a tree of named nodes with their state; every Open
// is recorded and rebuilds the tree with `build` (null `build`: the file
// cannot be loaded).
class FakeMenus : public EditMenus {
 public:
  struct Node : MenuNode {
    std::string name;
    bool element = true;
    std::string icon;
    int icon_width = 0, icon_height = 0;
    bool enabled = true;
    int alignment = 0;
    std::vector<std::unique_ptr<Node>> children;

    // The reference returned stays valid while more siblings are added: each node has its own
    // allocation, and a growing vector moves only the pointers.
    Node& Add(const std::string& child, bool is_element = true) {
      auto node = std::make_unique<Node>();
      node->name = child;
      node->element = is_element;
      children.push_back(std::move(node));
      return *children.back();
    }
    bool IsMenuElement() const override { return element; }
    // Searches depth first below this node, testing a child before its own children. With
    // duplicate names the first one met wins, and the node itself is not compared.
    MenuNode* Find(std::string_view wanted) override {
      for (auto& c : children) {
        if (c->name == wanted) return c.get();
        if (MenuNode* found = c->Find(wanted)) return found;
      }
      return nullptr;
    }
    void SetIcon(std::string_view image) override { icon = std::string(image); }
    void SetIconSize(int width, int height) override {
      icon_width = width;
      icon_height = height;
    }
    void SetEnabled(bool on) override { enabled = on; }
    void SetAlignment(int value) override { alignment = value; }
  };
  struct Opened {
    std::string file, anchor;
    int alignment, channel;
  };

  // The call is recorded before `build` is checked, so a menu that fails to load still appears in
  // `opened`. Replacing `root` destroys the previous tree, so pointers and references to its child
  // nodes must not be used after another Open.
  MenuNode* Open(std::string_view file, std::string_view anchor, int alignment,
                 int channel) override {
    opened.push_back({std::string(file), std::string(anchor), alignment, channel});
    root = Node();
    if (!build) return nullptr;
    build(root);
    return &root;
  }
  void Show() override { ++shown; }
  // The node named `name` of the last menu opened (test failure when none).
  Node& operator[](const std::string& name) {
    // The downcast holds because the tree is made of Node objects created by Node::Add. The search
    // starts below the root, so the root cannot be reached by name.
    auto* node = static_cast<Node*>(root.Find(name));
    if (!node) throw std::out_of_range(name);
    return *node;
  }

  std::function<void(Node&)> build;
  Node root;
  std::vector<Opened> opened;
  int shown = 0;
};

// A manual clock and the armed timers; Advance() delivers due ticks through
// `on_tick`, as the window's WM_TIMER would.
class ManualTimers : public EditTimers {
 public:
  std::uint64_t NowMs() const override { return now; }
  // Arming an id again replaces its period and restarts it from the current time. Each call adds a
  // log line, even for an unchanged period, while Kill leaves no line.
  void Arm(std::uint32_t id, std::uint32_t ms) override {
    armed[id] = {ms, now + ms};
    log.push_back("arm " + std::to_string(id) + " " + std::to_string(ms));
  }
  void Kill(std::uint32_t id) override { armed.erase(id); }

  // Moves the clock by `ms` in 1 ms steps, ticking every due timer.
  void Advance(std::uint64_t ms) {
    for (std::uint64_t i = 0; i < ms; ++i) {
      ++now;
      // The due ids are collected first, because a tick handler may arm or kill timers and so
      // change the map that is being walked.
      std::vector<std::uint32_t> due;
      for (auto& [id, t] : armed)
        if (t.due <= now) due.push_back(id);
      for (std::uint32_t id : due) {
        auto it = armed.find(id);
        // A timer killed by an earlier handler in the same step no longer ticks.
        if (it == armed.end()) continue;
        // The next time is set before the handler runs, because the handler may kill the timer and
        // make `it` invalid. A timer of 30 ms armed at 100000 ticks at 100030, 100060 and 100090
        // during Advance(100).
        it->second.due = now + it->second.period;
        if (on_tick) on_tick(id);
      }
    }
  }

  // `period` is the interval in milliseconds, and `due` is the absolute time on the manual clock
  // of the next tick.
  struct Armed {
    std::uint32_t period;
    std::uint64_t due;
  };
  std::uint64_t now = 100000;
  std::map<std::uint32_t, Armed> armed;
  std::vector<std::string> log;
  std::function<void(std::uint32_t)> on_tick;
};

}  // namespace velmox::control::testing
