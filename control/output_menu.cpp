// The output type menu of a channel: the menu tree walked group by group,
// each type entry marked when an output already holds the type and enabled
// when the channel may take it.
#include <string>
#include <vector>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"
#include "model/output_types.h"

namespace velmox::control {

using device::DeviceLog;

// Fills the output type menu for one channel and shows it. ShowFreqSettingMenu opens the menu XML,
// walks from the root through groups and sides, and passes each type entry to
// UpdateOutputMenuItem, which sets its icon, enabling and alignment. Nodes are found by name
// through FindOutputMenuElement; a missing or mistyped node is logged and comes back as null,
// which the other helpers accept, so one gap in the XML does not stop the rest.
MenuNode* EqualizerManager::FindOutputMenuElement(MenuNode* container, const std::string& name) {
  MenuNode* node = container ? container->Find(name) : nullptr;
  if (!node) {
    DeviceLog("output menu node missing: %s\n", name);
    return nullptr;
  }
  if (!node->IsMenuElement()) {
    DeviceLog("output menu node has unexpected type: %s\n", name);
    return nullptr;
  }
  return node;
}

void EqualizerManager::SetMenuElementAlignment(MenuNode* element, int value) {
  if (element) element->SetAlignment(value);
}

void EqualizerManager::UpdateOutputMenuItem(MenuNode* item, const std::string& key, int channel) {
  if (!item) {
    DeviceLog("skip invalid output menu item channel=%d\n", channel);
    return;
  }
  // The node's name doubles as the type's name key, so names in the XML and in the type table have
  // to match.
  const int type = model::FindOutputTypeByName(key.c_str());
  // The mark asks whether any output holds the type, while enabling depends on this channel as
  // well. An entry can therefore be marked and still be refused here.
  item->SetIcon(profile_.IsOutputTypeUsed(type) ? "right.png" : "");
  item->SetEnabled(profile_.IsOutputTypeSelectable(type, channel));
  item->SetIconSize(18, 18);
  // Channels from the middle upwards use the right-half alignment: with 8 outputs these are
  // channels 4 to 7.
  if (channel >= model::CurrentModel().mOUT_CHANNEL_NUMBER / 2)
    SetMenuElementAlignment(item, kRightHalfMenuAlignment);
}

// Needs the menus, the controls and an anchor that exists; otherwise it logs the three and returns
// without opening anything.
void EqualizerManager::ShowFreqSettingMenu(std::string_view anchor, int channel) {
  EditMenus* menus = edit_.menus;
  EditControls* controls = edit_.controls;
  const bool has_anchor = controls && controls->Has(anchor);
  if (!menus || !has_anchor || !controls) {
    DeviceLog("ShowFreqSettingMenu invalid argument menu=%p control=%p manager=%p\n",
              static_cast<void*>(menus), has_anchor ? static_cast<void*>(controls) : nullptr,
              static_cast<void*>(controls));
    return;
  }
  // Opening and showing are separate steps: the tree is adjusted in between, and when the XML
  // cannot be loaded Show is not reached.
  MenuNode* root = menus->Open("xml/output_menu.xml", anchor, kChannelMenuAlignment, channel);
  if (!root) {
    DeviceLog("ShowFreqSettingMenu failed to load output menu XML\n");
    return;
  }
  const model::ModelConfig& m = model::CurrentModel();
  const bool right_half = channel >= m.mOUT_CHANNEL_NUMBER / 2;
  const bool sky = m.mUSE_SKY_OUTPUT_TYPE;
  const bool vorna = m.mUSE_VORNA_OUTPUT_TYPE;
  // A group or sub-group node, aligned for the right half.
  const auto group = [&](MenuNode* parent, const std::string& name) {
    MenuNode* node = FindOutputMenuElement(parent, name);
    if (right_half) SetMenuElementAlignment(node, kRightHalfMenuAlignment);
    return node;
  };
  const auto items = [&](MenuNode* parent, const std::string& prefix,
                         const std::vector<const char*>& suffixes) {
    // Group name and suffix form the full node name: "output_menu_front_left" with "_high_freq"
    // gives "output_menu_front_left_high_freq". The order of the suffixes does not matter, since
    // each node is looked up by name.
    for (const char* suffix : suffixes) {
      const std::string name = prefix + suffix;
      UpdateOutputMenuItem(FindOutputMenuElement(parent, name), name, channel);
    }
  };

  MenuNode* front = group(root, "output_menu_front");
  for (const char* side : {"output_menu_front_left", "output_menu_front_right"}) {
    std::vector<const char*> suffixes = {"_high_freq",     "_mid_freq",     "_low_freq",
                                         "_mid_high_freq", "_mid_low_freq", "_all_freq"};
    // Entries that depend on a model flag are left untouched without it, in the state the XML
    // gives them.
    if (sky) suffixes.push_back("_sky_freq");
    items(group(front, side), side, suffixes);
  }
  if (vorna)
    items(group(front, "output_menu_front_center"), "output_menu_front_center", {"_all_freq"});

  MenuNode* rear = group(root, "output_menu_rear");
  for (const char* side : {"output_menu_rear_left", "output_menu_rear_right"}) {
    std::vector<const char*> suffixes = {"_high_freq"};
    if (vorna) suffixes.push_back("_mid_freq");
    suffixes.push_back("_low_freq");
    suffixes.push_back("_all_freq");
    if (sky) suffixes.push_back("_sky_freq");
    items(group(rear, side), side, suffixes);
  }
  if (vorna)
    items(group(rear, "output_menu_rear_center"), "output_menu_rear_center", {"_all_freq"});

  // The center group always has the high and low entries; the full-range one is handled only with
  // the flag that also governs the front and rear centers.
  std::vector<const char*> center = {"_high_freq", "_low_freq"};
  if (vorna) center.push_back("_all_freq");
  items(group(root, "output_menu_center"), "output_menu_center", center);
  items(group(root, "output_menu_subwoof"), "output_menu_subwoof", {"_left", "_right", "_low"});

  menus->Show();
}

}  // namespace velmox::control
