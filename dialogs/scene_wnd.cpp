// The scene slot window.
#include "dialogs/scene_wnd.h"

#include <algorithm>
#include <atomic>
#include <span>

#include "control/session_messages.h"
#include "device/device_messages.h"
#include "device/worker_thread.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "model/shell_services.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/language_text.h"
#include "ui/msg_wnd.h"
#include "ui/name_msg_wnd.h"
#include "ui/screen_dpi.h"

namespace velmox::dialogs {

using platform::LogPrint;

namespace {

// Shared by all scene windows of the process, so a late reply meant for an earlier window does not
// carry the token of a later window's operation.
std::atomic<std::uint32_t> g_scene_token{0};

std::string Utf8(std::u16string_view text) {
  return platform::Utf16ToUtf8(std::u16string(text));
}

std::string LanguageText(std::string_view key) {
  return kit::CResourceManager::GetInstance().GetText(key);
}

// The window's titles by act (load, save, delete: the menu's texts without
// the menu's "…"), which every box of the act shares, its failure too.
constexpr std::string_view kActTitles[] = {"${load_scene_title}", "${save_as_scene}",
                                           "${delete_scene_title}"};
// The titles are indexed by SceneOperation kinds here and by the window's mode in ShowSceneWindow,
// so both numberings have to run load, save, delete from 0.
constexpr std::string_view kSaveTitle = kActTitles[SceneOperation::kSave];

// A box with a single button: there is nothing to choose, so the result is dropped.
void Tell(HWND owner, std::string_view title, std::string_view text) {
  model::CurrentMsgBoxService().ShowMsgBoxChoice(owner, title, text, {"${confirm}", "", ""}, 1, 0);
}

}  // namespace

// Skips 0 when the counter wraps: after 0xFFFFFFFF the first increment gives 0 and the second
// gives 1.
std::uint32_t NextSceneToken() {
  std::uint32_t token = ++g_scene_token;
  if (token == 0) token = ++g_scene_token;
  return token;
}

// The name as UTF-8 in a zero-filled array, at most 15 bytes so that the last stays a terminator.
// Only whole characters go in, and the first that does not fit ends the copy, so the result is a
// prefix: of seven three-byte characters (21 bytes) the first five are kept.
std::array<std::uint8_t, 16> SceneNameBytes(std::u16string_view name) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t used = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::size_t units = 1;
    // A surrogate pair is converted as one piece of four bytes; converted apart, its halves would
    // not form the character. The extra step at the end of the loop then passes over the second
    // unit.
    if (name[i] >= 0xD800 && name[i] <= 0xDBFF && i + 1 < name.size()) units = 2;
    const std::string piece = Utf8(name.substr(i, units));
    if (used + piece.size() > bytes.size() - 1) break;  // keep the terminator
    for (char c : piece) bytes[used++] = static_cast<std::uint8_t>(c);
    i += units - 1;
  }
  return bytes;
}

// Returns the 1-based number of another slot with exactly this name, or 0. The slot being saved is
// left out, so saving again under its own name is no duplicate, and empty names never clash.
int DuplicateSceneSlot(const std::array<std::u16string, kSceneSlots>& names, int slot,
                       std::u16string_view name) {
  if (name.empty()) return 0;
  for (int m = 1; m <= kSceneSlots; ++m) {
    if (m != slot && names[static_cast<std::size_t>(m - 1)] == name) return m;
  }
  return 0;
}

// ---- the window ---------------------------------------------------------------------

void CSceneWnd::InitControls() {
  list_ = Find<kit::CListUI>("listview");
  header_ = Find("list_header");
  if (header_) header_->SetFixedHeight(25);
  StyleSlotRows();
  // Deleting cannot be undone: its button is a warning, not the accent.
  if (mode_ == ui::kSceneDelete) {
    if (kit::CControlUI* confirm = Find("confirm_btn")) ui::ShowWarningButton(*confirm);
  }
}

void CSceneWnd::SetButtonTexts(std::string_view confirm, std::string_view cancel) {
  if (auto* c = Find("confirm_btn")) c->SetText(confirm);
  if (auto* c = Find("cancel_btn")) c->SetText(cancel);
}

kit::CControlUI* CSceneWnd::SlotItem(int index) const {
  if (!list_ || index < 0 || index >= list_->GetElementCount()) return nullptr;
  return list_->GetElementAt(index);
}

// Rebuilds the rows from the manager's names, which also discards a text written straight into a
// row by SaveSence. A slot without a name reads as empty only when it is known to hold no scene;
// otherwise its text stays blank.
void CSceneWnd::RefreshSlotNames() {
  if (!manager_) return;
  for (int i = 0; i < kSceneSlots; ++i) {
    kit::CControlUI* item = SlotItem(i);
    kit::CControlUI* value = item ? item->FindSubControl("value") : nullptr;
    const std::u16string& name = manager_->scene_names()[static_cast<std::size_t>(i)];
    if (value) value->SetText(name.empty() && IsKnownEmpty(i) ? "${scene_empty}" : Utf8(name));
  }
  StyleSlotRows();
  ShowHint();
  EnableConfirm();
}

// Without a manager nothing is known, so the answer is false and no slot is treated as empty.
bool CSceneWnd::IsKnownEmpty(int index) const {
  return manager_ && manager_->SceneSlotHoldsScene(index) == false;
}

// One slot not known to be empty is enough for false, so the hint and the button do not claim that
// nothing is stored while that is uncertain.
bool CSceneWnd::NothingStored() const {
  for (int i = 0; i < kSceneSlots; ++i) {
    if (!IsKnownEmpty(i)) return false;
  }
  return true;
}

void CSceneWnd::ShowHint() {
  kit::CControlUI* hint = Find("scene_hint");
  if (!hint) return;
  const bool none = mode_ != ui::kSceneSaveAs && NothingStored();
  static constexpr const char* kHints[] = {"${scene_hint_load}", "${scene_hint_save}",
                                           "${scene_hint_delete}"};
  // Holds the index inside the three hints, which are listed in the order of the modes.
  const int mode = std::clamp(mode_, 0, 2);
  hint->SetText(none ? "${scene_hint_none}" : kHints[mode]);
  // The next step stands out from the usual instruction.
  if (auto* label = dynamic_cast<kit::CLabelUI*>(hint))
    label->SetTextColor(none ? kSceneHintNoneColor : kSceneHintColor);
}

// With a row picked, that row alone decides; with none, the button stays enabled unless every slot
// is known to be empty. Saving can target an empty slot, so its button is left alone.
void CSceneWnd::EnableConfirm() {
  kit::CControlUI* confirm = Find("confirm_btn");
  if (!confirm || mode_ == ui::kSceneSaveAs) return;
  const int picked = list_ ? list_->GetCurSel() : -1;
  confirm->SetEnabled(picked >= 0 ? !IsKnownEmpty(picked) : !NothingStored());
}

std::string CSceneWnd::SlotText(int index) const {
  kit::CControlUI* item = SlotItem(index);
  kit::CControlUI* value = item ? item->FindSubControl("value") : nullptr;
  return value ? value->GetText() : std::string();
}

// Moves only the mark of the current scene, not the list's selection or the manager's scene id. An
// index out of range becomes -1, which marks no row.
void CSceneWnd::UpdateCurrentScene(int index) {
  LogPrint("UpdateCurrentScene %d\n", index);
  current_slot_ = index >= 0 && index < kSceneSlots ? index : -1;
  StyleSlotRows();
}

// Two independent states meet here: the current scene sets border, tag and font, while the picked
// row affects the text colours. Both outcomes are written for each property, so a row that loses a
// state is reset. It has to run again after a change of selection, name or current slot.
void CSceneWnd::StyleSlotRows() {
  const int picked = list_ ? list_->GetCurSel() : -1;
  for (int i = 0; i < kSceneSlots; ++i) {
    kit::CControlUI* item = SlotItem(i);
    if (!item) continue;
    const bool current = i == current_slot_;
    item->SetBorderColor(current ? kSceneCurrentColor : 0);
    item->SetBorderSize(current ? 1 : 0);
    if (auto* number = dynamic_cast<kit::CLabelUI*>(item->FindSubControl("number"))) {
      // On the selection fill the caption grey and the accent would not
      // read (under 4.5:1); the picked row's number takes the text colour.
      number->SetTextColor(i == picked ? kScenePickedNumberColor
                           : current   ? kSceneCurrentColor
                                       : kSceneNumberColor);
      number->SetFont(current ? 3 : 0);
    }
    if (kit::CControlUI* tag = item->FindSubControl("current_tag")) tag->SetVisible(current);
    // "Empty" is a cue, not a name: caption grey, the text colour on the
    // selection fill (where the grey would not read).
    if (auto* value = dynamic_cast<kit::CLabelUI*>(item->FindSubControl("value"))) {
      const bool cue = IsKnownEmpty(i) && manager_ &&
                       manager_->scene_names()[static_cast<std::size_t>(i)].empty();
      value->SetTextColor(cue && i != picked ? kSceneNumberColor : kScenePickedNumberColor);
    }
  }
}

void CSceneWnd::ShowCurrentScene(int index) {
  const int selected = list_ ? list_->GetCurSel() : -1;
  // The selection follows the reported scene only while the user has not picked another row. With
  // slot 2 both current and selected, a report of slot 4 moves both; with row 3 picked, only the
  // mark moves. This is worked out before UpdateCurrentScene changes the current slot.
  const bool following = selected < 0 || selected == HighlightedSlot();
  UpdateCurrentScene(index);
  if (following && list_ && index >= 0 && index < kSceneSlots) list_->SelectItem(index, false);
  // Styled a second time because SelectItem may have changed the picked row, on which the colours
  // depend.
  StyleSlotRows();
  EnableConfirm();
}

void CSceneWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn") {
    LogPrint("Click cancel_btn\n");
    Close(0);
  } else if (name == "confirm_btn") {
    LogPrint("Click confirm_btn\n");
    RunSelected(false);
  }
}

// Selecting a row only refreshes the styles and the button; activating one runs the window's act
// at once, as the confirm button does.
void CSceneWnd::Notify(kit::TNotifyUI& msg) {
  if (msg.sType == "itemselect" && msg.pSender == list_) {
    StyleSlotRows();
    EnableConfirm();
  }
  if (msg.sType == "itemactivate" && msg.pSender &&
      kit::ToLowerAscii(msg.pSender->GetName()).starts_with("listitem")) {
    RunSelected(true);
  }
  DialogBase::Notify(msg);
}

void CSceneWnd::RunSelected(bool from_activate) {
  const int sel = list_ ? list_->GetCurSel() : -1;
  // A slot known to hold no scene has nothing to load or delete (a double
  // click on it does what the disabled button would).
  if (mode_ != ui::kSceneSaveAs && IsKnownEmpty(sel)) return;
  // The list counts from 0 and the acts from 1, hence sel + 1 below. With no row picked, sel is -1
  // and no act is started.
  const bool in_range = sel >= 0 && sel < kSceneSlots;
  if (mode_ == ui::kSceneSaveAs) {
    LogPrint("SENCE_SAVE id = %d\n", sel + 1);
    const int saved = in_range ? SaveSence(sel + 1) : 0;
    if (from_activate || saved == 1) UpdateCurrentScene(sel);
  } else if (mode_ == ui::kSceneLoad) {
    LogPrint("SENCE_LOAD id = %d\n", sel + 1);
    if (in_range) LoadSence(sel + 1);
    if (from_activate) UpdateCurrentScene(sel);
  } else if (mode_ == ui::kSceneDelete) {
    LogPrint("SENCE_DELETE id = %d\n", sel + 1);
    if (in_range) DeleteSence(sel + 1);
  }
}

// Starts a new operation under a fresh token and notes the current link session, by which replies
// to an earlier operation or connection are told apart. The manager must be set, which the callers
// check. pending_name is not cleared here: saving and deleting fill it afterwards.
void CSceneWnd::Begin(int kind, int scene) {
  op_.token = NextSceneToken();
  op_.kind = kind;
  op_.scene = scene;
  op_.name_updated = false;
  op_.session = manager_->link().GetHandshakeState().session;
}

// Returns 0 for a bad slot or a declined question, else 1. The 1 does not mean that the scene was
// loaded: the outcome arrives later through OnCloseLoading.
int CSceneWnd::LoadSence(int n) {
  LogPrint("LoadSence\n");
  if (!manager_ || n < 1 || n > kSceneSlots) return 0;
  const std::u16string& name = manager_->scene_names()[static_cast<std::size_t>(n - 1)];
  const std::string text = name.empty()
                               ? ui::FillNumbersAndNames(LanguageText("load_scene_tips2"), {n}, {})
                               : ui::FillNumbersAndNames(LanguageText("load_scene_tips1"), {n}, {Utf8(name)});
  // Loading replaces the current settings: asked in the warning look.
  if (model::CurrentMsgBoxService().ShowWarningChoice(GetHWND(), kActTitles[SceneOperation::kLoad],
                                                      text,
                                                      {"${load}", "${cancel}", ""}, 2) != 1) {
    return 0;
  }
  Begin(SceneOperation::kLoad, n);
  // Posted, not called: OnShowLoading stays in the popup's loop until the popup is closed, and the
  // worker has to be started first. Begin must come earlier, as the handler checks the token.
  PostMessage(control::WM_SHOW_LOADING, op_.token, 0);
  manager_->mSceneId = n;
  manager_->link().SetSceneWindow(GetHWND());
  if (!manager_->StartSceneWorkerThread(control::SceneWorkerKind::kLoad, n, {}, GetHWND(),
                                        static_cast<int>(op_.token))) {
    // No worker was started, so nothing else will end the operation. The 0 posted in place of an
    // epoch counts as a failure in OnCloseLoading, and kNone keeps that method from any act's own
    // follow-up.
    op_.kind = SceneOperation::kNone;
    PostMessage(control::WM_CLOSE_LOADING, op_.token, 0);
  }
  return 1;
}

// Asks about overwriting, then for the name, then checks for duplicates. Each of these can return
// 0 before the row, the manager or the unit has been touched.
int CSceneWnd::SaveSence(int n) {
  LogPrint("SaveSence\n");
  if (!manager_ || n < 1 || n > kSceneSlots) return 0;
  const auto& names = manager_->scene_names();
  const std::u16string& current = names[static_cast<std::size_t>(n - 1)];
  std::array<char16_t, control::kSceneNameChars * 2> buffer{};
  // Offers the old name for editing, cut to seven units; the rest of the buffer stays zero and
  // ends the text. "Nightclub" is offered as "Nightcl".
  std::copy_n(current.begin(), std::min(current.size(), std::size_t{7}), buffer.begin());
  // Overwriting loses the slot's scene: asked in the warning look.
  if (!current.empty() &&
      model::CurrentMsgBoxService().ShowWarningChoice(
          GetHWND(), kSaveTitle, ui::FillNumbersAndNames(LanguageText("save_scene_overwrite"), {n}, {}),
          {"${overwrite}", "${cancel}", ""}, 2) != 1) {
    return 0;
  }
  // The prompt takes at most seven characters and the terminator.
  if (ui::RunNameMsgWnd(GetHWND(), std::span<char16_t>(buffer.data(), control::kSceneNameChars)) !=
      1) {
    return 0;
  }
  std::u16string name(buffer.data());
  const auto bytes = SceneNameBytes(name);
  if (const int m = DuplicateSceneSlot(names, n, name); m != 0) {
    Tell(GetHWND(), kSaveTitle,
         ui::FillNumbersAndNames(LanguageText("same_name_tips"), {m},
                       {Utf8(name), Utf8(names[static_cast<std::size_t>(m - 1)])}));
    return 0;
  }
  // Shows the new name ahead of the unit's answer, in the row only. The manager keeps the old name
  // until OnNameUpdated, so RefreshSlotNames is enough to undo this if the save fails.
  if (kit::CControlUI* item = SlotItem(n - 1)) {
    if (kit::CControlUI* value = item->FindSubControl("value")) value->SetText(Utf8(name));
  }
  Begin(SceneOperation::kSave, n);
  // Set before the worker starts, because OnNameUpdated hands this text to the manager.
  op_.pending_name = name;
  PostMessage(control::WM_SHOW_LOADING, op_.token, 0);
  manager_->mSceneId = n;
  manager_->link().SetSceneWindow(GetHWND());
  // Saving also passes op_.epoch to be filled in: OnNameUpdated builds its guard from it.
  if (!manager_->StartSceneWorkerThread(control::SceneWorkerKind::kSave, n, bytes, GetHWND(),
                                        static_cast<int>(op_.token), &op_.epoch)) {
    RefreshSlotNames();
    op_.kind = SceneOperation::kNone;
    PostMessage(control::WM_CLOSE_LOADING, op_.token, 0);
  }
  return 1;
}

int CSceneWnd::DeleteSence(int n) {
  LogPrint("DeleteSence\n");
  if (!manager_ || n < 1 || n > kSceneSlots) return 0;
  // A copy, not a reference: clearing the slot's name below would empty a reference as well, and
  // there would be nothing to put back.
  const std::u16string kept = manager_->scene_names()[static_cast<std::size_t>(n - 1)];
  Begin(SceneOperation::kDelete, n);
  // Kept so a delete that fails puts the name back (a slot that looks empty
  // would otherwise skip the overwrite question of the next save).
  op_.pending_name = kept;
  PostMessage(control::WM_SHOW_LOADING, op_.token, 0);
  manager_->mSceneId = n;
  manager_->link().SetSceneWindow(GetHWND());
  // Unlike a save, the manager's own name changes before the unit has answered, so a failure has
  // to restore it, here or in OnCloseLoading. The row is blank meanwhile and gets its empty text
  // once the slot is marked as holding no scene.
  manager_->SetSceneName(n - 1, {});
  RefreshSlotNames();
  if (!manager_->StartSceneWorkerThread(control::SceneWorkerKind::kDelete, n, {}, GetHWND(),
                                        static_cast<int>(op_.token))) {
    manager_->SetSceneName(n - 1, kept);
    RefreshSlotNames();
    op_.kind = SceneOperation::kNone;
    PostMessage(control::WM_CLOSE_LOADING, op_.token, 0);
  }
  return 1;
}

// ---- replies --------------------------------------------------------------------------

void CSceneWnd::OnShowLoading(WPARAM token) {
  // A show message can arrive after its operation has ended; a popup opened then would have no
  // close message left to end it.
  if (!op_.IsActive(token)) return;
  if (loading_) loading_->Close(1);
  ui::CLoadingWnd popup;
  loading_ = &popup;
  ui::RunLoadingWnd(GetHWND(), popup);
  // While the popup ran, OnCloseLoading may have cleared loading_ or another call may have put its
  // own popup there. Only this call's pointer is cleared, so it does not outlive the local popup
  // and a newer one is kept.
  if (loading_ == &popup) loading_ = nullptr;
}

// The end of an operation, good or bad. It closes the popup, resets op_ and then settles the names
// and the slot's state according to the act.
void CSceneWnd::OnCloseLoading(WPARAM token, LPARAM epoch) {
  if (!op_.IsActive(token)) {
    LogPrint("SceneWnd ignores unrelated loading-close token=%u active=%u\n",
             static_cast<unsigned>(token), op_.token);
    return;
  }
  if (loading_) {
    loading_->Close(1);
    loading_ = nullptr;
  }
  // Success needs a nonzero epoch that is still the current worker's; a 0, as posted when no
  // worker started, or an outdated epoch is a failure.
  const bool success =
      epoch != 0 && device::IsWorkerEpochCurrent(static_cast<std::uint32_t>(epoch));
  // The branches below work from this copy, since op_ is reset before them.
  const SceneOperation done = op_;
  op_.Reset();
  // If the manager already took the new name, the row is right as it stands; otherwise the old
  // name is drawn over the one SaveSence wrote there.
  if (!success && done.kind == SceneOperation::kSave && !done.name_updated) RefreshSlotNames();
  // The old name goes back only if the slot's name is still empty, so a name set in the meantime
  // is not overwritten.
  if (!success && done.kind == SceneOperation::kDelete && manager_ &&
      manager_->scene_names()[static_cast<std::size_t>(done.scene - 1)].empty()) {
    // The unit may still hold the scene: show its name again.
    manager_->SetSceneName(done.scene - 1, done.pending_name);
    RefreshSlotNames();
  }
  if (success && done.kind == SceneOperation::kLoad && manager_) {
    manager_->CompletePresetSceneLoadUi();
  }
  // The unit confirmed it: the slot holds a scene now, or no longer.
  if (success && manager_ &&
      (done.kind == SceneOperation::kSave || done.kind == SceneOperation::kDelete)) {
    // Updated before the rows are redrawn, because their empty text, the hint and the confirm
    // button all depend on it.
    manager_->SetSceneSlotHoldsScene(done.scene - 1, done.kind == SceneOperation::kSave);
    RefreshSlotNames();
  }
}

// Tells of a successful save if the reply belongs to the running operation and the link is still
// in the session that sent it; after a reconnect the reply is only logged. Names and slot state
// are not touched here: OnNameUpdated and OnCloseLoading see to them.
void CSceneWnd::OnSceneSaved(WPARAM token, LPARAM session) {
  const bool accepted =
      manager_ && op_.AcceptsSaveReply(token, session) && manager_->link().IsDeviceOpen();
  if (!accepted) {
    LogPrint(
        "SceneWnd ignores stale save completion token=%u session=%ld activeToken=%u "
        "activeScene=%d activeSession=%ld\n",
        static_cast<unsigned>(token), static_cast<long>(session), op_.token, op_.scene,
        static_cast<long>(op_.session));
    return;
  }
  const std::int32_t current = manager_->link().GetHandshakeState().session;
  if (current == static_cast<std::int32_t>(session)) {
    Tell(GetHWND(), kSaveTitle, "${save_scene_ok}");
  } else {
    LogPrint("SceneWnd ignores save completion from old HID session=%ld current=%ld\n",
             static_cast<long>(session), static_cast<long>(current));
  }
}

// Only tells the user. The row still shows the name that was not saved until OnCloseLoading
// redraws it.
void CSceneWnd::OnSceneNotSaved(WPARAM token, LPARAM session) {
  if (!manager_ || !op_.AcceptsSaveReply(token, session) || !manager_->link().IsDeviceOpen() ||
      manager_->link().GetHandshakeState().session != static_cast<std::int32_t>(session)) {
    LogPrint("SceneWnd ignores stale save failure token=%u session=%ld\n",
             static_cast<unsigned>(token), static_cast<long>(session));
    return;
  }
  LogPrint("SceneWnd save of scene %d failed\n", op_.scene);
  // A failure, titled by its subject: the warning icon and a plain OK.
  model::CurrentMsgBoxService().ShowFailure(
      GetHWND(), kSaveTitle, ui::FillNumbersAndNames(LanguageText("save_scene_not_saved"), {op_.scene}, {}));
}

// Shared by loading and deleting. `kind` must match the running operation and also picks the box's
// title. The name of a scene that was not deleted is put back by OnCloseLoading, not here.
void CSceneWnd::OnSceneFailed(int kind, std::string_view text_key, WPARAM token, LPARAM session) {
  if (!manager_ || !op_.AcceptsReply(kind, token, session) || !manager_->link().IsDeviceOpen() ||
      manager_->link().GetHandshakeState().session != static_cast<std::int32_t>(session)) {
    LogPrint("SceneWnd ignores stale scene failure token=%u session=%ld\n",
             static_cast<unsigned>(token), static_cast<long>(session));
    return;
  }
  LogPrint("SceneWnd %s of scene %d failed\n", kind == SceneOperation::kLoad ? "load" : "delete",
           op_.scene);
  // As a failed save is told: the warning icon, titled as the act.
  model::CurrentMsgBoxService().ShowFailure(GetHWND(), kActTitles[kind],
                                            ui::FillNumbersAndNames(LanguageText(text_key), {op_.scene}, {}));
}

// Moves the pending name into the manager once the worker reports it. The guard stays in scope to
// the end of the method, so it covers the writes as well as the checks. name_updated tells
// OnCloseLoading that the row needs no redraw if the operation still fails.
void CSceneWnd::OnNameUpdated(WPARAM token, LPARAM session) {
  device::WorkerEpochGuard guard(op_.epoch);
  if (!guard || !manager_ || !op_.AcceptsSaveReply(token, session) ||
      !manager_->link().IsDeviceOpen() ||
      manager_->link().GetHandshakeState().session != static_cast<std::int32_t>(session) ||
      op_.scene < 1 || op_.scene > kSceneSlots) {
    return;
  }
  manager_->SetSceneName(op_.scene - 1, op_.pending_name);
  op_.name_updated = true;
  RefreshSlotNames();
}

LRESULT CSceneWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // Assumed handled; only the default branch takes it back, so a new case needs no line for it.
  bHandled = true;
  switch (uMsg) {
    case control::WM_SHOW_LOADING:
      OnShowLoading(wParam);
      return 0;
    case control::WM_CLOSE_LOADING:
      OnCloseLoading(wParam, lParam);
      return 0;
    case control::WM_SCENE_SAVED:
      OnSceneSaved(wParam, lParam);
      return 0;
    case control::WM_SCENE_NAME_UPDATED:
      OnNameUpdated(wParam, lParam);
      return 0;
    case control::WM_SCENE_NOT_SAVED:
      OnSceneNotSaved(wParam, lParam);
      return 0;
    case control::WM_SCENE_NOT_LOADED:
      OnSceneFailed(SceneOperation::kLoad, "load_scene_not_loaded", wParam, lParam);
      return 0;
    case control::WM_SCENE_NOT_DELETED:
      OnSceneFailed(SceneOperation::kDelete, "delete_scene_not_deleted", wParam, lParam);
      return 0;
    // The id counts from 1: a 3 marks the row with index 2. An id below 1 is stored as well, but
    // leaves the mark and the selection alone.
    case device::WM_CUR_SCENE_ID:
      if (manager_) manager_->mSceneId = static_cast<int>(lParam);
      LogPrint("FLASH_SCENE_ID/mSceneId %d\n", static_cast<int>(lParam));
      if (lParam >= 1) ShowCurrentScene(static_cast<int>(lParam) - 1);
      return 0;
    // This acknowledgement is read as a scene number, with no token to match it to an operation,
    // so it is only logged. WM_SCENE_SAVED reports the save instead.
    case device::WM_SAVE_SENCE:
      LogPrint("SceneWnd ignores uncorrelated legacy save ACK scene=%u\n",
               static_cast<unsigned>(wParam));
      return 0;
    case device::WM_DELETE_SCENE_ACK:
      return 0;
    default:
      bHandled = false;
      return 0;
  }
}

// ---- opening ---------------------------------------------------------------------------

UINT ShowSceneWindow(HWND parent, control::EqualizerManager& manager, int mode) {
  static constexpr const char* kConfirms[] = {"${load}", "${save}", "${delete}"};
  // Checked first because the mode indexes kActTitles and kConfirms below.
  if (mode < ui::kSceneLoad || mode > ui::kSceneDelete) return 0;
  CSceneWnd wnd;
  wnd.SetMode(mode);
  wnd.SetManager(&manager);
  // Opening and running are separate steps: the controls must exist before the texts, names and
  // current scene are set, and all of that has to be done before ShowModal.
  if (!wnd.Open(parent)) return 0;
  if (manager.mSceneId > 0) wnd.ShowCurrentScene(manager.mSceneId - 1);
  device::DeviceProtocol& link = manager.link();
  // Registered before GetSceneId, so the answer has a window to go to. The scene id known so far
  // is already shown, and the answer corrects it if the unit has another.
  link.SetSceneWindow(wnd.GetHWND());
  if (link.IsDeviceOpen()) link.GetSceneId();
  wnd.SetMessageTitle(kActTitles[mode]);
  wnd.SetButtonTexts(kConfirms[mode], "${exit}");
  wnd.RefreshSlotNames();
  // Kept from before the modal run, for the comparison after it: the link is cleared only if it
  // still points at this window, not at one registered since.
  const HWND hwnd = wnd.GetHWND();
  const UINT result = wnd.ShowModal();
  // Replies still on their way go nowhere once the window is gone.
  if (link.scene_window() == hwnd) link.SetSceneWindow({});
  return result;
}

UINT OpenSceneWindow(const ui::LaunchContext& ctx) {
  if (!ctx.manager) return 0;
  return ShowSceneWindow(ctx.parent, *ctx.manager, ctx.mode);
}

}  // namespace velmox::dialogs
