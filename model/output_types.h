// Output types (which speaker of the car a channel drives): their menu keys
// and labels, speaker groups, left/right pairs, and the link walks.
#pragma once

#include <cstdint>
#include <functional>

namespace velmox::model {

class Profile;

// OutputType codes.
enum OutputType : std::int32_t {
  kOutEmpty = 0,
  kOutFrontLeftTweeter = 1,
  kOutFrontLeftMidrange = 2,
  kOutFrontLeftWoofer = 3,
  kOutFrontLeftMidTweeter = 4,
  kOutFrontLeftMidWoofer = 5,
  kOutFrontLeftFull = 6,
  kOutFrontRightTweeter = 7,
  kOutFrontRightMidrange = 8,
  kOutFrontRightWoofer = 9,
  kOutFrontRightMidTweeter = 10,
  kOutFrontRightMidWoofer = 11,
  kOutFrontRightFull = 12,
  kOutRearLeftTweeter = 13,
  kOutRearLeftWoofer = 14,
  kOutRearLeftFull = 15,
  kOutRearRightTweeter = 16,
  kOutRearRightWoofer = 17,
  kOutRearRightFull = 18,
  kOutCenterTweeter = 19,
  kOutCenterWoofer = 20,
  kOutCenterFull = 21,
  kOutSubwooferLeft = 22,
  kOutSubwooferRight = 23,
  kOutSubwooferMono = 24,
  kOutRearLeftMidrange = 25,
  kOutRearRightMidrange = 26,
  kOutFrontCenterFull = 27,
  kOutRearCenterFull = 28,
  kOutFrontLeftHeight = 29,
  kOutFrontRightHeight = 30,
  kOutRearLeftHeight = 31,
  kOutRearRightHeight = 32,
};
inline constexpr int kOutputTypeCount = 33;

// Builds the code-to-menu-key map; called once at start-up. The look-ups
// below work without it too.
void InitOutputTypeNames();

// Menu key of a type ("output_menu_..."), or null outside 0..32.
const char* GetOutputTypeNameKey(int type);
// The type whose menu key equals `key`, else -1.
int FindOutputTypeByName(const char* key);
// Label key of the first label-table row whose menu key equals `key` (the
// empty text for heading rows), else null.
const char* FindOutputLongLabel(const char* key);
// FindOutputLongLabel of the type's menu key, or null.
const char* GetOutputTypeLabel(int type);
// Speaker group 0..7 under the current model (0 outside 1..32).
int GetOutputTypeGroup(int type);
// Frequency-band bits (4 high, 2 mid, 1 low); 0 outside 0..32.
int GetOutputTypeBandBits(int type);
// True when `type` is among the first `count` entries of `list`.
bool IsTypeInList(int type, const int* list, int count);

// Calls `callback` with every other channel below mOUT_LINK_NUMBER in the
// channel's link group and link stage, ascending; nothing unless the model
// has link selection buttons, the group is above 0 and the channel itself is
// below mOUT_LINK_NUMBER.
void ForEachLinkedChannel(const Profile& profile, int channel,
                          const std::function<void(int)>& callback);
// The same without the link-stage test.
void ForEachLinkGroupChannel(const Profile& profile, int channel,
                             const std::function<void(int)>& callback);
// Fills linkOutputs: each typed channel's first other channel (ascending)
// holding its counterpart type in the same link stage, else -1.
void ComputeLinkPartners(Profile& profile);

}  // namespace velmox::model
