// The channel-link selection window: offers the left/right output pairs that
// can be linked, one check box per pair ("check_box_0".."check_box_3"), and
// the copy direction ("check_box_left", "check_box_right"). Confirm returns
// 1 with the checked pairs; cancel and close return 0.
//
// LinkPairList holds what the window decides, free of any control, so it is
// checked without a display.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "control/channel_editing.h"
#include "kit/button.h"
#include "model/profile.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::ui {

using control::LinkPair;

class LinkPairList {
 public:
  static constexpr int kMaxPairs = 16;
  static constexpr int kBoxCount = 4;

  // The partner of every output: the first other output (ascending) whose
  // type is the left/right counterpart of its type and that lies in the same
  // link stage; -1 for an empty output or one without a counterpart.
  void BuildPartners(const model::Profile& profile);
  int Partner(int output) const { return partners_[static_cast<std::size_t>(output)]; }
  // The pair list of a copy direction: every output j with a partner p gives
  // (j, p) when j's type is below p's (left to right) or above it (right to
  // left); at most kMaxPairs.
  void BuildPairs(const model::Profile& profile, bool left_to_right);
  const std::vector<LinkPair>& Pairs() const { return pairs_; }
  // Pairs the profile has linked already (link flag on): (l, partner) for
  // every output whose stored partner has the higher type; at most kMaxPairs.
  static std::vector<LinkPair> LinkedPairs(const model::Profile& profile);
  // Whether box i shows a pair: below the pair count and below half the
  // model's output channel count.
  bool Shows(int box) const;
  // The pairs of the checked boxes that show one, in box order.
  std::vector<LinkPair> Chosen(const std::array<bool, kBoxCount>& checked) const;
  // A box's text: "CH%d -> CH%d" with the channels counted from 1.
  static std::string Label(const LinkPair& pair);

 private:
  std::array<int, model::kMaxOutChannels> partners_{};
  std::vector<LinkPair> pairs_;
};

class CMsgLinkSelWnd : public DialogBase {
 public:
  CMsgLinkSelWnd() : DialogBase(WindowClass("CMsgLinkSelWnd")) {}
  const kit::MessageMap* GetMessageMap() const override;

  // Before Open: the profile offered (read only) and where a confirmation
  // leaves the checked pairs.
  void SetProfile(const model::Profile* profile) { profile_ = profile; }
  void SetResult(std::vector<LinkPair>* result) { result_ = result; }

  // "selectchanged": a direction option rebuilds the pair list and the boxes.
  virtual void OnSelectChanged(kit::TNotifyUI& msg);

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  // Opens with the keyboard on the confirm button; Enter presses it.
  kit::CControlUI* GetInitialFocus() override { return Find("confirm_btn"); }
  kit::CControlUI* DefaultButton() override { return Find("confirm_btn"); }

 private:
  // Shows the boxes of the current pair list; with `initial`, also unchecks
  // them and checks those of `linked`.
  void ShowBoxes(bool initial, const std::vector<LinkPair>& linked = {});

  const model::Profile* profile_ = nullptr;
  std::vector<LinkPair>* result_ = nullptr;
  std::array<kit::COptionUI*, LinkPairList::kBoxCount> boxes_{};
  LinkPairList list_;
};

// The opener: 1 when confirmed (the checked pairs in `pairs`, possibly none),
// 0 when closed or cancelled (`pairs` empty).
int ShowLinkSelWnd(HWND parent, const model::Profile& profile, std::vector<LinkPair>& pairs);
// The same as the launcher registry's opener: the context's profile and
// pair result.
UINT OpenLinkSelWindow(const LaunchContext& ctx);

}  // namespace velmox::ui
