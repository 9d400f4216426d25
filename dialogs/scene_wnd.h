// The scene slot window: loads, saves or deletes one of the ten scenes the
// unit stores. It lists the slots with their names, marks the unit's current
// scene and runs the chosen action on a scene worker of the controller while
// the busy prompt shows. It works only against the unit, never with files.
//
// SceneOperation and the free functions hold the window's decisions (names,
// duplicates, the operation record and which replies it accepts), free of
// any control, so they are checked without a display.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/equalizer_manager.h"
#include "kit/list.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"
#include "ui/loading_wnd.h"

namespace velmox::dialogs {

using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

inline constexpr int kSceneSlots = control::kSceneCount;
// How a slot row shows its two states, so they differ at a glance: the row
// the user picked takes the list's selection fill (its number turns to the
// text colour); the unit's current scene is outlined in the accent, its
// number bold in the accent and its "current" tag shown. A row can be both.
inline constexpr std::uint32_t kSceneNumberColor = 0xFF8E979F;        // caption text
inline constexpr std::uint32_t kScenePickedNumberColor = 0xFFE6E9ED;  // text
inline constexpr std::uint32_t kSceneCurrentColor = 0xFF38B2A3;       // accent
// The line above the list: the mode's instruction in caption grey; the next
// step when nothing is stored, in the text colour.
inline constexpr std::uint32_t kSceneHintColor = 0xFF8E979F;      // caption text
inline constexpr std::uint32_t kSceneHintNoneColor = 0xFFE6E9ED;  // text

// The next operation token: process-wide, never 0.
std::uint32_t NextSceneToken();

// The name bytes a save sends: the name as UTF-8, cut at a character
// boundary so a terminating zero fits, zero-filled to 16 bytes.
std::array<std::uint8_t, 16> SceneNameBytes(std::u16string_view name);

// The first other slot (1..10) whose name equals `name` exactly (letter case
// counts); 0 when none. An empty name is never a duplicate.
int DuplicateSceneSlot(const std::array<std::u16string, kSceneSlots>& names, int slot,
                       std::u16string_view name);

// The action in flight.
struct SceneOperation {
  enum Kind : int { kLoad = 0, kSave = 1, kDelete = 2, kNone = 255 };
  std::uint32_t token = 0;
  int kind = kNone;
  int scene = 0;
  std::int32_t session = 0;
  std::uint32_t epoch = 0;
  std::u16string pending_name;
  bool name_updated = false;

  bool Idle() const { return token == 0; }
  void Reset() { *this = SceneOperation{}; }
  // A reply of the active operation: a token that is not 0 and equals ours.
  bool IsActive(WPARAM reply_token) const {
    return reply_token != 0 && static_cast<std::uint32_t>(reply_token) == token;
  }
  // A reply of an operation of `expected` kind for this operation and the
  // recorded HID session.
  bool AcceptsReply(int expected, WPARAM reply_token, LPARAM reply_session) const {
    return IsActive(reply_token) && kind == expected &&
           static_cast<std::int32_t>(reply_session) == session;
  }
  bool AcceptsSaveReply(WPARAM reply_token, LPARAM reply_session) const {
    return AcceptsReply(kSave, reply_token, reply_session);
  }
};

class CSceneWnd : public ui::DialogBase {
 public:
  CSceneWnd() : DialogBase(ui::WindowClass("CSceneWnd")) {}

  // Before Open.
  void SetManager(control::EqualizerManager* manager) { manager_ = manager; }
  void SetMode(int mode) { mode_ = mode; }
  int mode() const { return mode_; }
  const SceneOperation& operation() const { return op_; }
  bool is_loading_shown() const { return loading_ != nullptr; }

  void SetMessageTitle(std::string_view key) { SetTextOf("MessageTitle", key); }
  void SetMessageText(std::string_view text) { SetTextOf("MessageText", text); }
  void SetButtonTexts(std::string_view confirm, std::string_view cancel);
  // Every slot's "value" shows the controller's name of that slot, or
  // "Empty" where the program knows the slot holds no scene; the hint above
  // the list and the confirm button follow.
  void RefreshSlotNames();
  // Marks slot `index` (0-based) as the unit's current scene; an index
  // outside 0..9 clears every mark.
  void UpdateCurrentScene(int index);
  // Highlights the unit's current scene and selects its row while the
  // selection still follows the current scene (nothing chosen, or the row
  // that was current), so Load and Delete act on it without a pick.
  void ShowCurrentScene(int index);
  // The index of the marked slot, -1 when none.
  int HighlightedSlot() const { return current_slot_; }
  // The text slot `index` shows.
  std::string SlotText(int index) const;

  // The actions on slot n (1..10); anything else returns 0 at once.
  int LoadSence(int n);
  int SaveSence(int n);
  int DeleteSence(int n);

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void Notify(kit::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  kit::CControlUI* SlotItem(int index) const;
  // Gives every row the look of its state (picked, current, both, neither).
  void StyleSlotRows();
  void RunSelected(bool from_activate);
  void OnShowLoading(WPARAM token);
  void OnCloseLoading(WPARAM token, LPARAM epoch);
  void OnSceneSaved(WPARAM token, LPARAM session);
  void OnNameUpdated(WPARAM token, LPARAM session);
  // The unit refused the save or never finished it: the user is told.
  void OnSceneNotSaved(WPARAM token, LPARAM session);
  // The same for a load or a delete (`kind`), with `text_key` the failure's
  // language text.
  void OnSceneFailed(int kind, std::string_view text_key, WPARAM token, LPARAM session);
  // Slot `index` (0-based) is known to hold no scene.
  bool IsKnownEmpty(int index) const;
  // Every slot is known to hold no scene.
  bool NothingStored() const;
  // The line above the list: what to do in this mode, or, with nothing to
  // load or delete, how to make a scene first.
  void ShowHint();
  // Load and Delete act only on a slot that may hold a scene.
  void EnableConfirm();
  void Begin(int kind, int scene);

  control::EqualizerManager* manager_ = nullptr;
  int mode_ = ui::kSceneLoad;
  kit::CListUI* list_ = nullptr;
  kit::CControlUI* header_ = nullptr;
  ui::CLoadingWnd* loading_ = nullptr;
  int current_slot_ = -1;
  SceneOperation op_;
};

// Opens the window in `mode` over `parent`: marks the current scene, asks
// the unit for its current scene and runs the modal loop. The modal result
// (0 when closed).
UINT ShowSceneWindow(HWND parent, control::EqualizerManager& manager, int mode);
UINT OpenSceneWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::dialogs
