// Crossover editing of the current channel: typed high-pass and low-pass
// frequencies, carried to the partner and the link group and sent.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {
namespace {
// "2k5" -> 2500, "2.5k" -> 2000 (the mark counts only after the first
// character); otherwise the leading integer, 0 when none.
int ParseCrossoverFrequency(const std::string& text) {
  const std::size_t k = text.find_first_of("kK", 1);
  if (k == std::string::npos) return std::atoi(text.c_str());
  const char next = k + 1 < text.size() ? text[k + 1] : '\0';
  return std::atoi(text.substr(0, k).c_str()) * 1000 +
         (std::isdigit(static_cast<unsigned char>(next)) ? next - '0' : 0) * 100;
}
}  // namespace

void EqualizerManager::SetHpFreqEdit() {
  CommitCrossoverFreq(true);
}
void EqualizerManager::SetLpFreqEdit() {
  CommitCrossoverFreq(false);
}

void EqualizerManager::CommitCrossoverFreq(bool high_pass) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const char* edit = high_pass ? "hp_freq" : "lp_freq";
  const int ch = profile_.currOutChannel;
  if (!c || !c->Has(edit) || ch < 0 || ch >= std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxEqChannels))
    return;
  model::Crossover& own = profile_.outChannels[ch].crossover;
  int freq = std::clamp(ParseCrossoverFrequency(c->Text(edit)), m.mEQ_FREQ_MIN, model::kEqFreqMax);
  if (high_pass)
    freq = std::min(freq, own.GetLpFreq());
  else
    freq = std::max(freq, own.GetHpFreq());
  device::DeviceLog(high_pass ? "set hp freq to %d \n" : "set lp freq to %d \n", freq);
  const auto store = [&](int channel) {
    model::Crossover& x = profile_.outChannels[channel].crossover;
    if (high_pass)
      x.SetHpFreq(freq);
    else
      x.SetLpFreq(freq);
  };
  const int filter = high_pass ? 2 : 1;
  const auto group = [&] {
    if (!m.mHAS_LINK_SEL_CH_BUTTON || profile_.linkGroup[ch] <= 0 || ch >= m.mOUT_LINK_NUMBER)
      return;
    for (int i = 0; i < std::min(m.mOUT_LINK_NUMBER, model::kMaxEqChannels); ++i) {
      if (i == ch || profile_.linkGroup[i] != profile_.linkGroup[ch]) continue;
      store(i);
      SendCrossover(i, filter, profile_.outChannels[i].crossover, true);
    }
  };
  store(ch);
  if (!high_pass) group();
  GetLinkedPartnerChannel(ch);
  const bool partner_valid = edit_.partner_valid;
  const int partner = edit_.partner;
  if (partner_valid) store(partner);
  if (high_pass) group();
  char text[32];
  std::snprintf(text, sizeof text, "%dHz", freq);
  c->SetText(edit, text);
  c->FocusAndSelectAll(edit);
  UpdateEqualizer(-1);
  SendCrossover(ch, filter, own, true);
  if (partner_valid) SendCrossover(partner, filter, profile_.outChannels[partner].crossover, true);
}

}  // namespace velmox::control
