// The channel-link selection window.
#include "ui/msg_link_sel_wnd.h"

#include <algorithm>
#include <cstdio>

#include "kit/text_util.h"
#include "model/model_config.h"
#include "platform/log.h"

namespace velmox::ui {

namespace {

// Finds the output pairs of a profile that can be linked, shows them as check boxes and returns
// the ticked ones. InitControls derives a partner for each output, builds the left-to-right pair
// list from the partners and ticks the pairs already linked. A direction option rebuilds the list
// from the same partners, and the boxes are then relabelled. Confirm turns the box states back
// into pairs through the caller's result pointer, so box i and entry i of the pair list must
// always mean the same pair.
bool IsOutput(int ch) {
  return ch >= 0 && ch < model::kMaxOutChannels;
}

}  // namespace

void LinkPairList::BuildPartners(const model::Profile& profile) {
  for (int j = 0; j < model::kMaxOutChannels; ++j) {
    int& partner = partners_[static_cast<std::size_t>(j)];
    // Written on every pass because Partner must give -1 for an output without a match; the array
    // itself starts out as zeros, which would name output 0.
    partner = -1;
    const int type = profile.outputs[j];
    if (type == 0) continue;
    const int counterpart = model::Profile::GetPairedOutputType(type);
    if (counterpart < 0) continue;
    for (int k = 0; k < model::kMaxOutChannels; ++k) {
      // The first match wins, so two outputs of the same type in one stage can both name the same
      // partner.
      if (k != j && profile.outputs[k] == counterpart && profile.IsSameLinkStage(j, k)) {
        partner = k;
        break;
      }
    }
  }
}

void LinkPairList::BuildPairs(const model::Profile& profile, bool left_to_right) {
  pairs_.clear();
  for (int j = 0; j < model::kMaxOutChannels && pairs_.size() < kMaxPairs; ++j) {
    const int p = Partner(j);
    if (p < 0) continue;
    // Comparing types keeps one orientation of a mutual pair. With types 1 and 2 as counterparts
    // on outputs 0 and 1, left to right keeps (0, 1) and right to left keeps (1, 0).
    const bool take = left_to_right ? profile.outputs[j] < profile.outputs[p]
                                    : profile.outputs[j] > profile.outputs[p];
    if (take) pairs_.push_back({j, p});
  }
}

std::vector<LinkPair> LinkPairList::LinkedPairs(const model::Profile& profile) {
  std::vector<LinkPair> linked;
  if (profile.linkMode != 1) return linked;
  for (int l = 0; l < model::kMaxEqChannels && linked.size() < kMaxPairs; ++l) {
    const int partner = profile.linkOutputs[l];
    if (!IsOutput(partner)) continue;
    // Ordered like a left-to-right pair, so that ShowBoxes can find it by plain equality in the
    // list InitControls builds.
    if (profile.outputs[l] < profile.outputs[partner]) linked.push_back({l, partner});
  }
  return linked;
}

bool LinkPairList::Shows(int box) const {
  // Half the channel count rounds down: a model with 6 outputs shows at most 3 boxes, even if more
  // pairs were found.
  return box >= 0 && box < kBoxCount && box < model::CurrentModel().mOUT_CHANNEL_NUMBER / 2 &&
         box < static_cast<int>(pairs_.size());
}

std::vector<LinkPair> LinkPairList::Chosen(const std::array<bool, kBoxCount>& checked) const {
  std::vector<LinkPair> chosen;
  for (int i = 0; i < kBoxCount; ++i) {
    // Shows also guards the index into pairs_, so a ticked box beyond the list adds nothing.
    if (checked[static_cast<std::size_t>(i)] && Shows(i))
      chosen.push_back(pairs_[static_cast<std::size_t>(i)]);
  }
  return chosen;
}

std::string LinkPairList::Label(const LinkPair& pair) {
  char text[32];
  std::snprintf(text, sizeof text, "CH%d -> CH%d", pair.first + 1, pair.second + 1);
  return text;
}

const kit::MessageMap* CMsgLinkSelWnd::GetMessageMap() const {
  static const kit::MessageMapEntry kEntries[] = {
      kit::OnNotify<&CMsgLinkSelWnd::OnClick>("click"),
      kit::OnNotify<&CMsgLinkSelWnd::OnSelectChanged>("selectchanged")};
  static const kit::MessageMap kMap{&WindowImplBase::BaseMessageMap(), kEntries};
  return &kMap;
}

void CMsgLinkSelWnd::InitControls() {
  for (int i = 0; i < LinkPairList::kBoxCount; ++i)
    boxes_[static_cast<std::size_t>(i)] = Find<kit::COptionUI>("check_box_" + std::to_string(i));
  // Without a profile the pair list stays empty, so this call hides every box.
  if (!profile_) {
    ShowBoxes(true);
    return;
  }
  // Must come before BuildPairs, which reads the partners.
  list_.BuildPartners(*profile_);
  const std::vector<LinkPair> linked = LinkPairList::LinkedPairs(*profile_);
  list_.BuildPairs(*profile_, true);
  ShowBoxes(true, linked);
}

void CMsgLinkSelWnd::ShowBoxes(bool initial, const std::vector<LinkPair>& linked) {
  for (int i = 0; i < LinkPairList::kBoxCount; ++i) {
    kit::COptionUI* box = boxes_[static_cast<std::size_t>(i)];
    if (!box) continue;
    if (!list_.Shows(i)) {
      box->SetVisible(false);
      box->Selected(false, false);
      continue;
    }
    const LinkPair& pair = list_.Pairs()[static_cast<std::size_t>(i)];
    box->SetText(LinkPairList::Label(pair));
    box->SetVisible(true);
    // After a direction change the ticks stay with their box numbers; only texts and visibility
    // are renewed.
    if (initial) {
      box->Selected(false, false);
      if (std::find(linked.begin(), linked.end(), pair) != linked.end()) box->Selected(true, false);
    }
  }
}

void CMsgLinkSelWnd::OnSelectChanged(kit::TNotifyUI& msg) {
  platform::LogPrint("OnSelectChanged\n");
  if (!msg.pSender || !profile_) return;
  const std::string name = kit::ToLowerAscii(msg.pSender->GetName());
  if (name == "check_box_left") {
    list_.BuildPairs(*profile_, true);
  } else if (name == "check_box_right") {
    list_.BuildPairs(*profile_, false);
  } else {
    // Ticking a pair's own box ends here and leaves the list as it is.
    return;
  }
  ShowBoxes(false);
}

void CMsgLinkSelWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn") {
    Close(0);
  } else if (name == "confirm_btn") {
    std::array<bool, LinkPairList::kBoxCount> checked{};
    for (int i = 0; i < LinkPairList::kBoxCount; ++i) {
      const kit::COptionUI* box = boxes_[static_cast<std::size_t>(i)];
      // A box the skin lacks counts as unticked.
      checked[static_cast<std::size_t>(i)] = box && box->IsSelected();
    }
    if (result_) *result_ = list_.Chosen(checked);
    Close(1);
  }
}

int ShowLinkSelWnd(HWND parent, const model::Profile& profile, std::vector<LinkPair>& pairs) {
  pairs.clear();
  CMsgLinkSelWnd wnd;
  wnd.SetProfile(&profile);
  wnd.SetResult(&pairs);
  const int result = static_cast<int>(wnd.RunModal(parent));
  // Any other close value leaves the caller an empty list, whatever the window stored.
  if (result != 1) pairs.clear();
  return result == 1 ? 1 : 0;
}

UINT OpenLinkSelWindow(const LaunchContext& ctx) {
  if (!ctx.profile || !ctx.link_pairs) return 0;
  return static_cast<UINT>(ShowLinkSelWnd(ctx.parent, *ctx.profile, *ctx.link_pairs));
}

}  // namespace velmox::ui
