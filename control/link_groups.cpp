// Link groups, the L/R output link and the output lock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"
#include "model/output_types.h"

namespace velmox::control {

namespace {
// The subject of the lock button's questions.
constexpr std::string_view kOutputLockTitle = "${output_lock_title}";
}  // namespace

// Ties output channels together in two ways: numbered link groups, and an L/R link of channel
// pairs that goes along with the output lock. Joining a group copies settings from its members,
// while the L/R link copies one channel of a pair onto the other; both store the result in the
// Profile first and then send it, as the send methods read stored values. UpdateResetLinkButton
// keeps the L/R link button disabled while a group exists. SetOutputLink either toggles the link
// itself or leaves the choice of pairs to SetSelectedOutputLink.
void EqualizerManager::SetChLinkGroup(int channel, int group) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  if (channel < 0 || channel >= OutputCount()) return;
  // Group 0 means unlinked and 1 to 6 are the groups; clamping also keeps the index into
  // kGroupColors in range.
  group = std::clamp(group, 0, 6);
  const std::string button = Name("ch_synchronize_%d", channel);
  if (c) {
    if (m.mHAS_LINK_GROUP) c->SetBkColor(button, kGroupColors[group]);
    c->SetSelected(button, group != 0);
  }
  device::DeviceLog("channel %d synchronize seleted %d\n", channel, group);
  // Stored before the code below looks up the current channel's group, which may be this very
  // channel.
  profile_.linkGroup[channel] = group;
  const int links = std::min(m.mOUT_LINK_NUMBER, model::kMaxEqChannels);
  if (group == 0) {
    if (c) c->SetSelected(Name("ch_enable_%d", channel), false);
  } else {
    if (c) c->SetSelected(Name("ch_enable_%d", channel), true);
    if (channel < links) {
      for (int i = 0; i < links; ++i) {
        // The loop does not stop at the first match: with several other members each is copied in
        // turn, and the highest-numbered one has the last word.
        if (i == channel || profile_.linkGroup[i] != group) continue;
        if (!m.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK) {
          profile_.CopyOutConfig(i, channel, !m.mHAS_DELAY_LINK_BUTTON);
          // Sent as they are: a band switched off stays off.
          const int count = std::min(profile_.GetEqSize(i), model::kMaxEqBands);
          for (int b = 0; b < count; ++b) SendStoredEqBand(channel, b);
        }
        SendCrossover(channel, 1, profile_.outChannels[channel].crossover, true);
        SendCrossover(channel, 2, profile_.outChannels[channel].crossover, true);
      }
    }
    const int cur = profile_.currOutChannel;
    // Falls back to 0, no group, when the current channel has no link entry, which turns off the
    // group steps below.
    const int h = cur >= 0 && cur < model::kMaxEqChannels ? profile_.linkGroup[cur] : 0;
    // The current channel's bypass is the one its whole group takes over. The current channel
    // matches the loop as well and is simply sent its own value again.
    if (m.mHAS_LINK_SEL_CH_BUTTON && !m.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK && h > 0 &&
        cur < links) {
      for (int i = 0; i < links; ++i) {
        if (profile_.linkGroup[i] != h) continue;
        profile_.outChannels[i].bypass = profile_.outChannels[cur].bypass;
        SendEqBypass(i, profile_.outChannels[i].bypass, true);
      }
    }
    if (!m.mLINK_CH_VOL_WITH_DELTA && c) {
      int last = channel;
      for (int i = 0; i < OutputCount(); ++i)
        if (i != channel && h > 0 && profile_.linkGroup[i] == h) last = i;
      // Rounded rather than truncated, because a float product can land just beside the whole
      // number: -12.5 dB gives -125 tenths.
      const int tenths = static_cast<int>(std::lround(profile_.outChannels[last].gain * 10.0f));
      SetSliderValue(GetChVolumeSlider(channel), static_cast<float>(tenths));
      SetChVolumeEditText(channel, tenths);
    }
    // Every channel's stored volume goes out again. The stored gain is sent,
    // never the text of a volume edit, which shows whole dB only and would
    // round a -12.5 dB channel to -12 dB.
    for (int i = 0; i < OutputCount(); ++i) SendChTrim(i, true);
  }
  UpdateResetLinkButton();
  SetCurChannelChange(channel);
}

// The unit learns of settings copied into a channel only when they are sent:
// the bands as they are, both filters, the EQ bypass and the delay.
void EqualizerManager::SendCopiedOutConfig(int channel) {
  // The count comes from the target channel, so the settings must have been copied into it before
  // this runs.
  const int count = std::min(profile_.GetEqSize(channel), model::kMaxEqBands);
  for (int b = 0; b < count; ++b) SendStoredEqBand(channel, b);
  const model::ChannelSettings& s = profile_.outChannels[channel];
  SendCrossover(channel, 1, s.crossover, true);
  SendCrossover(channel, 2, s.crossover, true);
  SendEqBypass(channel, s.bypass, true);
  SendChDelay(channel, s.delay, true);
}

void EqualizerManager::SetLinkGroup(int channel, int group) {
  SetChLinkGroup(channel, group);
  // Flipping the lowest bit finds the other half of a bridged pair: 4 gives 5 and 5 gives 4. The
  // group is read back from the Profile so that the partner gets the clamped value.
  if (IsPairBridged(channel)) SetChLinkGroup(channel ^ 1, profile_.linkGroup[channel]);
}

void EqualizerManager::ResetAllLinks() {
  for (int i = 0; i < OutputCount(); ++i) {
    SetChLinkGroup(i, 0);
    profile_.delayLinkGroup[i] = 0;
    if (edit_.controls) edit_.controls->SetSelected(Name("delay_link_%d", i), false);
  }
  // Needed once more after the loop: the update inside SetChLinkGroup ran before that channel's
  // delay link was cleared, so a delay link on the last channel would have left the button
  // disabled.
  UpdateResetLinkButton();
}

void EqualizerManager::UpdateResetLinkButton() {
  if (!edit_.controls) return;
  bool any = false;
  for (int i = 0; i < OutputCount(); ++i)
    any = any || profile_.linkGroup[i] > 0 || profile_.delayLinkGroup[i] > 0;
  // Despite the method's name this governs the L/R link button: a single link or delay link group
  // on any output is enough to disable it.
  edit_.controls->SetEnabled("btn_link_output", !any);
}

void EqualizerManager::SetLinkGroupButtonsEnabled(bool enabled) {
  EditControls* c = edit_.controls;
  if (!c || !model::CurrentModel().mHAS_LINK_SEL_CH_BUTTON) return;
  for (int i = 0; i < OutputCount(); ++i) {
    c->SetEnabled(Name("ch_synchronize_%d", i), enabled);
    c->SetEnabled(Name("delay_link_%d", i), enabled);
  }
}

void EqualizerManager::SetOutpuLock() {
  device::DeviceLog("on EqualizerManager::SetOutpuLock\n");
  EditControls* c = edit_.controls;
  if (!c) return;
  if (profile_.lockMode == 1) {
    if (c->Confirm(kOutputLockTitle, "${unlock_output_tips}", "${unlock}")) {
      profile_.lockMode = 0;
      SetLinkGroupButtonsEnabled(true);
    }
  } else if (c->Confirm(kOutputLockTitle, "${lock_output_tips}", "${lock}")) {
    profile_.lockMode = 1;
  } else {
    SetLinkGroupButtonsEnabled(true);
  }
  // Button states are set again from the stored mode whatever was answered, so a declined question
  // puts the lock button back to how it was.
  c->SetSelected("btn_lock_output", profile_.lockMode == 1);
  for (int i = 0; i < OutputCount(); ++i)
    c->SetEnabled(Name("ch_output_btn_%d", i), profile_.lockMode == 0);
  if (profile_.lockMode == 0) {
    // The L/R link does not outlive the lock: unlocking also drops the link, and -1 marks a
    // channel without a partner.
    if (profile_.linkMode == 1) {
      profile_.linkMode = 0;
      std::fill(std::begin(profile_.linkOutputs), std::end(profile_.linkOutputs), -1);
      c->SetSelected("btn_link_output", false);
      if (edit_.device) edit_.device->CH_Link_Ctrl(0, false, {});
    }
    c->Activate(Name("ch_enable_%d", profile_.currOutChannel));
  }
  if (edit_.device) edit_.device->CH_Lock_Ctrl(0, profile_.lockMode == 1);
}

void EqualizerManager::SetOutputLink() {
  device::DeviceLog("on EqualizerManager::SetOutputLink\n");
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  if (!c || !edit_.device) return;
  // Without a linkable pair the request is refused: the button and the stored mode go back to off,
  // the unit is told so, and the user sees why.
  if (!profile_.HasPairOnSameBank()) {
    c->SetSelected("btn_link_output", false);
    profile_.linkMode = 0;
    edit_.device->CH_Link_Ctrl(0, false, {});
    c->Tell("${link_sel_title}", "${not_linkable_tips}");
    return;
  }
  if (m.mSELECT_LINK_CHANNEL) {
    SetSelectedOutputLink();
    return;
  }
  std::vector<std::uint8_t> pairs;
  // A click while linked undoes the link and the lock together without asking. Settings copied
  // when linking stay in the channels, and pairs remains empty for the final command.
  if (profile_.linkMode == 1) {
    SetLinkGroupButtonsEnabled(true);
    profile_.linkMode = 0;
    c->SetSelected("btn_link_output", false);
    std::fill(std::begin(profile_.linkOutputs), std::end(profile_.linkOutputs), -1);
    profile_.lockMode = 0;
    c->SetSelected("btn_lock_output", false);
    edit_.device->CH_Lock_Ctrl(0, false);
    for (int i = 0; i < OutputCount(); ++i) c->SetEnabled(Name("ch_output_btn_%d", i), true);
    c->Activate(Name("ch_enable_%d", profile_.currOutChannel));
  } else {
    const int choice = c->Choose("${link_tips}");
    // A choice of 0 leaves before anything is stored or sent, so just the clicked button needs to
    // be put back.
    if (choice == 0) {
      c->SetSelected("btn_link_output", false);
      return;
    }
    SetLinkGroupButtonsEnabled(false);
    device::DeviceLog("CMsgCheckBoxWnd %d\n", choice);
    profile_.linkMode = 1;
    c->SetSelected("btn_link_output", true);
    profile_.lockMode = 1;
    c->SetSelected("btn_lock_output", true);
    edit_.device->CH_Lock_Ctrl(0, true);
    for (int i = 0; i < OutputCount(); ++i) c->SetEnabled(Name("ch_output_btn_%d", i), false);
    // The loop below depends on these partners, so they have to be computed first. Channels
    // without one are skipped by the range test.
    model::ComputeLinkPartners(profile_);
    for (int ch = 0; ch < OutputCount(); ++ch) {
      const int p = profile_.linkOutputs[ch];
      if (p < 0 || p >= OutputCount()) continue;
      // The choice sets the direction: 1 copies from the channel with the lower output type, any
      // other value from the higher. Where two channels name each other, the strict comparison
      // lets one of them copy: with types 1 and 2 and choice 1, the channel of type 1 is the
      // source. Equal types copy nothing.
      const bool copy = choice == 1 ? profile_.outputs[ch] < profile_.outputs[p]
                                    : profile_.outputs[ch] > profile_.outputs[p];
      if (!copy) continue;
      profile_.CopyOutConfig(ch, p, true);
      SendCopiedOutConfig(p);
      pairs.push_back(static_cast<std::uint8_t>(ch));
      pairs.push_back(static_cast<std::uint8_t>(p));
      SetChVolumeSlider(ch, false, true, false);
    }
    SetCurChannelChange(profile_.currOutChannel);
  }
  // Solo is applied again with its stored state now that the link has changed.
  if (profile_.soloChannel >= 0 && profile_.soloChannel < OutputCount())
    SetChSolo(profile_.soloChannel, profile_.outChannels[profile_.soloChannel].solo != 0);
  edit_.device->CH_Link_Ctrl(0, profile_.linkMode == 1, pairs);
}

// The L/R link of the pairs the user picks in the link-selection window.
void EqualizerManager::SetSelectedOutputLink() {
  // Neither the controls nor the device are tested here; SetOutputLink has checked both before it
  // calls this.
  EditControls* c = edit_.controls;
  std::vector<LinkPair> chosen;
  if (!c->ShowLinkSelWnd(profile_, chosen)) {
    // Closed or cancelled: the clicked button shows the stored state again.
    c->SetSelected("btn_link_output", profile_.linkMode == 1);
    return;
  }
  // Only pairs of two distinct channels of this model are linked.
  const int out = std::min(OutputCount(), model::kMaxEqChannels);
  std::erase_if(chosen, [out](const LinkPair& p) {
    return p.first < 0 || p.first >= out || p.second < 0 || p.second >= out || p.first == p.second;
  });
  // An accepted window with no usable pair counts as a request to unlink, so the code below then
  // clears both link and lock.
  const bool link = !chosen.empty();
  std::vector<std::uint8_t> pairs;
  // Without pairs nothing stays linked, so no stale partner can come back
  // when the unit later reports the link on.
  std::fill(std::begin(profile_.linkOutputs), std::end(profile_.linkOutputs), -1);
  if (link) {
    for (const LinkPair& p : chosen) {
      profile_.CopyOutConfig(p.first, p.second, true);
      SendCopiedOutConfig(p.second);
      // Recorded in both directions, so the partner can be looked up from either channel.
      profile_.linkOutputs[p.first] = p.second;
      profile_.linkOutputs[p.second] = p.first;
      // The unit takes each pair as (second, first).
      pairs.push_back(static_cast<std::uint8_t>(p.second));
      pairs.push_back(static_cast<std::uint8_t>(p.first));
    }
  }
  profile_.linkMode = link ? 1 : 0;
  c->SetSelected("btn_link_output", link);
  profile_.lockMode = link ? 1 : 0;
  c->SetSelected("btn_lock_output", link);
  // While linked the output buttons are disabled, as they are under the lock, so a pair's output
  // types cannot be changed from there.
  for (int i = 0; i < OutputCount(); ++i) c->SetEnabled(Name("ch_output_btn_%d", i), !link);
  if (link) {
    edit_.device->CH_Link_Ctrl(0, true, pairs);
    edit_.device->CH_Lock_Ctrl(0, true);
  } else {
    edit_.device->CH_Lock_Ctrl(0, false);
    edit_.device->CH_Link_Ctrl(0, false, {});
  }
  c->Activate(Name("ch_enable_%d", profile_.currOutChannel));
}

}  // namespace velmox::control
