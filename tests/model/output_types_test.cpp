/*
 * Checks the lookup tables for output types and the rules built on them: which group and partner a
 * type has, which types a channel may take, and which channels are linked. The tests set Profile
 * fields by hand, call the functions and compare with literal values. Groups, selectability and
 * link walks also depend on the current model, which ScopedModelTableForTest replaces until its
 * scope ends, so the order of the steps inside a test matters.
 */
#include "model/output_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/model_config.h"
#include "model/profile.h"

namespace velmox::model {
namespace {

TEST(OutputTypes, NamesAndLabels) {
  InitOutputTypeNames();
  EXPECT_EQ(FindOutputTypeByName("output_menu_subwoof_low"), 24);
  EXPECT_EQ(FindOutputTypeByName("output_menu_front"), -1);
  EXPECT_STREQ(FindOutputLongLabel("output_menu_front"), "");
  EXPECT_EQ(FindOutputLongLabel("nothing"), nullptr);
  EXPECT_EQ(GetOutputTypeLabel(33), nullptr);
  EXPECT_STREQ(GetOutputTypeLabel(0), "${empty}");
  EXPECT_STREQ(GetOutputTypeLabel(25), "${rear_left_mid}");
  EXPECT_STREQ(GetOutputTypeNameKey(22), "output_menu_subwoof_left");
  EXPECT_EQ(GetOutputTypeNameKey(-1), nullptr);
  // Going from type to name key and back must give the same number, which also rules out two types
  // sharing a key.
  for (int t = 0; t < kOutputTypeCount; ++t) {
    EXPECT_EQ(FindOutputTypeByName(GetOutputTypeNameKey(t)), t);
    EXPECT_NE(GetOutputTypeLabel(t), nullptr) << t;
  }
}

TEST(OutputTypes, GroupsAndPairsFollowTheModelSwitches) {
  struct Case {
    // A pair of -1 means no partner. The group columns differ for types that a switch moves: 25
    // goes from group 0 to 2 under mUSE_VORNA_OUTPUT_TYPE, and 29 from 0 to 2 under
    // mUSE_SKY_OUTPUT_TYPE.
    int type, group, vornaGroup, skyGroup, pair;
  };
  const Case cases[] = {
      {0, 0, 0, 0, -1},  {1, 1, 1, 1, 7},   {7, 3, 3, 3, 1},   {9, 4, 4, 4, 3},
      {19, 5, 5, 5, -1}, {22, 7, 7, 7, 23}, {24, 7, 7, 7, -1}, {25, 0, 2, 0, 26},
      {28, 0, 6, 0, -1}, {29, 0, 0, 2, -1}, {32, 0, 0, 4, -1}, {33, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetOutputTypeGroup(c.type), c.group) << c.type;
    EXPECT_EQ(Profile::GetPairedOutputType(c.type), c.pair) << c.type;
  }
  ModelConfig vorna = CompiledInModel();
  vorna.mUSE_VORNA_OUTPUT_TYPE = true;
  {
    ScopedModelTableForTest table({vorna});
    for (const auto& c : cases) EXPECT_EQ(GetOutputTypeGroup(c.type), c.vornaGroup) << c.type;
  }
  ModelConfig sky = CompiledInModel();
  sky.mUSE_SKY_OUTPUT_TYPE = true;
  ScopedModelTableForTest table({sky});
  for (const auto& c : cases) EXPECT_EQ(GetOutputTypeGroup(c.type), c.skyGroup) << c.type;
}

TEST(OutputTypes, SelectabilityChecksOverlappingBandsOfTheSameSpeakerList) {
  auto p = std::make_unique<Profile>();
  for (int ch = 0; ch < 8; ++ch) p->outputs[ch] = 0;
  // With 3 and 9 assigned, type 6 is refused on channel 2, yet 3 is accepted on channel 0: the
  // type a channel already holds does not count against itself.
  p->outputs[0] = 3;
  p->outputs[1] = 9;
  struct Case {
    int type, channel;
    bool selectable;
  };
  for (const Case c :
       {Case{6, 2, false}, Case{1, 2, true}, Case{3, 0, true}, Case{5, 2, false},
        Case{12, 2, false}, Case{0, 2, true}, Case{19, 2, true}, Case{27, 2, true}}) {
    EXPECT_EQ(p->IsOutputTypeSelectable(c.type, c.channel), c.selectable)
        << c.type << " on " << c.channel;
  }
  p->outputs[3] = 22;
  EXPECT_TRUE(p->IsOutputTypeSelectable(23, 4)) << "left and right subwoofers do not overlap";
  EXPECT_FALSE(p->IsOutputTypeSelectable(24, 4));

  ModelConfig open = CompiledInModel();
  open.mNO_LIMIT_OUTPUT_TYPE_SELECTABLE = true;
  ScopedModelTableForTest table({open});
  EXPECT_TRUE(p->IsOutputTypeSelectable(6, 2));
}

TEST(OutputTypes, UseAndBankPairs) {
  auto p = std::make_unique<Profile>();
  EXPECT_TRUE(p->IsOutputTypeUsed(19));
  EXPECT_FALSE(p->IsOutputTypeUsed(1));
  EXPECT_TRUE(p->HasPairOnSameBank()) << "6 and 12 on channels 0 and 1";
  for (int ch = 0; ch < 8; ++ch) p->outputs[ch] = 0;
  p->outputs[0] = 1;
  // Types 1 and 7 are partners, but channels 0 and 6 lie in different banks. Adding type 1 on
  // channel 7, next to the 7 on channel 6, makes a pair within one bank.
  p->outputs[6] = 7;
  EXPECT_FALSE(p->HasPairOnSameBank());
  p->outputs[7] = 1;
  EXPECT_TRUE(p->HasPairOnSameBank());
  EXPECT_TRUE(p->IsSameLinkStage(0, 5));
  EXPECT_FALSE(p->IsSameLinkStage(5, 6));
}

TEST(OutputTypes, LinkPartnersStayInTheirStage) {
  auto p = std::make_unique<Profile>();
  for (int ch = 0; ch < 8; ++ch) p->outputs[ch] = 0;
  p->outputs[0] = 6;
  p->outputs[1] = 12;
  p->outputs[2] = 1;
  p->outputs[7] = 7;
  ComputeLinkPartners(*p);
  // Channels 0 and 1 point at each other. Channels 2 and 7 also hold a pair, 1 and 7, but sit in
  // different stages, so both stay at -1.
  const int expected[8] = {1, 0, -1, -1, -1, -1, -1, -1};
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(p->linkOutputs[ch], expected[ch]) << ch;
}

TEST(OutputTypes, LinkWalks) {
  auto p = std::make_unique<Profile>();
  p->linkGroup[0] = 1;
  p->linkGroup[2] = 1;
  p->linkGroup[5] = 1;
  p->linkGroup[6] = 1;  // beyond mOUT_LINK_NUMBER (6)
  p->linkGroup[3] = 2;
  auto collect = [&](auto walk, int ch) {
    std::vector<int> seen;
    walk(*p, ch, [&](int i) { seen.push_back(i); });
    return seen;
  };
  // The walk leaves out the starting channel and stops at the link count, so channel 6 is absent
  // although its group matches.
  EXPECT_EQ(collect(ForEachLinkedChannel, 0), (std::vector<int>{2, 5}));
  EXPECT_EQ(collect(ForEachLinkedChannel, 3), std::vector<int>{});
  EXPECT_EQ(collect(ForEachLinkedChannel, 6), std::vector<int>{}) << "channel past the link count";
  EXPECT_EQ(collect(ForEachLinkedChannel, 1), std::vector<int>{}) << "no group";

  ModelConfig staged = CompiledInModel();
  // Stage 1 now ends after channel 2, which cuts channel 5 off from the linked walk; the group
  // walk ignores stages and still reaches it.
  staged.mOUT_LINK_STAGE1_NUM = 3;
  ScopedModelTableForTest table({staged});
  EXPECT_EQ(collect(ForEachLinkedChannel, 0), (std::vector<int>{2}));
  EXPECT_EQ(collect(ForEachLinkGroupChannel, 0), (std::vector<int>{2, 5}));

  ModelConfig noButtons = CompiledInModel();
  noButtons.mHAS_LINK_SEL_CH_BUTTON = false;
  ScopedModelTableForTest table2({noButtons});
  EXPECT_EQ(collect(ForEachLinkGroupChannel, 0), std::vector<int>{});
}

}  // namespace
}  // namespace velmox::model
