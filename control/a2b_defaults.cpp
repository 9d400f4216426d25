// A2B vehicle defaults: the output types, crossovers and EQ bands of the
// current Profile set to a vehicle's defaults (its built-in scene file when
// that is valid for this model, else a table by output count), queued to the
// unit when one is open, and shown.
#include <memory>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/a2b_catalog.h"
#include "model/channel_records.h"
#include "model/conversions.h"
#include "model/model_config.h"
#include "model/profile_codec.h"

namespace velmox::control {

using device::DeviceLog;

namespace {

// The channel's type, crossover and EQ bands, queued as a main-page edit is.
void QueueChannel(device::DeviceProtocol& link, const model::Profile& p, int ch) {
  constexpr bool kQueued = false;
  const auto channel = static_cast<std::uint8_t>(ch);
  // The profile holds the type as an int; the low byte alone is sent.
  const std::uint8_t type[] = {static_cast<std::uint8_t>(p.outputs[ch] & 0xFF)};
  link.CH_Type_Ctrl(0, 0, ch, ch, type, kQueued);
  const model::Crossover& x = p.outChannels[ch].crossover;
  // Selector 1 carries the low-pass half of the crossover and selector 2, below, the high-pass
  // half.
  link.Filter_Ctrl(0, 0, channel, 1, x.GetLpFreq(), static_cast<std::uint8_t>(x.GetLpSlope()),
                   static_cast<std::uint8_t>(x.GetLpType()), kQueued);
  link.Filter_Ctrl(0, 0, channel, 2, x.GetHpFreq(), static_cast<std::uint8_t>(x.GetHpSlope()),
                   static_cast<std::uint8_t>(x.GetHpType()), kQueued);
  // The same limit as the band reset in ApplyA2bVehicleDefaults, so the bands sent are the ones
  // that were reset, and the index stays within kMaxEqBands.
  const int bands = std::min(p.GetEqSize(ch), model::kMaxEqBands);
  for (int b = 0; b < bands; ++b) {
    const model::EqBand& band = p.outEq[ch][b];
    link.EQ_Ctrl(0, 0, channel, static_cast<std::uint8_t>(b), band.freq, band.q, band.gain,
                 band.type, kQueued);
  }
  // The bypass is sent as the profile has it; applying the defaults does not change it.
  const std::uint8_t bypass[] = {p.outChannels[ch].bypass};
  link.PEQ_Bypass_Ctrl(0, 0, ch, ch, bypass, kQueued);
}

}  // namespace

// Returns true when the scene file supplied the values and false when the table did. False is not
// a failure: the profile has been changed, and queued and shown where possible, in both cases.
bool EqualizerManager::ApplyA2bVehicleDefaults(const char* vehicle) {
  // Passing a null pointer to %s is undefined, so the log gets a word instead.
  const char* shown = vehicle ? vehicle : "null";
  DeviceLog("[A2B] ApplyA2bVehicleDefaults enter vehicle=%s\n", shown);
  model::A2BPresetCatalog& catalog = model::A2BPresetCatalog::Instance();
  // A string_view cannot be built from a null pointer; a null vehicle becomes an empty optional,
  // which the catalog calls receive as it is.
  const std::optional<std::string_view> id =
      vehicle ? std::optional<std::string_view>(vehicle) : std::nullopt;
  // The file is read into a separate profile, so one that fails to load or validate leaves
  // profile_ untouched.
  auto scratch = std::make_unique<model::Profile>();
  std::filesystem::path file;
  bool use_file = false;
  // The order matters: the path is looked up only once the catalog is loaded and the id is known
  // not to be a custom one, and `file` is used only after that lookup succeeds.
  if (catalog.EnsureLoaded() && !model::A2BPresetCatalog::IsCustomId(id) &&
      catalog.ResolveBuiltinSpfPath(id, file)) {
    use_file = model::ProfileCodec(main_window()).LoadSceneProfile(file, *scratch, false) &&
               model::ValidateVehicleProfile(*scratch);
    if (use_file) {
      DeviceLog("[A2B] ApplyA2bVehicleDefaults use SPF vehicle=%s path=%s\n", shown, file.c_str());
    } else {
      DeviceLog(
          "[A2B] ApplyA2bVehicleDefaults SPF invalid, use dynamic A2B fallback vehicle=%s "
          "path=%s\n",
          shown, file.c_str());
    }
  } else {
    DeviceLog(
        "[A2B] ApplyA2bVehicleDefaults no SPF mapping/resource, use dynamic A2B fallback "
        "vehicle=%s\n",
        shown);
  }

  // Bounds the channel indexes below. A model with more than kMaxEqChannels outputs has just the
  // first kMaxEqChannels set, and a negative count becomes 0, which changes no channel.
  const int outputs =
      std::clamp(model::CurrentModel().mOUT_CHANNEL_NUMBER, 0, model::kMaxEqChannels);
  const std::vector<int> fallback = FallbackOutputTypes(outputs);
  for (int ch = 0; ch < outputs; ++ch) {
    model::ChannelSettings& channel = profile_.outChannels[ch];
    if (use_file) {
      // Output type, its outputs_bk copy and the crossover are what is taken from the file; the
      // rest of the scratch profile is dropped.
      profile_.outputs[ch] = scratch->outputs[ch];
      profile_.outputs_bk[ch] = scratch->outputs_bk[ch];
      channel.crossover = scratch->outChannels[ch].crossover;
    } else {
      // Indexed without a check, so FallbackOutputTypes must return at least `outputs` entries.
      const int type = fallback[static_cast<std::size_t>(ch)];
      profile_.outputs[ch] = type;
      profile_.outputs_bk[ch] = type;
      channel.crossover = model::MakeCrossoverPreset(type);
    }
    // Done for both sources: the bands are reset even when a scene file was used, not copied from
    // it.
    model::ResetEqBands(profile_.outEq[ch], std::min(profile_.GetEqSize(ch), model::kMaxEqBands));
  }

  // Sending waits until the whole profile is updated, because QueueChannel reads its values from
  // there. With no device open the change stays in the profile and the result is the same.
  if (link_->IsDeviceOpen()) {
    for (int ch = 0; ch < outputs; ++ch) QueueChannel(*link_, profile_, ch);
    DeviceLog("[A2B] ApplyA2bVehicleDefaults MCU sync done vehicle=%s\n", shown);
  } else {
    DeviceLog("[A2B] ApplyA2bVehicleDefaults MCU not connected, profile only vehicle=%s\n", shown);
  }

  if (view_) {
    view_->ShowOutputTypes(profile_);
    RefreshSpeakerRow();
    const int current = profile_.currOutChannel;
    // The selected channel may lie outside the channels just set; its filter is then not shown
    // again.
    if (current >= 0 && current < outputs) {
      view_->ShowFilter(current, profile_.outChannels[current].crossover);
    }
    view_->ScheduleEqRefresh();
  }
  DeviceLog("[A2B] ApplyA2bVehicleDefaults done vehicle=%s source=%s\n", shown,
            use_file ? "spf" : "fallback");
  return use_file;
}

}  // namespace velmox::control
