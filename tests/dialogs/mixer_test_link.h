// A mixer link that records every call as a line of text, for the mixer's
// tests.
#pragma once

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/mixer_model.h"

namespace velmox::dialogs {

// Text beyond 127 characters is cut off by snprintf. The arguments pass through C variadics, so
// they must match the format and be plain numbers or C strings.
inline std::string Call(const char* format, auto... args) {
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Each line starts with a word for the call, followed by its arguments in order. Tests compare the
// whole text, so changing a format here breaks their expectations.
class RecordingLink : public MixerLink {
 public:
  std::vector<std::string> calls;
  void SendTrim(int s, int i, int o, int t) override {
    calls.push_back(Call("trim %d %d %d %d", s, i, o, t));
  }
  void SendInputPhase(int s, int i, int p) override {
    calls.push_back(Call("phase %d %d %d", s, i, p));
  }
  void SendCrossSource(int s, int c, int vs, int vc, int g) override {
    calls.push_back(Call("csm %d %d %d %d %d", s, c, vs, vc, g));
  }
  void SendCrossSourceCs47048(int s, int i, int vs, int vc) override {
    calls.push_back(Call("csm47048 %d %d %d %d", s, i, vs, vc));
  }
  void SendInputDelay(int s, int i, float ms) override {
    // Three fixed decimals keep float noise out of the comparison: 1.234f reads "1.234" and zero
    // reads "0.000".
    calls.push_back(Call("delay %d %d %.3f", s, i, static_cast<double>(ms)));
  }
  void SetBridge(int p, bool b) override { calls.push_back(Call("bridge %d %d", p, b ? 1 : 0)); }
  void CopyChannelToMonitor(int o, int m) override { calls.push_back(Call("monitor %d %d", o, m)); }
  void ToggleHiLevel16ChSwitch() override { calls.push_back("toggle16"); }
  // Keeps only the source; the contents of the Profile are not recorded.
  void SendWholeMix(const model::Profile&, int s) override { calls.push_back(Call("whole %d", s)); }
  void ReadInputNoise(int f, int l) override { calls.push_back(Call("in_noise %d %d", f, l)); }
  void ReadOutputNoise(int f, int l) override { calls.push_back(Call("out_noise %d %d", f, l)); }
  void ReadInputDistortion(int s, int f, int l) override {
    calls.push_back(Call("in_distort %d %d %d", s, f, l));
  }
  void ReadOutputDistortion(int s, int f, int l) override {
    calls.push_back(Call("out_distort %d %d %d", s, f, l));
  }
  // Empties the record as it returns it, so the next check sees only later calls. Tests also use
  // it to throw away the calls of their setup.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
  // The calls that change what the unit holds: all but the meters' reads of
  // noise and distortion levels, which an open mixer makes on its own timer.
  std::vector<std::string> SettingsSent() const {
    std::vector<std::string> sent;
    // Works on a copy, so unlike Take it leaves the record as it was.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(sent), [](const std::string& c) {
      // The trailing space makes each prefix match a whole word, so a call whose name merely
      // begins the same way would still be kept.
      for (const char* read : {"in_noise ", "out_noise ", "in_distort ", "out_distort "}) {
        if (c.starts_with(read)) return false;
      }
      return true;
    });
    return sent;
  }
};

}  // namespace velmox::dialogs
