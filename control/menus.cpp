// The model, option, scene and source popup menus of the main page (which
// entries they show, enable and mark) and the hex debug entry into the
// receive dispatcher.
#include <string>
#include <vector>

#include "control/equalizer_manager.h"
#include "model/conversions.h"
#include "model/model_config.h"
#include "platform/format.h"
#include "platform/text.h"

namespace velmox::control {

namespace {

// Builds the popup menus as MenuRequest values and hands them to view_->ShowMenu, and turns typed
// hex text into a packet for the receive dispatcher. MakeMenu fills the part the menus share, and
// Entry names a single row. Visibility, enabling and marks are worked out afresh at each opening
// from the model configuration, the link state and profile_, so nothing has to be refreshed in
// between. The hex entry shares no state with the menus beyond link_.
MenuRequest MakeMenu(MenuKind kind, const char* file, bool left) {
  MenuRequest menu;
  menu.kind = kind;
  menu.skin_file = file;
  menu.alignment = left ? 6 : 12;
  menu.anchor_left = left;
  menu.check_menu_state = kind != MenuKind::kModel;
  return menu;
}

MenuEntry Entry(const char* name) {
  MenuEntry entry;
  entry.name = name;
  return entry;
}

}  // namespace

void EqualizerManager::ShowModelMenu(std::string_view anchor) {
  ShowModelMenu(anchor, model::IsMultiModelEnabled());
}

// Nothing is shown when the multi-model flag is off or the anchor is not in the view. The overload
// without the flag takes it from the model settings.
void EqualizerManager::ShowModelMenu(std::string_view anchor, bool multi_model) {
  if (!multi_model || !view_ || !view_->HasControl(anchor)) return;
  MenuRequest menu = MakeMenu(MenuKind::kModel, "xml/option_menu.xml", false);
  // The entries are generated here, one for each row of the model table.
  menu.replace_entries = true;
  const auto table = model::ModelTable();
  const int current = model::GetCurrentModelIndex();
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const model::ModelConfig& m = table[static_cast<std::size_t>(i)];
    MenuEntry entry;
    entry.name = platform::Format("model_item_%d", i);
    // The table index travels as text in user_data; it is the same index that is compared with the
    // current model to set the mark.
    entry.user_data = platform::Format("%d", i);
    entry.text = platform::Format("%s  ", std::u16string_view(m.mShowName));
    entry.selected = i == current;
    entry.icon = i == current ? "right.png" : "";
    entry.hover_picture = view_->ModelPicture(m.mSwModelID).value_or(std::string());
    menu.entries.push_back(std::move(entry));
  }
  view_->ShowMenu(anchor, menu);
}

void EqualizerManager::ShowOptionMenu(std::string_view anchor) {
  if (!view_) return;
  MenuRequest menu = MakeMenu(MenuKind::kOption, "xml/option_menu.xml", false);
  MenuEntry reset = Entry("option_item_reset_default");
  // Resetting to defaults needs an open device, so the entry stays visible but disabled without
  // one.
  reset.enabled = link_->IsDeviceOpen();
  menu.entries.push_back(reset);
  view_->ShowMenu(anchor, menu);
}

void EqualizerManager::ShowSceneMenu(std::string_view anchor) {
  if (!view_) return;
  MenuRequest menu = MakeMenu(MenuKind::kScene, "xml/scene_menu.xml", false);
  const bool open = link_->IsDeviceOpen();
  for (const char* name :
       {"scene_item_load_scene", "scene_item_saveas_scene", "scene_item_delete_scene"}) {
    MenuEntry entry = Entry(name);
    entry.enabled = open;
    menu.entries.push_back(entry);
  }
  view_->ShowMenu(anchor, menu);
}

void EqualizerManager::ShowSourceMenu(std::string_view anchor) {
  if (!view_) return;
  const model::ModelConfig& m = model::CurrentModel();
  MenuRequest menu = MakeMenu(MenuKind::kSource, "xml/source_menu.xml", true);
  struct Row {
    const char* name;
    int source;
    std::int32_t count;
  };
  // The source number is what profile_.source is compared with; the count comes from the current
  // model and decides whether the row is shown.
  const Row rows[] = {
      {"source_item_opt", 0, m.mOPT_INPUT_CHANNEL_NUMBER},
      {"source_item_coax", 1, m.mCOAX_INPUT_CHANNEL_NUMBER},
      {"source_item_bt", 2, m.mBT_INPUT_CHANNEL_NUMBER},
      {"source_item_aux", 3, m.mAUX_INPUT_CHANNEL_NUMBER},
      {"source_item_low", 4, m.mLOW_INPUT_CHANNEL_NUMBER},
      {"source_item_hi", 5, m.mHI_INPUT_CHANNEL_NUMBER},
      {"source_item_dmp", 6, m.mDMP_INPUT_CHANNEL_NUMBER},
      {"source_item_udp", 7, m.mUDP_INPUT_CHANNEL_NUMBER},
      {"source_item_scp", 8, m.mSCP_INPUT_CHANNEL_NUMBER},
      {"source_item_a2b", 9, m.mA2B_INPUT_CHANNEL_NUMBER},
  };
  // Read once before the loop, so the rows for sources 7 and 8 are judged by the same value even
  // if it changes meanwhile.
  const int mode = mUsbUdpOrScp.load();
  for (const Row& row : rows) {
    MenuEntry entry = Entry(row.name);
    // This source needs a count of at least 1, while the others accept any count but 0: a count of
    // -1 hides this row and would show theirs.
    if (row.source == 9) {
      entry.visible = row.count >= 1;
    } else if (row.source == 7 || row.source == 8) {
      // With the USB device option, mode 0 shows source 7 and mode 1 shows source 8, so the two
      // never appear together. Without the option the count alone decides.
      entry.visible =
          row.count != 0 && (!m.mSUPPORT_USB_DEVICE_OPTION || mode == (row.source == 7 ? 0 : 1));
    } else {
      entry.visible = row.count != 0;
    }
    // A hidden row loses its mark, except for sources 7 and 8: with source 7 active and mode 1,
    // its row is hidden yet still marked.
    const bool marked =
        row.source == profile_.source && (entry.visible || row.source == 7 || row.source == 8);
    entry.selected = marked;
    entry.icon = marked ? "right.png" : "";
    menu.entries.push_back(std::move(entry));
  }
  view_->ShowMenu(anchor, menu);
}

void EqualizerManager::SendHexDebugCommand(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  std::vector<std::uint8_t> bytes;
  // Digits are taken in pairs once the spaces are gone, so "A5 5" gives one byte and the odd last
  // digit is dropped.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const char pair[3] = {digits[i], digits[i + 1], 0};
    bytes.push_back(model::ParseHexByte(pair));
  }
  // Four leading bytes are required: the first two are not looked at, the third is the length and
  // the fourth is passed beside it. In "01 02 03 04 05 06 07" the length is 3 and the body is 05
  // 06 07. With exactly four bytes the body is empty.
  if (bytes.size() < 4) return;
  const std::uint8_t length = bytes[2];
  // The dispatcher refuses a body shorter than the length byte announces.
  link_->DispatchPacket(length, bytes[3], std::span<const std::uint8_t>(bytes).subspan(4));
}

}  // namespace velmox::control
