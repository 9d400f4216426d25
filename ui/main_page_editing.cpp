// Channel editing on the real main page.
#include "ui/main_page_editing.h"

#include <array>
#include <cstring>

#include "kit/button.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit/typed_into.h"
#include "platform/log.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/sbutton.h"
#include "ui/launchers.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_wnd.h"

namespace velmox::ui {
namespace {

// Carries out channel editing's reads, writes, questions and menu choices on the skin's controls.
// Controls are looked up by name and cast to the kind needed; when that fails, a write does
// nothing and a read gives a neutral value such as an empty string, false or -1. Level, mute and
// phase controls exist twice for the current channel, so several writes go to both copies, and
// reads can be diverted to the copy the user touched while a SenderScope is alive. The chart
// adapter passes data to the equalizer control and then updates what depends on it. Menus are
// opened first, adjusted through nodes and shown last.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// ---- controls ----------------------------------------------------------------------

kit::CControlUI* KitEditControls::Find(std::string_view name) const {
  // The empty name has to give null here: PanelMirror returns it when there is no panel copy, and
  // the loops that write to both targets pass it straight on.
  return name.empty() ? nullptr : pm_.FindControl(name);
}

namespace {
// A channel's own control and the panel control that repeats it.
struct PanelPair {
  // Followed by the channel number in decimal to form the full control name.
  std::string_view own_prefix;
  std::string_view panel;
};
// Used in both directions: from a channel's own control to the panel in PanelMirror, and from the
// panel back in SenderScope.
constexpr PanelPair kPanelPairs[] = {{"slider_ch_volume_", "slider_ch_volume"},
                                     {"edit_ch_volume_", "edit_ch_volume"},
                                     {"ch_mute_", "ch_mute"},
                                     {"ch_phase_", "ch_phase"}};
}  // namespace

std::string KitEditControls::PanelMirror(std::string_view name) const {
  // Without a channel callback nothing is mirrored and each name stands for itself.
  if (!current_channel_) return {};
  const std::string current = std::to_string(current_channel_());
  for (const PanelPair& pair : kPanelPairs) {
    // The whole rest of the name has to equal the number. With channel 1 current, "ch_mute_1" maps
    // to "ch_mute", while "ch_mute_12" leaves "12" and has no panel copy.
    if (StartsWith(name, pair.own_prefix) && name.substr(pair.own_prefix.size()) == current)
      return std::string(pair.panel);
  }
  return {};
}

std::string KitEditControls::ReadName(std::string_view name) const {
  // With "slider_ch_volume" as sender and channel 3 current, a read of "slider_ch_volume_3" goes
  // to the panel slider, while "slider_ch_volume_4" and "edit_ch_volume_3" are read directly. The
  // test for an empty sender is needed because a name without a mirror would otherwise equal it
  // and be read as the empty name.
  if (!panel_sender_.empty() && PanelMirror(name) == panel_sender_) return panel_sender_;
  return std::string(name);
}

// Keeps the earlier sender before replacing it, so scopes can nest. The sender is recorded for any
// control, but values are copied just for the panel controls in the pair table.
KitEditControls::SenderScope::SenderScope(KitEditControls& controls, std::string_view sender)
    : controls_(controls), previous_(controls.panel_sender_) {
  controls_.panel_sender_ = std::string(sender);
  // The strip takes what the user did on the panel, so the handler's reads
  // of the channel's own control and its writes agree.
  if (!controls_.current_channel_) return;
  const std::string current = std::to_string(controls_.current_channel_());
  for (const PanelPair& pair : kPanelPairs) {
    if (sender != pair.panel) continue;
    kit::CControlUI* panel = controls_.Find(pair.panel);
    kit::CControlUI* own = controls_.Find(std::string(pair.own_prefix) + current);
    // With one of the two controls absent from the skin there is nothing to copy, though the
    // sender stays recorded until the scope ends.
    if (!panel || !own) return;
    // The kind of the panel control decides what is copied: a slider's position, an option's
    // state, or the text of anything else.
    if (auto* from = dynamic_cast<kit::CSliderUI*>(panel)) {
      if (auto* to = dynamic_cast<kit::CSliderUI*>(own)) to->SetValue(from->GetValue());
    } else if (auto* from_option = dynamic_cast<kit::COptionUI*>(panel)) {
      // The false keeps the copy silent. A "selectchanged" from the channel's own option would run
      // the mute or phase handler a second time.
      if (auto* to = dynamic_cast<kit::COptionUI*>(own))
        to->Selected(from_option->IsSelected(), false);
    } else {
      own->SetText(panel->GetText());
    }
  }
}
// Restores the outer sender instead of clearing it, so a handler that is still running after a
// nested notification keeps reading from its own panel control.
KitEditControls::SenderScope::~SenderScope() {
  controls_.panel_sender_ = previous_;
}

bool KitEditControls::Has(std::string_view name) const {
  return Find(name) != nullptr;
}
// A missing control and an empty one both give an empty string; Has tells them apart.
std::string KitEditControls::Text(std::string_view name) const {
  kit::CControlUI* c = Find(ReadName(name));
  return c ? c->GetText() : std::string();
}
void KitEditControls::SetText(std::string_view name, std::string_view text) {
  // The second target is the empty name unless the control belongs to the current channel, and
  // Find turns that into null, so the second round then does nothing.
  for (const std::string& target : {std::string(name), PanelMirror(name)}) {
    if (kit::CControlUI* c = Find(target)) c->SetText(text);
  }
}
// Visibility, like the enabled state below, is set on the named control alone and is not carried
// over to the panel.
void KitEditControls::SetVisible(std::string_view name, bool visible) {
  if (kit::CControlUI* c = Find(name)) c->SetVisible(visible);
}
void KitEditControls::SetEnabled(std::string_view name, bool enabled) {
  if (kit::CControlUI* c = Find(name)) c->SetEnabled(enabled);
}
bool KitEditControls::IsSelected(std::string_view name) const {
  kit::CControlUI* c = Find(ReadName(name));
  // The casts accept null, so a missing control falls through both tests and reads as not
  // selected.
  if (auto* option = dynamic_cast<kit::COptionUI*>(c)) return option->IsSelected();
  if (auto* button = dynamic_cast<CSButtonUI*>(c)) return button->IsSelected();
  return false;
}
// Lets a caller tell an unselected control from one that has no selected state at all.
bool KitEditControls::IsSelectable(std::string_view name) const {
  kit::CControlUI* c = Find(name);
  return dynamic_cast<kit::COptionUI*>(c) != nullptr || dynamic_cast<CSButtonUI*>(c) != nullptr;
}
// Options and CSButtonUI buttons share no cast here, so each is tried in turn, for the control
// itself and for its panel copy.
void KitEditControls::SetSelected(std::string_view name, bool selected) {
  for (const std::string& target : {std::string(name), PanelMirror(name)}) {
    kit::CControlUI* c = Find(target);
    if (auto* option = dynamic_cast<kit::COptionUI*>(c)) {
      option->Selected(selected, false);  // never a "selectchanged"
    } else if (auto* button = dynamic_cast<CSButtonUI*>(c)) {
      button->SetSelected(selected);
    }
  }
}
// During a panel drag the captured flag and the value come from the panel's slider, which is the
// one being held. A missing slider gives a default state.
control::SliderState KitEditControls::Slider(std::string_view name) const {
  auto* s = dynamic_cast<kit::CSliderUI*>(Find(ReadName(name)));
  if (!s) return {};
  return {s->GetMinValue(), s->GetMaxValue(), s->GetValue(), s->IsCaptured()};
}
// Both copies get the same limits, so a value written to both means the same position on each.
void KitEditControls::SetSliderRange(std::string_view name, int min, int max) {
  for (const std::string& target : {std::string(name), PanelMirror(name)}) {
    if (auto* s = dynamic_cast<kit::CSliderUI*>(Find(target))) {
      s->SetMinValue(min);
      s->SetMaxValue(max);
    }
  }
}
void KitEditControls::SetSliderValue(std::string_view name, int value) {
  for (const std::string& target : {std::string(name), PanelMirror(name)}) {
    if (auto* s = dynamic_cast<kit::CSliderUI*>(Find(target))) s->SetValue(value);
  }
}
// Goes through ReadName so that the focus stays in the panel's edit when the user is typing there
// instead of jumping to the strip.
void KitEditControls::FocusAndSelectAll(std::string_view name) {
  if (auto* e = dynamic_cast<kit::CEditUI*>(Find(ReadName(name)))) kit::FocusAndSelectAll(*e);
}
bool KitEditControls::IsTyped(std::string_view name) const {
  const auto* e = dynamic_cast<kit::CEditUI*>(Find(ReadName(name)));
  return e && kit::IsTypedInto(*e);
}
void KitEditControls::Activate(std::string_view name) {
  if (kit::CControlUI* c = Find(name)) c->Activate();
}
// An edit releases the keyboard through its own method; for other controls the window's focus is
// cleared.
void KitEditControls::GiveUpKeyboard(std::string_view name) {
  kit::CControlUI* c = Find(name);
  if (auto* e = dynamic_cast<kit::CEditUI*>(c)) {
    e->ReleaseKeyboard();
  } else if (c && pm_.GetFocus() == c) {
    pm_.SetFocus(nullptr);
  }
}
std::string KitEditControls::LanguageText(std::string_view key) const {
  return kit::CResourceManager::GetInstance().GetText(key);
}
bool KitEditControls::Confirm(std::string_view title, std::string_view text,
                              std::string_view action) {
  // Result 1 alone counts as consent; any other result is false.
  return ShowMsgBoxChoice(owner_, title, text, {action, "${cancel}", ""}, 2) == 1;
}
void KitEditControls::Tell(std::string_view title, std::string_view text) {
  model::ShowNotice(owner_, title, text);
}
bool KitEditControls::ConfirmWarning(std::string_view title, std::string_view text,
                                     std::string_view action) {
  return model::CurrentMsgBoxService().ShowWarningChoice(owner_, title, text,
                                                         {action, "${cancel}", ""}, 2) == 1;
}
int KitEditControls::Choose(std::string_view text) {
  // The dialog is chosen by the untranslated key, so callers have to pass "${link_tips}" itself;
  // any other text opens the output reset question.
  if (text == "${link_tips}") {
    return ShowMsgCheckBoxWnd(owner_, "${link_sel_title}", text,
                              {"${copy_left_to_right}", "${copy_right_to_left}"});
  }
  // Confirm is the first choice, the third button the second one. Both
  // reset every output and cannot be undone: the warning look.
  const int result = ShowWarningChoice(owner_, "${reset_output}", text,
                                       {"${default}", "${cancel}", "${emptied}"}, 3);
  // Passes 1 and 2 through and turns every other result into 0, so a caller may act on the two
  // reset choices and treat 0 as leaving the outputs alone.
  return result == 1 ? 1 : (result == 2 ? 2 : 0);
}
bool KitEditControls::ShowLinkSelWnd(const model::Profile& profile,
                                     std::vector<control::LinkPair>& pairs) {
  return ui::ShowLinkSelDialog(owner_, profile, pairs) == 1;
}
void KitEditControls::SetBkColor(std::string_view name, std::uint32_t argb) {
  if (kit::CControlUI* c = Find(name)) c->SetBkColor(argb);
}
int KitEditControls::ComboSelection(std::string_view name) const {
  auto* combo = dynamic_cast<kit::CComboUI*>(Find(name));
  return combo ? combo->GetCurSel() : -1;
}
void KitEditControls::SelectComboItem(std::string_view name, int index) {
  if (auto* combo = dynamic_cast<kit::CComboUI*>(Find(name))) combo->SelectItem(index, false);
}

void KitEditControls::SetComboItemVisible(std::string_view name, int index, bool visible) {
  auto* combo = dynamic_cast<kit::CComboUI*>(Find(name));
  // An index outside the list is ignored: in a combo of two items, index 2 changes nothing.
  if (!combo || index < 0 || index >= combo->GetCount()) return;
  if (kit::CControlUI* item = combo->GetItemAt(index)) item->SetVisible(visible);
}

void KitEditControls::SetButtonImages(std::string_view name, std::string_view normal,
                                      std::string_view focused, std::string_view selected) {
  kit::CControlUI* c = Find(name);
  // Also covers a missing control, since the cast of null is null; the lines below can then use c
  // unchecked.
  if (!dynamic_cast<kit::CButtonUI*>(c)) return;
  c->SetAttribute("normalimage", normal);
  c->SetAttribute("focusedimage", focused);
  c->SetAttribute("selectedimage", selected);
  // The hot state of a selected button gets the same picture, or hovering would bring back the
  // image set before.
  c->SetAttribute("selectedhotimage", selected);
  c->Invalidate();
}

// ---- chart ---------------------------------------------------------------------------

UIEqualizer* KitEqChart::Chart() const {
  return dynamic_cast<UIEqualizer*>(pm_.FindControl("equalizer"));
}
void KitEqChart::SetBands(const model::EqBand* bands, int count, int selected) {
  if (UIEqualizer* c = Chart()) c->SetBands(bands, count, selected);
  // Has to follow SetBands, because the selection is read back from the chart and not from the
  // argument.
  ShowSelection();
}
void KitEqChart::ShowSelection() {
  const UIEqualizer* c = Chart();
  // The marks are optional in the constructor, so both pointers are tested.
  if (c && marks_) marks_->ShowSelectedBand(pm_, c->GetSelectedBand(), model::kMaxEqBands);
}
void KitEqChart::SetPassFilters(int high_pass, int low_pass) {
  if (UIEqualizer* c = Chart()) c->SetPassFilters(high_pass, low_pass);
}
void KitEqChart::SetCurves(const double* frequencies, const double* magnitudes,
                           const double* phases, int count, int current,
                           const std::uint8_t* visible) {
  if (UIEqualizer* c = Chart())
    c->SetCurves(frequencies, magnitudes, phases, count, current, visible, 0);
  // Runs after the curves are handed over, so the callback can adjust the chart's new state. It
  // also runs when the skin has no chart.
  if (after_curves_) after_curves_();
}
void KitEqChart::SetShowQ(bool show) {
  if (UIEqualizer* c = Chart()) c->SetShowQ(show);
}
void KitEqChart::SetShowPhase(bool show) {
  if (UIEqualizer* c = Chart()) {
    // A plain field is written here, so the repaint has to be asked for explicitly.
    c->show_phase_curve = show;
    c->Invalidate();
  }
}
int KitEqChart::SelectedBand() const {
  const UIEqualizer* c = Chart();
  return c ? c->GetSelectedBand() : -1;
}
// Without a chart the caller gets a default band, which cannot be told from a real one;
// SelectedBand gives -1 in that case.
model::EqBand KitEqChart::DraggedBand(int band) const {
  const UIEqualizer* c = Chart();
  return c ? c->GetBand(band) : model::EqBand();
}
int KitEqChart::HighPass() const {
  const UIEqualizer* c = Chart();
  return c ? c->GetHighPass() : 0;
}
int KitEqChart::LowPass() const {
  const UIEqualizer* c = Chart();
  return c ? c->GetLowPass() : 0;
}

// ---- menus ---------------------------------------------------------------------

class KitEditMenus::Node : public control::MenuNode {
 public:
  // Holds references only, so a node must not be used once its menu's controls are gone.
  Node(KitEditMenus& owner, kit::CControlUI& control) : owner_(owner), control_(control) {}
  bool IsMenuElement() const override { return Element() != nullptr; }
  control::MenuNode* Find(std::string_view name) override {
    // Excludes the node's own control, so a search by name finds a different control even when the
    // start has that name.
    kit::CControlUI* found = control_.FindControl(
        [&](kit::CControlUI* c) { return c != &control_ && c->GetName() == name; });
    // Wrapping through the owner gives the same node each time the same control is found, and the
    // owner keeps it alive.
    return found ? owner_.Wrap(found) : nullptr;
  }
  void SetIcon(std::string_view image) override {
    if (auto* e = Element()) e->SetIcon(image);
  }
  void SetIconSize(int width, int height) override {
    if (auto* e = Element()) e->SetIconSize(width, height);
  }
  void SetEnabled(bool enabled) override {
    if (auto* e = Element()) e->SetEnabled(enabled);
  }
  void SetAlignment(int alignment) override {
    if (auto* e = Element()) e->SetAlignment(alignment);
  }

 private:
  kit::CMenuElementUI* Element() const { return dynamic_cast<kit::CMenuElementUI*>(&control_); }
  KitEditMenus& owner_;
  kit::CControlUI& control_;
};

KitEditMenus::KitEditMenus(Opener open) : open_(std::move(open)) {}
// Defined here because destroying the map of nodes needs the complete Node type, which the header
// only declares.
KitEditMenus::~KitEditMenus() = default;

control::MenuNode* KitEditMenus::Wrap(kit::CControlUI* control) {
  // The first lookup inserts an empty entry that the next line fills. The control must not be
  // null, as it is dereferenced there.
  auto& node = nodes_[control];
  if (!node) node = std::make_unique<Node>(*this, *control);
  return node.get();
}

control::MenuNode* KitEditMenus::Open(std::string_view skin_file, std::string_view anchor,
                                      int alignment, int channel) {
  // Nodes are keyed by control address and opening destroys the previous menu, so old entries
  // would dangle or be mistaken for a new control at the same address. Node pointers from an
  // earlier Open are invalid from here on.
  nodes_.clear();
  menu_ = open_ ? open_(skin_file, anchor, alignment) : nullptr;
  // Covers a missing opener, a file that did not load and a menu without a root control; the
  // caller then gets no node to work with.
  if (!menu_ || !menu_->GetMenuUI()) return nullptr;
  menu_->SetChannel(channel);
  return Wrap(menu_->GetMenuUI());
}

// Separate from Open so that icons, sizes and enabled states can be set through the nodes before
// the menu appears.
void KitEditMenus::Show() {
  if (menu_) menu_->ShowMenu();
}

// The result says whether the item was recognised, not whether the change succeeded.
bool RunChannelEditingMenuItem(control::EqualizerManager& m, const std::string& name, int user_data,
                               int channel) {
  if (StartsWith(name, "output_menu") || StartsWith(name, "output_item")) {
    // Output items pass their whole name on, while the other kinds pass the number in user_data.
    m.SetOutputValue(channel, name, false);
  } else if (StartsWith(name, "link_group_")) {
    m.SetLinkGroup(channel, user_data);
  } else if (StartsWith(name, "delay_link_group_")) {
    m.SetDelayLinkGroup(channel, user_data);
  } else if (StartsWith(name, "source_item_")) {
    // The input source is set without a channel, so the channel argument plays no part here.
    m.SetInputSourceTo(user_data);
  } else {
    // Nothing has been changed at this point, so the caller can still handle the item itself.
    return false;
  }
  return true;
}

}  // namespace velmox::ui
