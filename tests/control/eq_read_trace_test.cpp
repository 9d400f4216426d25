// The EQ read trace: off without its marker, the counts it keeps per session
// and the warnings about bands that arrive after the curves were drawn.
#include "control/eq_read_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/files.h"

namespace velmox::control {
namespace {

namespace fs = std::filesystem;

class EqReadTraceTest : public ::testing::Test {
 protected:
  // A private folder per process: the same test may run at once in another
  // build tree, and a shared name would let one remove the other's trace.
  void SetUp() override {
    dir_ = platform::TempDir::Create("eq-trace");
    // Ends the setup before the next line would dereference an empty optional.
    ASSERT_TRUE(dir_.has_value());
    folder = dir_->path();
  }

  // The marker counts by being there: opening the stream creates the file, and its content stays
  // empty.
  void Mark() { std::ofstream(folder / "eq_rca_trace.ini") << ""; }

  // The trace's lines without their time prefix.
  std::vector<std::string> Lines() {
    // If there is no log the stream fails to open and the list is empty, so Has() simply answers
    // false.
    std::ifstream in(folder / "eq_rca_trace.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // The text starts four characters after the match, the length of "ms] "; a line without that
      // prefix is kept whole.
      const auto end = line.find("ms] ");
      out.push_back(end == std::string::npos ? line : line.substr(end + 4));
    }
    return out;
  }

  // Compares entire lines, so an expected text must include every count and not just a part of the
  // line.
  bool Has(const std::string& text) {
    for (const auto& line : Lines()) {
      if (line == text) return true;
    }
    return false;
  }

  std::optional<platform::TempDir> dir_;
  fs::path folder;
};

TEST_F(EqReadTraceTest, without_the_marker_nothing_is_written) {
  EqReadTrace trace(folder);
  trace.SessionStart("ReadMcuValueThread");
  trace.GetEq(0, 0, 0, 30);
  trace.Write("anything");
  trace.SessionEnd("ReadMcuValueThread");
  EXPECT_FALSE(trace.enabled());
  EXPECT_FALSE(fs::exists(folder / "eq_rca_trace.log"));
}

TEST_F(EqReadTraceTest, a_link_in_place_of_the_trace_file_is_not_followed) {
  Mark();
  std::ofstream(folder / "precious") << "keep me";
  // The marker is in place, so the link under the log's name is what keeps the trace off here. The
  // linked file must keep its content.
  fs::create_symlink(folder / "precious", folder / "eq_rca_trace.log");
  EqReadTrace trace(folder);
  trace.SessionStart("ReadMcuValueThread");
  trace.Write("anything");
  trace.SessionEnd("ReadMcuValueThread");
  EXPECT_FALSE(trace.enabled());
  std::ifstream in(folder / "precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "keep me");
}

TEST_F(EqReadTraceTest, the_decision_is_taken_once_at_the_first_session) {
  EqReadTrace trace(folder);
  // This session finds no marker and settles the matter for this object; the marker made
  // afterwards is not looked for again.
  trace.SessionStart("first");
  Mark();
  trace.SessionStart("second");
  EXPECT_FALSE(trace.enabled()) << "a marker made later counts from the next start only";
}

TEST_F(EqReadTraceTest, refresh_before_every_band_arrived_ends_with_a_hint) {
  Mark();
  EqReadTrace trace(folder);
  trace.SessionStart("ReadMcuValueThread");
  // Bands 0 to 2 inclusive make three expected bands. The next request runs from 5 down to 4 and
  // adds none, though it still counts as a call.
  trace.GetEq(0, 0, 0, 2);
  trace.GetEq(0, 1, 5, 4);  // last below first: no bands
  model::EqBand band;
  trace.EqBand(0, 0, 0, band);
  // Counts among the received bands but not among those of the main scene, which gives 2 received
  // and 1 main.
  trace.EqBand(3, 0, 0, band);  // another scene: not a main-scene band
  trace.RefreshEqUiAfterDeviceRead("ReadMcuValueThread");
  trace.SessionEnd("ReadMcuValueThread");
  EXPECT_TRUE(Has("=== SESSION START gen=1 name=ReadMcuValueThread ==="));
  EXPECT_TRUE(Has("Get_EQ scene=0 ch=1 band=5..4 (+bands=0 total_expected=3 call#=2)"));
  EXPECT_TRUE(
      Has("=== SESSION END gen=1 name=ReadMcuValueThread get_eq_calls=2 expected_bands=3 "
          "received_bands=2 main_scene_bands=1 countAxisXY=0 refresh=1 ==="));
  // One main-scene band had arrived out of three expected when the refresh was reported, hence
  // 1/3.
  EXPECT_TRUE(Has("RCA_HINT: refresh likely ran before all main-scene EQ callbacks (1/3)"));
}

TEST_F(EqReadTraceTest, a_band_after_the_first_curve_is_a_late_update) {
  Mark();
  EqReadTrace trace(folder);
  // A null name is accepted and written as "(null)".
  trace.SessionStart(nullptr);
  trace.GetEq(0, 2, 0, 0);
  model::Profile profile;
  model::EqBand band;
  trace.EqBand(0, 2, 0, band);
  // Before any curve is drawn, an arriving band is normal and gives no warning.
  EXPECT_FALSE(Has("WARNING LATE_EQ_UPDATE after CountAxisXY scene=0 ch=2 band=0"));
  // The first curve call records how many bands had arrived by then, 1 of 1. Bands and bypass
  // values reported after it are logged as late.
  trace.CountAxisXY(2, 0, profile, "RefreshEq");
  trace.EqBand(0, 2, 0, band);
  trace.EqBypass(0, 2, 1);
  trace.SessionEnd(nullptr);
  EXPECT_TRUE(Has("=== SESSION START gen=1 name=(null) ==="));
  EXPECT_TRUE(Has("FIRST CountAxisXY caller=RefreshEq ch=2 recv_main=1/1"));
  EXPECT_TRUE(Has("WARNING LATE_EQ_UPDATE after CountAxisXY scene=0 ch=2 band=0"));
  EXPECT_TRUE(Has("WARNING LATE_BYPASS_UPDATE after CountAxisXY scene=0 ch=2 bypass=1"));
  // The repeated band brings the count to 2 against 1 expected, and no refresh was reported, so
  // the hint must not appear.
  EXPECT_FALSE(Has("RCA_HINT: refresh likely ran before all main-scene EQ callbacks (2/1)"));
}

}  // namespace
}  // namespace velmox::control
