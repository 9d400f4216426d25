// Output type table, menu keys and labels, groups, pairs, selectability and
// the link walks over a Profile.
#include "model/output_types.h"

#include <algorithm>
#include <cstring>

#include "model/model_config.h"
#include "model/profile.h"

namespace velmox::model {
namespace {

// The rule is read only by GetOutputTypeGroup. Names, pairs and band bits of the optional types
// are answered whatever the current model allows.
enum GroupRule { kAlways, kVorna, kSky };

// One row per output type. The row's position in kOutputTypes is the type number that
// Profile::outputs stores and that `pair` refers to, so inserting or reordering rows would change
// the meaning of stored types.
struct OutputTypeRow {
  const char* menuKey;
  int group;
  GroupRule rule;  // when the group applies
  // Type number of the left/right counterpart, or -1 if there is none. The link is kept in both
  // directions: row 1 names 7 and row 7 names 1.
  int pair;
  // Frequency ranges the type occupies: 4 high, 2 mid, 1 low, so mid-high is 6 and full range is
  // 7. The subwoofer rows use the bits only to steer conflicts: left (4) and right (2) can
  // coexist, while type 24 (7) collides with both.
  int bandBits;
};

constexpr OutputTypeRow kOutputTypes[kOutputTypeCount] = {
    {"output_item_empty", 0, kAlways, -1, 0},
    {"output_menu_front_left_high_freq", 1, kAlways, 7, 4},
    {"output_menu_front_left_mid_freq", 2, kAlways, 8, 2},
    {"output_menu_front_left_low_freq", 2, kAlways, 9, 1},
    {"output_menu_front_left_mid_high_freq", 2, kAlways, 10, 6},
    {"output_menu_front_left_mid_low_freq", 2, kAlways, 11, 3},
    {"output_menu_front_left_all_freq", 2, kAlways, 12, 7},
    {"output_menu_front_right_high_freq", 3, kAlways, 1, 4},
    {"output_menu_front_right_mid_freq", 4, kAlways, 2, 2},
    {"output_menu_front_right_low_freq", 4, kAlways, 3, 1},
    {"output_menu_front_right_mid_high_freq", 4, kAlways, 4, 6},
    {"output_menu_front_right_mid_low_freq", 4, kAlways, 5, 3},
    {"output_menu_front_right_all_freq", 4, kAlways, 6, 7},
    {"output_menu_rear_left_high_freq", 1, kAlways, 16, 4},
    {"output_menu_rear_left_low_freq", 2, kAlways, 17, 1},
    {"output_menu_rear_left_all_freq", 2, kAlways, 18, 7},
    {"output_menu_rear_right_high_freq", 3, kAlways, 13, 4},
    {"output_menu_rear_right_low_freq", 4, kAlways, 14, 1},
    {"output_menu_rear_right_all_freq", 4, kAlways, 15, 7},
    {"output_menu_center_high_freq", 5, kAlways, -1, 4},
    {"output_menu_center_low_freq", 6, kAlways, -1, 1},
    {"output_menu_center_all_freq", 6, kAlways, -1, 7},
    {"output_menu_subwoof_left", 7, kAlways, 23, 4},
    {"output_menu_subwoof_right", 7, kAlways, 22, 2},
    {"output_menu_subwoof_low", 7, kAlways, -1, 7},
    {"output_menu_rear_left_mid_freq", 2, kVorna, 26, 2},
    {"output_menu_rear_right_mid_freq", 4, kVorna, 25, 2},
    {"output_menu_front_center_all_freq", 6, kVorna, -1, 7},
    {"output_menu_rear_center_all_freq", 6, kVorna, -1, 7},
    {"output_menu_front_left_sky_freq", 2, kSky, -1, 7},
    {"output_menu_front_right_sky_freq", 4, kSky, -1, 7},
    {"output_menu_rear_left_sky_freq", 2, kSky, -1, 7},
    {"output_menu_rear_right_sky_freq", 4, kSky, -1, 7},
};

// Joined to kOutputTypes by the text of menuKey, so a key must be spelled identically in both
// tables or GetOutputTypeLabel finds no label.
struct LabelRow {
  const char* menuKey;
  const char* labelKey;
};

// The label table in output menu order; heading rows have an empty label.
constexpr LabelRow kLabels[] = {
    {"output_menu_front", ""},
    {"output_menu_front_left", ""},
    {"output_menu_front_left_high_freq", "${front_left_tweeter}"},
    {"output_menu_front_left_mid_freq", "${front_left_midrange}"},
    {"output_menu_front_left_low_freq", "${front_left_woofer}"},
    {"output_menu_front_left_mid_high_freq", "${front_left_mid_twee}"},
    {"output_menu_front_left_mid_low_freq", "${front_left_mid_woof}"},
    {"output_menu_front_left_all_freq", "${front_left_full}"},
    {"output_menu_front_right", ""},
    {"output_menu_front_right_high_freq", "${front_right_tweeter}"},
    {"output_menu_front_right_mid_freq", "${front_right_midrange}"},
    {"output_menu_front_right_low_freq", "${front_right_woofer}"},
    {"output_menu_front_right_mid_high_freq", "${front_right_mid_twee}"},
    {"output_menu_front_right_mid_low_freq", "${front_right_mid_woof}"},
    {"output_menu_front_right_all_freq", "${front_right_full}"},
    {"output_menu_front_center", ""},
    {"output_menu_front_center_all_freq", "${front_center_all}"},
    {"output_menu_rear", ""},
    {"output_menu_rear_left", ""},
    {"output_menu_rear_left_high_freq", "${rear_left_tweeter}"},
    {"output_menu_rear_left_mid_freq", "${rear_left_mid}"},
    {"output_menu_rear_left_low_freq", "${rear_left_woofer}"},
    {"output_menu_rear_left_all_freq", "${rear_left_full}"},
    {"output_menu_rear_right", ""},
    {"output_menu_rear_right_high_freq", "${rear_right_tweeter}"},
    {"output_menu_rear_right_mid_freq", "${rear_right_mid}"},
    {"output_menu_rear_right_low_freq", "${rear_right_woofer}"},
    {"output_menu_rear_right_all_freq", "${rear_right_full}"},
    {"output_menu_rear_center", ""},
    {"output_menu_rear_center_all_freq", "${rear_center_all}"},
    {"output_menu_center", ""},
    {"output_menu_center_high_freq", "${center_tweeter}"},
    {"output_menu_center_low_freq", "${center_woofer}"},
    {"output_menu_center_all_freq", "${center_full}"},
    {"output_menu_subwoof", ""},
    {"output_menu_subwoof_left", "${left_subwoofer_freq}"},
    {"output_menu_subwoof_right", "${right_subwoofer_freq}"},
    {"output_menu_subwoof_low", "${subwoofer_freq}"},
    {"output_menu_front_left_sky_freq", "${front_left_sky}"},
    {"output_menu_front_right_sky_freq", "${front_right_sky}"},
    {"output_menu_rear_left_sky_freq", "${rear_left_sky}"},
    {"output_menu_rear_right_sky_freq", "${rear_right_sky}"},
    {"output_item_empty", "${empty}"},
    {"", ""},
};
// 33 output types, 10 heading rows and the closing row; adding or removing a label means changing
// this number too.
static_assert(std::size(kLabels) == 44);

bool ValidType(int type) {
  return type >= 0 && type < kOutputTypeCount;
}

// Clamped so that a channel count from the model record cannot drive the loops over
// Profile::outputs past kMaxOutChannels.
int OutCount() {
  return std::clamp(CurrentModel().mOUT_CHANNEL_NUMBER, 0, kMaxOutChannels);
}

}  // namespace

// The map is the constant table above; nothing is left to build at start-up.
void InitOutputTypeNames() {}

const char* GetOutputTypeNameKey(int type) {
  return ValidType(type) ? kOutputTypes[type].menuKey : nullptr;
}

// Returns -1 for a null or unknown key. 0 is a valid result, the empty type, so callers must test
// for a negative value.
int FindOutputTypeByName(const char* key) {
  if (key == nullptr) return -1;
  for (int t = 0; t < kOutputTypeCount; ++t) {
    if (std::strcmp(kOutputTypes[t].menuKey, key) == 0) return t;
  }
  return -1;
}

// Returns the `${...}` text as stored, without resolving it. A null result means the key is not in
// the table, whereas a heading is found and gives its empty label.
const char* FindOutputLongLabel(const char* key) {
  if (key == nullptr) return nullptr;
  for (const auto& row : kLabels) {
    if (std::strcmp(row.menuKey, key) == 0) return row.labelKey;
  }
  return nullptr;
}

// Goes from number to menu key to label: type 3 gives "output_menu_front_left_low_freq", then
// "${front_left_woofer}". An out-of-range type gives nullptr.
const char* GetOutputTypeLabel(int type) {
  const char* key = GetOutputTypeNameKey(type);
  return key ? FindOutputLongLabel(key) : nullptr;
}

// Returns 0 for the empty type, for numbers outside 1 to 32 and for optional types that the
// current model switches off. Type 25, for example, is in group 2 only while
// mUSE_VORNA_OUTPUT_TYPE is set.
int GetOutputTypeGroup(int type) {
  if (type < 1 || type > 32) return 0;
  const OutputTypeRow& row = kOutputTypes[type];
  const ModelConfig& m = CurrentModel();
  if (row.rule == kVorna && !m.mUSE_VORNA_OUTPUT_TYPE) return 0;
  if (row.rule == kSky && !m.mUSE_SKY_OUTPUT_TYPE) return 0;
  return row.group;
}

int GetOutputTypeBandBits(int type) {
  return ValidType(type) ? kOutputTypes[type].bandBits : 0;
}

// A null list contains nothing, which also covers the default-constructed span in
// IsOutputTypeSelectable. A negative count is treated as 0 so that the end pointer never falls
// before the start.
bool IsTypeInList(int type, const int* list, int count) {
  if (list == nullptr) return false;
  return std::find(list, list + std::max(count, 0), type) != list + std::max(count, 0);
}

int Profile::GetPairedOutputType(int type) {
  return type >= 1 && type <= 32 ? kOutputTypes[type].pair : -1;
}

bool Profile::IsOutputTypeUsed(int type) const {
  const int out = OutCount();
  return std::find(outputs, outputs + out, type) != outputs + out;
}

// True if a channel and the first other channel holding its counterpart type lie in the same bank,
// channels 0 to 5 or 6 and up. With type 1 on channel 0, type 7 on channel 5 matches but on
// channel 6 does not. Empty channels have no pair and are skipped.
bool Profile::HasPairOnSameBank() const {
  const int out = OutCount();
  auto bank = [](int ch) { return ch < 6 ? 0 : 1; };
  for (int c = 0; c < out; ++c) {
    const int pair = GetPairedOutputType(outputs[c]);
    if (pair < 0) continue;
    for (int d = 0; d < out; ++d) {
      if (d == c || outputs[d] != pair) continue;
      if (bank(d) == bank(c)) return true;
      break;  // only the first channel with the counterpart counts
    }
  }
  return false;
}

// Two channels share a stage when both are below the model's boundary or both are not. With a
// boundary of 8, channels 7 and 8 differ; with 0, all valid channels share one stage.
bool Profile::IsSameLinkStage(int a, int b) const {
  const int stage1 = CurrentModel().mOUT_LINK_STAGE1_NUM;
  return (a < stage1) == (b < stage1);
}

// A type is refused when another channel at the same speaker position already covers one of its
// frequency ranges. If channel 0 holds type 4 (bits 6), type 2 (bits 2) is refused on channel 1,
// but type 3 (bits 1) is allowed.
bool Profile::IsOutputTypeSelectable(int type, int channel) const {
  const ModelConfig& m = CurrentModel();
  if (m.mNO_LIMIT_OUTPUT_TYPE_SELECTABLE) return true;
  const bool vorna = m.mUSE_VORNA_OUTPUT_TYPE;
  const bool sky = m.mUSE_SKY_OUTPUT_TYPE;
  // These two types are in none of the position lists below, so they neither meet a conflict nor
  // cause one for other types.
  if (vorna && (type == 27 || type == 28)) return true;

  static constexpr int kFrontLeft[] = {1, 2, 3, 4, 5, 6, 29};
  static constexpr int kFrontRight[] = {7, 8, 9, 10, 11, 12, 30};
  static constexpr int kRearLeft[] = {13, 14, 15, 25, 31};
  static constexpr int kRearRight[] = {16, 17, 18, 26, 32};
  static constexpr int kCenter[] = {19, 20, 21};
  static constexpr int kSubwoofer[] = {22, 23, 24};
  std::span<const int> list;
  // The range tests depend on their order, each relying on the earlier branches having taken the
  // lower numbers. Type 0 also lands here, harmlessly: its band bits are 0, so it overlaps nothing
  // and stays selectable.
  if (type < 7 || (sky && type == 29)) {
    list = kFrontLeft;
  } else if (type < 13 || (sky && type == 30)) {
    list = kFrontRight;
  } else if (type < 16 || (vorna && type == 25) || (sky && type == 31)) {
    list = kRearLeft;
  } else if (type < 19 || (vorna && type == 26) || (sky && type == 32)) {
    list = kRearRight;
  } else if (type < 22) {
    list = kCenter;
  } else if (type < 25) {
    list = kSubwoofer;
  }

  const int bits = GetOutputTypeBandBits(type);
  const int out = OutCount();
  for (int ch = 0; ch < out; ++ch) {
    // The channel's own current type must not block it, or it could not keep that type or swap it
    // for an overlapping one.
    if (ch == channel) continue;
    const int held = outputs[ch];
    if (IsTypeInList(held, list.data(), static_cast<int>(list.size())) &&
        (GetOutputTypeBandBits(held) & bits) != 0) {
      return false;
    }
  }
  return true;
}

namespace {

// Calls back in ascending order for the other channels with the same positive linkGroup number;
// the starting channel is never reported. Group numbers are read during the walk, so a callback
// that edits linkGroup affects which later channels are visited.
void WalkLinkGroup(const Profile& profile, int channel, bool sameStage,
                   const std::function<void(int)>& callback) {
  const ModelConfig& m = CurrentModel();
  if (!m.mHAS_LINK_SEL_CH_BUTTON) return;
  // Channels at or above this limit neither start a walk nor get visited, even if they carry a
  // group number.
  const int limit = std::clamp(m.mOUT_LINK_NUMBER, 0, kMaxEqChannels);
  if (channel < 0 || channel >= limit) return;
  const int group = profile.linkGroup[channel];
  if (group <= 0) return;
  for (int i = 0; i < limit; ++i) {
    if (i == channel || profile.linkGroup[i] != group) continue;
    if (sameStage && !profile.IsSameLinkStage(i, channel)) continue;
    callback(i);
  }
}

}  // namespace

// Stays within the channel's link stage; use ForEachLinkGroupChannel to reach group members in
// both stages.
void ForEachLinkedChannel(const Profile& profile, int channel,
                          const std::function<void(int)>& callback) {
  WalkLinkGroup(profile, channel, true, callback);
}

void ForEachLinkGroupChannel(const Profile& profile, int channel,
                             const std::function<void(int)>& callback) {
  WalkLinkGroup(profile, channel, false, callback);
}

// Derives linkOutputs from the current output types and the model's stage boundary, so it has to
// run again after either changes. Partners need not be mutual: with types 1, 1, 7 on channels 0 to
// 2 in one stage, channels 0 and 1 both get 2, while channel 2 gets 0.
void ComputeLinkPartners(Profile& profile) {
  const int out = std::min(OutCount(), kMaxEqChannels);
  for (int ch = 0; ch < out; ++ch) {
    // Reset first so that a channel that is now empty or has lost its counterpart does not keep an
    // earlier partner.
    profile.linkOutputs[ch] = -1;
    if (profile.outputs[ch] == 0) continue;
    const int pair = Profile::GetPairedOutputType(profile.outputs[ch]);
    for (int d = 0; d < out; ++d) {
      if (d != ch && profile.outputs[d] == pair && profile.IsSameLinkStage(d, ch)) {
        profile.linkOutputs[ch] = d;
        break;
      }
    }
  }
}

}  // namespace velmox::model
