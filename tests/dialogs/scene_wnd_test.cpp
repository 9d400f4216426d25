// The scene slot window against the emulated amplifier: opened from the
// main window's scene menu, saving, loading and deleting stored scenes as an
// installer does, checked on the frames the unit received.
#include "dialogs/scene_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "device/command_codes.h"
#include "dialogs/register_dialogs.h"
#include "ui/language_text.h"
#include "emulator/virtual_amplifier.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "platform/clock.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/ui/main_wnd_fixture.h"

namespace velmox::dialogs {
namespace {

using emulator::Frame;
using kit::testing::Contrast;
using testing::ModalDriver;
using ui::CMainWnd;

// How one slot row was drawn: the fill under its number, the outline drawn
// on the row, the number's colour and weight, and every text drawn in it.
struct RowLook {
  kit::ARGB fill = 0;
  kit::ARGB outline = 0;
  kit::ARGB number_color = 0;
  bool number_bold = false;
  std::set<std::string> texts;
  // Each text drawn in the row with the fill it was drawn on.
  std::vector<std::pair<kit::ARGB, kit::ARGB>> text_on_fill;
  bool operator==(const RowLook& o) const {
    return fill == o.fill && outline == o.outline && number_color == o.number_color &&
           number_bold == o.number_bold && texts == o.texts;
  }
};

RowLook LookOfRow(const kit::RecordingCanvas& canvas, const kit::Rect& row,
                  const std::string& number) {
  RowLook look;
  auto inside = [&row](const kit::Rect& r) {
    const int x = (r.left + r.right) / 2;
    const int y = (r.top + r.bottom) / 2;
    return x >= row.left && x < row.right && y >= row.top && y < row.bottom;
  };
  // The fill a text lands on is the last fill drawn under its centre.
  auto fill_under = [&canvas](std::size_t upto, const kit::Rect& r) {
    const int x = (r.left + r.right) / 2;
    const int y = (r.top + r.bottom) / 2;
    kit::ARGB fill = 0;
    for (std::size_t i = 0; i < upto; ++i) {
      const kit::DrawCall& c = canvas.calls()[i];
      if (c.op == kit::DrawOp::kFillRect && x >= c.rect.left && x < c.rect.right &&
          y >= c.rect.top && y < c.rect.bottom)
        fill = c.color;
    }
    return fill;
  };
  for (std::size_t i = 0; i < canvas.calls().size(); ++i) {
    const kit::DrawCall& c = canvas.calls()[i];
    if (c.op == kit::DrawOp::kDrawRect && c.rect == row) look.outline = c.color;
    if (c.op != kit::DrawOp::kDrawText || !inside(c.rect)) continue;
    look.texts.insert(c.text);
    look.text_on_fill.emplace_back(c.color, fill_under(i, c.rect));
    if (c.text == number) {
      look.number_color = c.color;
      look.number_bold = c.font.bold;
      look.fill = fill_under(i, c.rect);
    }
  }
  return look;
}

class SceneWindow : public ui::MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    RegisterDialogWindows();
  }
  // The scene frames the unit received (save, name, read, delete).
  std::vector<Frame> SceneFrames() {
    std::vector<Frame> out;
    for (const Frame& f : unit_.Recorder().Received()) {
      if (f.group == device::group::FLASH &&
          (f.command == device::FLASH_SCENE_SAVE || f.command == device::FLASH_SCENE_NAME ||
           f.command == device::FLASH_SCENE_READ || f.command == device::FLASH_SCENE_DELETE))
        out.push_back(f);
    }
    return out;
  }
  // Selects slot `index` and clicks the window's confirm button.
  static void SelectAndConfirm(ModalDriver& driver, int index) {
    driver.ThenSelectAndClick("scenewnd", "listview", index, "confirm_btn");
  }
  // Keeps the fill of the window's confirm button once the window is open.
  static void KeepConfirmFill(ModalDriver& driver, kit::ARGB& fill) {
    driver.Then([&fill] {
      auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
      kit::CControlUI* confirm = w ? w->GetPaintManager().FindControl("confirm_btn") : nullptr;
      if (!confirm) return false;
      fill = confirm->GetBkColor();
      return true;
    });
  }
  // Waits until the window's action finished, then closes it.
  static void FinishAndClose(ModalDriver& driver) {
    driver.Then([] {
      auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
      return w && w->operation().Idle() && !w->is_loading_shown();
    });
    driver.ThenClick("scenewnd", "closebtn");
  }
  // Saves the scene into list row `index` under `name` from the scene menu,
  // as a user does, and waits for the save to end; true when every step ran.
  static bool SaveAs(CMainWnd& wnd, int index, const std::string& name) {
    ModalDriver driver;
    SelectAndConfirm(driver, index);
    driver.ThenName(name);
    FinishAndClose(driver);
    wnd.OnMenuItem("scene_item_saveas_scene", "", 0);
    return driver.Done();
  }
  // The unit holds a scene under each name given (none in a slot named ""),
  // and the program knows it, as after a read of the unit's slots.
  void NameSlots(CMainWnd& wnd, std::initializer_list<std::pair<int, std::u16string>> names) {
    for (const auto& [slot, name] : names) {
      wnd.manager().SetSceneName(slot - 1, name);
      HoldScene(wnd, slot, !name.empty());
    }
  }
  void HoldScene(CMainWnd& wnd, int slot, bool holds) {
    wnd.manager().SetSceneSlotHoldsScene(slot - 1, holds);
    unit_.WithState([slot, holds](emulator::AmplifierState& s) {
      const auto bit = static_cast<std::uint16_t>(1u << (slot - 1));
      s.valid_mask = static_cast<std::uint16_t>(holds ? s.valid_mask | bit : s.valid_mask & ~bit);
    });
  }
  static std::vector<std::uint8_t> NameBytes(std::string_view ascii) {
    std::vector<std::uint8_t> bytes(16, 0);
    std::copy(ascii.begin(), ascii.end(), bytes.begin());
    return bytes;
  }
};

TEST_F(SceneWindow, save_into_an_empty_slot_sends_the_name_and_asks_nothing_first) {
  CMainWnd& wnd = OpenConnected();
  unit_.Recorder().Clear();
  EXPECT_TRUE(SaveAs(wnd, 2, "Night"));

  const std::vector<Frame> frames = SceneFrames();
  ASSERT_FALSE(frames.empty());
  // The save of slot 3 carries the name bytes, zero-filled to 16.
  const auto save = std::find_if(frames.begin(), frames.end(), [](const Frame& f) {
    return f.command == device::FLASH_SCENE_SAVE || f.command == device::FLASH_SCENE_NAME;
  });
  ASSERT_NE(save, frames.end());
  std::vector<std::uint8_t> expected{3};
  const auto name = NameBytes("Night");
  expected.insert(expected.end(), name.begin(), name.end());
  EXPECT_NE(std::search(save->payload.begin(), save->payload.end(), name.begin(), name.end()),
            save->payload.end());
  EXPECT_EQ(wnd.manager().scene_names()[2], u"Night");
  EXPECT_EQ(wnd.manager().mSceneId, 3);
  // No overwrite question; the success box.
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${save_scene_ok}"}));
}

TEST_F(SceneWindow, save_into_a_named_slot_asks_first_and_a_refusal_changes_nothing) {
  CMainWnd& wnd = OpenConnected();
  NameSlots(wnd, {{4, u"Day"}});
  unit_.Recorder().Clear();
  boxes_.answer = 0;  // the overwrite question is refused
  ModalDriver driver;
  SelectAndConfirm(driver, 3);
  driver.ThenClick("scenewnd", "closebtn");
  wnd.OnMenuItem("scene_item_saveas_scene", "", 0);
  EXPECT_TRUE(driver.Done());
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_NE(boxes_.texts[0].find('4'), std::string::npos) << boxes_.texts[0];
  // Overwriting loses the slot's scene: the warning look, the button naming
  // the act.
  EXPECT_EQ(boxes_.warnings, std::vector<std::string>{boxes_.texts[0] + " ${overwrite}"});
  EXPECT_TRUE(SceneFrames().empty());
  EXPECT_EQ(wnd.manager().scene_names()[3], u"Day");
}

TEST_F(SceneWindow, duplicate_names_are_refused_case_variants_and_empty_names_accepted) {
  CMainWnd& wnd = OpenConnected();
  const struct {
    std::string typed;
    bool sent;
  } cases[] = {{"Day", false}, {"DAY", true}, {"", true}};
  for (const auto& c : cases) {
    NameSlots(wnd, {{1, u"Day"}, {5, u""}});
    unit_.Recorder().Clear();
    boxes_.texts.clear();
    EXPECT_TRUE(SaveAs(wnd, 4, c.typed)) << c.typed;
    EXPECT_EQ(!SceneFrames().empty(), c.sent) << c.typed;
    if (!c.sent) {
      ASSERT_EQ(boxes_.texts.size(), 1u);
      EXPECT_NE(boxes_.texts[0].find("Day"), std::string::npos) << boxes_.texts[0];
      EXPECT_EQ(wnd.manager().scene_names()[4], u"");
    }
  }
}

// Each box is titled by what the window does: a save's questions and news
// (the overwrite, the name prompt, a name in use, the save done) by the
// save, the question before a load by the load.
TEST_F(SceneWindow, its_boxes_are_titled_by_the_save_or_the_load) {
  CMainWnd& wnd = OpenConnected();
  NameSlots(wnd, {{1, u"Day"}, {4, u"Club"}});
  std::string prompt_title;
  {
    // Over the scene in slot 4, under the name slot 1 holds: refused.
    ModalDriver driver;
    SelectAndConfirm(driver, 3);
    driver.Then([&prompt_title] {
      auto* prompt = ModalDriver::Window("namemsgwnd");
      if (!prompt) return false;
      prompt_title = prompt->GetPaintManager().FindControl("MessageTitle")->GetText();
      return true;
    });
    driver.ThenName("Day");
    FinishAndClose(driver);
    wnd.OnMenuItem("scene_item_saveas_scene", "", 0);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_TRUE(SaveAs(wnd, 4, "Night"));
  {
    ModalDriver driver;
    SelectAndConfirm(driver, 3);
    FinishAndClose(driver);
    wnd.OnMenuItem("scene_item_load_scene", "", 0);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_EQ(boxes_.texts.size(), 4u) << "overwrite, name in use, saved, load";
  EXPECT_EQ(boxes_.titles, (std::vector<std::string>{"${save_as_scene}", "${save_as_scene}",
                                                     "${save_as_scene}", "${load_scene_title}"}));
  EXPECT_EQ(prompt_title, "${save_as_scene}");
}

TEST_F(SceneWindow, load_and_delete_send_their_exact_frames) {
  CMainWnd& wnd = OpenConnected();
  NameSlots(wnd, {{2, u"Club"}, {6, u"Quiet"}});
  unit_.Recorder().Clear();
  kit::ARGB load_fill = 0;
  kit::ARGB delete_fill = 0;
  {
    ModalDriver driver;
    KeepConfirmFill(driver, load_fill);
    SelectAndConfirm(driver, 1);
    FinishAndClose(driver);
    wnd.OnMenuItem("scene_item_load_scene", "", 0);
    EXPECT_TRUE(driver.Done());
  }
  {
    ModalDriver driver;
    KeepConfirmFill(driver, delete_fill);
    SelectAndConfirm(driver, 5);
    FinishAndClose(driver);
    wnd.OnMenuItem("scene_item_delete_scene", "", 0);
    EXPECT_TRUE(driver.Done());
  }
  const std::vector<Frame> frames = SceneFrames();
  const Frame read{device::group::FLASH, device::FLASH_SCENE_READ, device::OP_SET, {2, 0}};
  const Frame del{device::group::FLASH, device::FLASH_SCENE_DELETE, device::OP_SET, {6}};
  EXPECT_NE(std::find(frames.begin(), frames.end(), read), frames.end());
  EXPECT_NE(std::find(frames.begin(), frames.end(), del), frames.end());
  // Loading asked first (with the slot's name) in the warning look, its
  // button naming the act: the current settings are replaced. Deleting
  // asked nothing.
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_NE(boxes_.texts[0].find("Club"), std::string::npos);
  EXPECT_EQ(boxes_.warnings, std::vector<std::string>{boxes_.texts[0] + " ${load}"});
  EXPECT_EQ(wnd.manager().scene_names()[5], u"");
  // Loading is the accent's primary action; deleting cannot be undone and
  // shows in the warning colour.
  EXPECT_EQ(load_fill, 0xFF38B2A3u);
  EXPECT_EQ(delete_fill, 0xFFE5534Bu);
}

// With no row chosen, Load and Delete act on the current scene: the one the
// program knew at opening, or the one the unit reports while the window
// opens; a row the user chose stays chosen.
TEST_F(SceneWindow, load_and_delete_act_on_the_current_scene_without_a_pick) {
  const struct {
    const char* menu_item;
    int known;   // the program's current scene at opening (0: none)
    int unit;    // the unit's current scene (0: none)
    int picked;  // the row the user chose (-1: none)
    Frame expected;
  } cases[] = {
      {"scene_item_load_scene",
       4,
       4,
       -1,
       {device::group::FLASH, device::FLASH_SCENE_READ, device::OP_SET, {4, 0}}},
      {"scene_item_load_scene",
       0,
       6,
       -1,
       {device::group::FLASH, device::FLASH_SCENE_READ, device::OP_SET, {6, 0}}},
      {"scene_item_load_scene",
       2,
       6,
       8,
       {device::group::FLASH, device::FLASH_SCENE_READ, device::OP_SET, {9, 0}}},
      {"scene_item_delete_scene",
       3,
       3,
       -1,
       {device::group::FLASH, device::FLASH_SCENE_DELETE, device::OP_SET, {3}}},
  };
  CMainWnd& wnd = OpenConnected();
  for (int slot = 1; slot <= kSceneSlots; ++slot) HoldScene(wnd, slot, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.menu_item) + " " + std::to_string(c.known));
    wnd.manager().mSceneId = c.known;
    unit_.WithState(
        [&](emulator::AmplifierState& s) { s.current_scene = static_cast<std::uint8_t>(c.unit); });
    unit_.Recorder().Clear();
    ModalDriver driver;
    const int picked = c.picked;
    // The unit's answer to the window's question has arrived.
    driver.Then([&wnd, &c] { return wnd.manager().mSceneId == c.unit; });
    driver.Then([picked] {
      auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
      if (!w) return false;
      if (picked >= 0)
        w->GetPaintManager().FindControlAs<kit::CListUI>("listview")->SelectItem(picked);
      return ModalDriver::ClickIn("scenewnd", "confirm_btn");
    });
    FinishAndClose(driver);
    wnd.OnMenuItem(c.menu_item, "", 0);
    EXPECT_TRUE(driver.Done());
    const std::vector<Frame> frames = SceneFrames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), c.expected), frames.end());
  }
}

// A delete the unit never completes (it drops off the bus as the request
// arrives) shows the slot's name again, so the next save into that slot
// still asks before it overwrites.
TEST_F(SceneWindow, failed_delete_puts_the_name_back) {
  CMainWnd& wnd = OpenConnected();
  NameSlots(wnd, {{7, u"Keep"}});
  emulator::FaultRule vanish;
  vanish.match = {device::group::FLASH, device::FLASH_SCENE_DELETE, -1};
  vanish.vanish = true;
  unit_.AddFault(vanish);
  ModalDriver driver;
  SelectAndConfirm(driver, 6);
  FinishAndClose(driver);
  wnd.OnMenuItem("scene_item_delete_scene", "", 0);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(wnd.manager().scene_names()[6], u"Keep");
}

// A load or delete the unit refuses is told in the failure look, as a failed
// save is: the load of a slot the unit emptied since the program read its
// slots (the unit refuses an empty slot), and a delete it refuses.
TEST_F(SceneWindow, a_refused_load_or_delete_is_told_as_a_failure) {
  const struct {
    const char* menu_item;
    int slot;
    const char* text_key;
    std::optional<std::uint8_t> delete_status;  // the unit's answer to a delete
    const char* title;  // the window's and its other boxes'
  } cases[] = {
      {"scene_item_load_scene", 5, "load_scene_not_loaded", std::nullopt, "${load_scene_title}"},
      {"scene_item_delete_scene", 8, "delete_scene_not_deleted", std::uint8_t{0x01},
       "${delete_scene_title}"},
  };
  CMainWnd& wnd = OpenConnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu_item);
    NameSlots(wnd, {{c.slot, u"Club"}});
    // Emptied behind the program's back: its list still shows "Club".
    unit_.WithState([&c](emulator::AmplifierState& s) {
      s.valid_mask = static_cast<std::uint16_t>(s.valid_mask & ~(1u << (c.slot - 1)));
    });
    unit_.ClearFaults();
    if (c.delete_status) {
      emulator::FaultRule refuse;
      refuse.match = {device::group::FLASH, device::FLASH_SCENE_DELETE, -1};
      refuse.ack_status = *c.delete_status;
      unit_.AddFault(refuse);
    }
    boxes_.texts.clear();
    boxes_.warnings.clear();
    boxes_.failures.clear();
    unit_.Recorder().Clear();
    ModalDriver driver;
    SelectAndConfirm(driver, c.slot - 1);
    FinishAndClose(driver);
    wnd.OnMenuItem(c.menu_item, "", 0);
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(SceneFrames().empty()) << "the unit was asked";
    const std::string told =
        ui::FillNumbersAndNames(kit::CResourceManager::GetInstance().GetText(c.text_key), {c.slot}, {});
    EXPECT_NE(told.find(std::to_string(c.slot)), std::string::npos) << told;
    EXPECT_EQ(boxes_.failures, std::vector<std::string>{c.title + (" " + told)})
        << "a failure, titled as the act's other boxes are";
    EXPECT_EQ(wnd.manager().scene_names()[static_cast<std::size_t>(c.slot - 1)], u"Club");
  }
  unit_.ClearFaults();
}

// Where the unit said a slot holds no scene, the list says "Empty" and Load
// and Delete stay off on it (a click on them sends nothing); Save stays on.
// With nothing stored, the window says how to make a scene first.
TEST_F(SceneWindow, known_empty_slots_say_so_and_have_nothing_to_load) {
  CMainWnd& wnd = OpenConnected();
  // The emulated unit stores nothing: its report at the connect said so.
  for (int slot = 1; slot <= kSceneSlots; ++slot)
    ASSERT_EQ(wnd.manager().SceneSlotHoldsScene(slot - 1), std::optional<bool>(false));
  struct Seen {
    std::string title;  // as the window's frame shows it
    std::string slot_text;
    std::string hint;
    bool confirm_enabled = true;
  };
  // Opens the window, picks row `pick` and, with `confirm`, clicks its
  // confirm button.
  const auto open = [&](const char* menu_item, int pick, bool confirm, Seen& seen) {
    unit_.Recorder().Clear();
    ModalDriver driver;
    if (confirm) {
      driver.ThenSelectAndClick("scenewnd", "listview", pick, "confirm_btn");
    } else {
      driver.Then([pick] {
        auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
        auto* list = w ? w->GetPaintManager().FindControlAs<kit::CListUI>("listview") : nullptr;
        return list && list->SelectItem(pick);
      });
    }
    driver.Then([&seen, pick] {
      auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
      if (!w) return false;
      kit::CPaintManagerUI& pm = w->GetPaintManager();
      seen.title = w->GetNativeWindow() ? w->GetNativeWindow()->GetTitle() : "";
      seen.slot_text = w->SlotText(pick);
      seen.hint = pm.FindControl("scene_hint")->GetText();
      seen.confirm_enabled = pm.FindControl("confirm_btn")->IsEnabled();
      return true;
    });
    driver.ThenClick("scenewnd", "closebtn");
    wnd.OnMenuItem(menu_item, "", 0);
    EXPECT_TRUE(driver.Done());
    Settle(wnd);
  };
  Seen load, del, save_as, load_held;
  open("scene_item_load_scene", 3, true, load);
  // The window's own title, not the menu's item with its "…".
  EXPECT_EQ(load.title, "Load scene from amplifier");
  EXPECT_EQ(load.slot_text, "${scene_empty}");
  EXPECT_EQ(load.hint, "${scene_hint_none}");
  EXPECT_FALSE(load.confirm_enabled);
  open("scene_item_delete_scene", 3, true, del);
  EXPECT_EQ(del.title, "Delete scene in amplifier");
  EXPECT_EQ(del.hint, "${scene_hint_none}");
  EXPECT_FALSE(del.confirm_enabled);
  EXPECT_TRUE(SceneFrames().empty()) << "nothing loaded or deleted";
  EXPECT_TRUE(boxes_.texts.empty()) << "not even asked";

  // One slot holds a scene: it loads; the empty ones still say so.
  NameSlots(wnd, {{2, u"Day"}});
  open("scene_item_load_scene", 1, false, load_held);
  EXPECT_EQ(load_held.slot_text, "Day");
  EXPECT_EQ(load_held.hint, "${scene_hint_load}");
  EXPECT_TRUE(load_held.confirm_enabled);
  EXPECT_TRUE(boxes_.failures.empty());

  open("scene_item_saveas_scene", 3, false, save_as);
  EXPECT_EQ(save_as.slot_text, "${scene_empty}");
  EXPECT_EQ(save_as.hint, "${scene_hint_save}");
  EXPECT_TRUE(save_as.confirm_enabled);
}

// The unit's current scene and the row the user picks look different at a
// glance, the current mark stays visible under the selection, and every
// text in a row reads on the fill it is drawn on.
TEST_F(SceneWindow, current_and_picked_scenes_look_different_and_read) {
  CMainWnd& wnd = OpenConnected();
  wnd.manager().mSceneId = 0;
  unit_.WithState([](emulator::AmplifierState& s) { s.current_scene = 3; });
  std::optional<RowLook> current_picked;  // before the click: the selection follows it
  std::optional<RowLook> current, picked, plain;
  auto paint_rows = [](int row) {
    auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
    auto* list = w->GetPaintManager().FindControlAs<kit::CListUI>("listview");
    w->GetPaintManager().UpdateLayout();
    kit::RecordingCanvas canvas;
    list->DoPaint(canvas, list->GetPos());
    return LookOfRow(canvas, list->GetElementAt(row)->GetPos(), std::to_string(row + 1));
  };
  ModalDriver driver;
  driver.Then([&wnd] { return wnd.manager().mSceneId == 3; });
  driver.Then([&] {
    current_picked = paint_rows(2);
    return true;
  });
  driver.ThenClick("scenewnd", "listitem_6");
  driver.Then([&] {
    current = paint_rows(2);
    picked = paint_rows(6);
    plain = paint_rows(0);
    return true;
  });
  driver.ThenClick("scenewnd", "closebtn");
  wnd.OnMenuItem("scene_item_load_scene", "", 0);
  ASSERT_TRUE(driver.Done());
  ASSERT_TRUE(current_picked && current && picked && plain);

  // Three different looks; the picked row is filled, the current one is
  // outlined whether it is picked or not.
  EXPECT_FALSE(*current == *picked);
  EXPECT_FALSE(*current == *plain);
  EXPECT_FALSE(*picked == *plain);
  EXPECT_NE(picked->fill, plain->fill);
  EXPECT_NE(current->outline, 0u);
  EXPECT_EQ(current_picked->outline, current->outline);
  EXPECT_EQ(picked->outline, 0u);
  EXPECT_EQ(plain->outline, 0u);
  // The current row says so in words, picked or not; no other row does.
  EXPECT_EQ(current->texts, current_picked->texts);
  EXPECT_GT(current->texts.size(), picked->texts.size());
  const struct {
    const char* state;
    const RowLook& look;
  } rows[] = {{"current and picked", *current_picked},
              {"current", *current},
              {"picked", *picked},
              {"plain", *plain}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.state);
    EXPECT_GE(Contrast(r.look.number_color, r.look.fill), 4.5);
    for (const auto& [text, fill] : r.look.text_on_fill) EXPECT_GE(Contrast(text, fill), 4.5);
  }
}

// The scene window on a manual clock, so a unit busy for seconds costs no
// real time.
class SceneWindowOnTheClock : public SceneWindow {
 protected:
  void SetUp() override {
    SceneWindow::SetUp();
    on_device_log_ = [this](std::string_view line) {
      std::lock_guard lock(times_mutex_);
      if (line.starts_with("SaveSceneAndWaitForAck scene(")) save_sent_ = clock_.Now();
      if (line.starts_with("SaveSenceThread end!")) save_ended_ = clock_.Now();
      if (line.starts_with("ReadHIDDataForCommand unit busy")) busy_lines_.emplace_back(line);
    };
  }
  // The log's lines about a busy unit since the last call.
  std::vector<std::string> TakeBusyLines() {
    std::lock_guard lock(times_mutex_);
    return std::exchange(busy_lines_, {});
  }
  // How long the last save waited for its answer: from its log line before
  // it was written to the end of its worker, on the clock.
  std::optional<platform::Millis> SaveWaited() {
    std::lock_guard lock(times_mutex_);
    if (!save_sent_ || !save_ended_) return std::nullopt;
    return std::chrono::duration_cast<platform::Millis>(*save_ended_ - *save_sent_);
  }

  platform::ManualClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};

 private:
  std::mutex times_mutex_;
  std::optional<platform::TimePoint> save_sent_, save_ended_;
  std::vector<std::string> busy_lines_;
};

// `busy` "not ready" acknowledgements, then the "ready".
std::vector<std::uint8_t> BusyThenReady(std::size_t busy) {
  std::vector<std::uint8_t> statuses(busy, 0x60);
  statuses.push_back(0x0A);
  return statuses;
}

// A save the unit answers "not ready" (0x60) finds it busy writing its
// flash: the save waits on for the matching "ready", up to 20 s, and the log
// says when the waiting starts and ends, however often the unit says it is
// busy. Any other status is a refusal and ends the save at once. The user
// sees the success box for a save the unit finished, and is told that the
// scene was not saved when the unit refused or never finished.
TEST_F(SceneWindowOnTheClock, a_busy_unit_is_waited_for_and_a_refusal_ends_the_save_at_once) {
  using platform::Millis;
  struct Case {
    const char* what;
    Millis busy;                          // how long the unit writes its flash
    std::optional<std::uint8_t> refusal;  // the status it answers instead
    std::vector<std::uint8_t> answered;   // the statuses of its save acknowledgements
    bool saved;
    Millis waited_from, waited_below;  // how long the save waited for its answer
    const char* wait_ended;            // the log's last line of the busy wait (nullptr: none)
  };
  const Case cases[] = {
      {"ready at once", Millis(0), std::nullopt, {0x0A}, true, Millis(0), Millis(1000), nullptr},
      {"busy for 15 s", Millis(15000), std::nullopt, BusyThenReady(150), true, Millis(15000),
       Millis(16000), "answered after"},
      {"refused", Millis(0), std::uint8_t{0x01}, {0x01}, false, Millis(0), Millis(1000), nullptr},
      {"another status",
       Millis(0),
       std::uint8_t{0x61},
       {0x61},
       false,
       Millis(0),
       Millis(1000),
       nullptr},
      // Last: its late "ready" stays queued behind the save that gave up.
      {"busy past the 20 s", Millis(25000), std::nullopt, BusyThenReady(250), false, Millis(20000),
       Millis(21000), "gave up after"},
  };
  CMainWnd& wnd = OpenConnected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameSlots(wnd, {{3, u""}});
    unit_.ClearFaults();
    unit_.WithState([&](emulator::AmplifierState& s) {
      s.config.scene_save_time = c.busy;
      s.config.scene_save_busy_repeat = Millis(100);  // "not ready" ten times a second
    });
    TakeBusyLines();
    if (c.refusal) {
      emulator::FaultRule refuse;
      refuse.match = {device::group::FLASH, device::FLASH_SCENE_SAVE, -1};
      refuse.ack_status = *c.refusal;
      unit_.AddFault(refuse);
    }
    unit_.Recorder().Clear();
    boxes_.texts.clear();
    boxes_.warnings.clear();
    boxes_.failures.clear();
    ASSERT_TRUE(SaveAs(wnd, 2, "Night"));

    // The name, then the save of slot 3 ("save as": not immediately).
    const std::vector<Frame> frames = SceneFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].command, device::FLASH_SCENE_NAME);
    EXPECT_EQ(frames[1], (Frame{device::group::FLASH, device::FLASH_SCENE_SAVE, 0xBB, {3, 0}}));
    std::vector<std::uint8_t> answered;
    for (const Frame& f : unit_.Recorder().Sent())
      if (f.group == device::group::FLASH && f.command == device::FLASH_SCENE_SAVE &&
          f.payload.size() == 2 && f.payload[1] == 3)
        answered.push_back(f.payload[0]);
    EXPECT_EQ(answered, c.answered);

    const std::optional<Millis> waited = SaveWaited();
    ASSERT_TRUE(waited);
    EXPECT_GE(*waited, c.waited_from);
    EXPECT_LT(*waited, c.waited_below);
    if (c.saved) {
      EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${save_scene_ok}"}));
    } else {
      ASSERT_EQ(boxes_.texts.size(), 1u);
      EXPECT_EQ(boxes_.texts[0],
                ui::FillNumbersAndNames(kit::CResourceManager::GetInstance().GetText("save_scene_not_saved"),
                              {3}, {}));
      EXPECT_NE(boxes_.texts[0].find("Scene 3 was not saved"), std::string::npos);
      EXPECT_EQ(boxes_.failures, std::vector<std::string>{"${save_as_scene} " + boxes_.texts[0]})
          << "a failure, titled as the save's other boxes are";
      EXPECT_TRUE(boxes_.warnings.empty()) << "no destructive act to confirm";
    }
    const std::vector<std::string> busy_lines = TakeBusyLines();
    if (c.wait_ended) {
      ASSERT_EQ(busy_lines.size(), 2u) << "one line as the wait starts, one as it ends";
      EXPECT_NE(busy_lines[0].find("subcmd=0x08; waiting on"), std::string::npos) << busy_lines[0];
      EXPECT_NE(busy_lines[1].find(c.wait_ended), std::string::npos) << busy_lines[1];
      // The end's line counts the busy answers the wait took without a line.
      const auto counted = busy_lines[1].find(" ms (");
      ASSERT_NE(counted, std::string::npos) << busy_lines[1];
      EXPECT_GE(std::stoi(busy_lines[1].substr(counted + 5)), 100) << busy_lines[1];
    } else {
      EXPECT_TRUE(busy_lines.empty());
    }
  }
  unit_.ClearFaults();
}

// The window hands the unit's scene replies to nobody once it closed.
TEST_F(SceneWindow, closing_clears_the_scene_reply_receiver) {
  CMainWnd& wnd = OpenConnected();
  ModalDriver driver;
  driver.Then([&] { return wnd.manager().link().scene_window() != platform::HWND{}; });
  driver.ThenClick("scenewnd", "closebtn");
  wnd.OnMenuItem("scene_item_load_scene", "", 0);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(wnd.manager().link().scene_window(), platform::HWND{});
}

}  // namespace
}  // namespace velmox::dialogs
