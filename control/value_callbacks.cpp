// The value callbacks: every value the unit reports (DSP, microcontroller,
// karaoke, scene store) written into the Profile it belongs to, with the
// main page refreshed for the current scene. UI thread only. Channel, band,
// input and output numbers come from the unit: a record that reaches beyond
// the Profile's tables is dropped whole.
#include <cmath>

#include "control/eq_read_trace.h"
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "device/value_records.h"
#include "model/model_config.h"
#include "model/output_types.h"
#include "model/shell_services.h"
#include "model/text_punctuation.h"
#include "platform/format.h"
#include "platform/text.h"

namespace velmox::control {

using device::DeviceLog;
using platform::Message;

namespace {

// The model's output count, capped at the size of the per-channel tables, so it serves both as a
// loop bound and as an index limit whatever the model configuration says.
int OutCount() {
  return std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxEqChannels);
}

bool ChannelInRange(int channel) {
  return channel >= 0 && channel < OutCount();
}

// Takes a source index counted from 0, not the code the unit sends for a source; DSP_SOURCE_SWITCH
// converts from one to the other.
bool SourceInRange(int source) {
  return source >= 0 && source < model::kSourceCount;
}

}  // namespace

// Scene 0 is the live Profile the page shows; scenes 1 to kSceneCount are the stored copies, so
// scene 3 is entry 2 of scene_profiles_. Any other number gives null, on which the callers drop
// the record.
model::Profile* EqualizerManager::TargetProfile(int scene) {
  if (scene == 0) return &profile_;
  if (scene >= 1 && scene <= kSceneCount)
    return &scene_profiles_[static_cast<std::size_t>(scene - 1)];
  return nullptr;
}

// The low byte of wParam selects the case. Depending on that code, lParam is either the value
// itself or a record fetched with RecordAs, so `value` means something only in the cases that use
// it directly. Record cases store first and then touch the page, and they do the latter only for
// scene 0 and when there is a view.
void EqualizerManager::ReadDspValueCallback(const Message& message) {
  const auto code = static_cast<std::uint8_t>(message.wParam);
  const auto value = static_cast<std::int32_t>(message.lParam);
  DeviceLog("ReadDspValueCallback 0x%02x\n", static_cast<unsigned>(code));
  const model::ModelConfig& m = model::CurrentModel();
  const int out = OutCount();
  MainView* v = view_;
  // False without a view, so a case that has tested has() may use v without a null test of its
  // own.
  const auto has = [v](std::string_view name) { return v && v->HasControl(name); };

  switch (code) {
    case device::DSP_SOURCE_SWITCH: {
      // A code that names no source falls back to one the source list offers,
      // so the page and the mixer never show a source without inputs; the
      // unit is told the fallback, so that it holds what the page shows. A
      // source it names is the one it holds and is not written back: the
      // write would reach the unit after a switch made there since and undo
      // it.
      const bool named = value >= 81 && value <= 90;
      // Codes 81 to 90 become indexes 0 to 9, so 83 selects source 2. A code such as 80 or 91
      // takes the fallback, and `named` being false then makes the call below write the choice to
      // the unit.
      const int index = named ? value - 81 : FallbackSource();
      profile_.source = index;
      if (v) v->ShowInputSource(index);
      SetInputSourceTo(index, !named);  // the routing toggles follow
      return;
    }
    case device::DSP_VOLUME:
      OnMainVolume(value);
      return;
    case device::DSP_MUTE:
      profile_.mainVolumeMute = value != 0 ? 1 : 0;
      if (v) v->ShowMainMute(value != 0);
      return;
    case device::DSP_FILTER_SET: {
      const auto* r = message.RecordAs<device::DspFilterRecord>();
      // A missing record and an unknown scene both end as a null p, so the one test below covers
      // them. The cases that follow use the same form.
      model::Profile* p = r ? TargetProfile(r->scene) : nullptr;
      if (!p || !ChannelInRange(r->channel)) return;
      model::Crossover& x = p->outChannels[r->channel].crossover;
      x.SetHpFreq(r->hp_frequency);
      x.SetHpSlope(r->hp_slope);
      x.SetHpType(r->hp_type);
      x.SetLpFreq(r->lp_frequency);
      x.SetLpSlope(r->lp_slope);
      x.SetLpType(r->lp_type);
      // Only the selected channel's filter is on the page; values for other channels or stored
      // scenes are kept in their Profile without drawing.
      if (r->scene == 0 && r->channel == profile_.currOutChannel && v) {
        // The controls show the values as received.
        model::Crossover shown = x;
        // Only the copy is rebuilt from the raw record. The crossover in the Profile keeps what
        // its setters made of the same values.
        shown.hp = model::PassFilter(r->hp_frequency, r->hp_type, r->hp_slope);
        shown.lp = model::PassFilter(r->lp_frequency, r->lp_type, r->lp_slope);
        v->ShowFilter(r->channel, shown);
      }
      return;
    }
    case device::DSP_EQ_CH:
      if (const auto* r = message.RecordAs<device::DspEqBandRecord>()) OnEqBand(*r);
      return;
    case device::DSP_DELAY_CH: {
      const auto* r = message.RecordAs<device::DspChannelFloatRecord>();
      model::Profile* p = r ? TargetProfile(r->scene) : nullptr;
      if (!p || !ChannelInRange(r->channel)) return;
      // Kept in milliseconds, the unit in which the speaker and channel delay edits hold it too.
      p->outChannels[r->channel].delay = r->value;
      if (r->scene == 0) {
        DeviceLog("update UI ch_delay->ch = %d, Delay %.3f\n", r->channel,
                  static_cast<double>(r->value));
        if (v) v->ShowChannelDelay(r->channel, r->value);
        RefreshSpeakerImage(r->channel);  // the speaker shows the stored delay too
      }
      return;
    }
    case device::DSP_TRIM_CH: {
      const auto* r = message.RecordAs<device::DspChannelFloatRecord>();
      model::Profile* p = r ? TargetProfile(r->scene) : nullptr;
      if (!p || !ChannelInRange(r->channel)) return;
      // A stored scene keeps the reported level unrounded and is done: it has no page control,
      // nothing goes back to the unit and no mirrors follow.
      if (r->scene != 0) {
        p->outChannels[r->channel].gain = r->value;
        return;
      }
      // A level the unit reports is the one it holds and is not written
      // back: the write would reach the unit after a level set there since
      // and undo it. Only a level the page holds otherwise (to its range,
      // or to tenths of a dB) is, so that the unit holds what the page
      // shows. The mirrored monitor outputs follow either way.
      int tenths = static_cast<int>(std::lround(r->value * 10.0f));
      // ShowChannelTrim returns the level the page ended up with, in tenths of a dB, and that
      // level is what the Profile stores. Without a view the rounded level stands.
      if (v) tenths = v->ShowChannelTrim(r->channel, tenths);
      p->outChannels[r->channel].gain = static_cast<float>(tenths) * 0.1f;
      // The tolerance absorbs float error, since a level such as 0.1 has no exact binary form. A
      // report of -3.3 gives -33 tenths and no write, while -3.27 also gives -33 but differs by
      // 0.03, so -3.3 is sent back.
      if (std::abs(static_cast<double>(tenths) * 0.1 - static_cast<double>(r->value)) > 0.005) {
        SendChTrim(r->channel, true);
      } else {
        CarryChTrimToMirrors(r->channel);
      }
      return;
    }
    case device::DSP_MUTE_CH:
    case device::DSP_PHASE_CH:
    case device::DSP_CH_SOLO:
    case device::DSP_EQ_BYPASS:
    case device::DSP_COMPRESSOR_ON_CH: {
      // These five codes share one record of scene, channel and byte; the code decides which field
      // of the channel it lands in.
      const auto* r = message.RecordAs<device::DspChannelByteRecord>();
      model::Profile* p = r ? TargetProfile(r->scene) : nullptr;
      if (!p || !ChannelInRange(r->channel)) return;
      model::ChannelSettings& ch = p->outChannels[r->channel];
      const bool on = r->value != 0;
      const bool shown = r->scene == 0 && v;
      if (code == device::DSP_MUTE_CH) {
        ch.mute = on ? 1 : 0;
        if (shown) v->ShowChannelMute(r->channel, on);
      } else if (code == device::DSP_PHASE_CH) {
        ch.phase = on ? 1 : 0;
        if (r->scene == 0) {
          if (v) v->ShowChannelPhase(r->channel, on);
          DeviceLog("channel %d phase seleted %d\n", r->channel, on ? 1 : 0);
        }
      } else if (code == device::DSP_CH_SOLO) {
        // Solo keeps the byte as sent, whereas mute, phase, bypass and compressor are reduced to 0
        // or 1. Only the page gets solo as on or off.
        ch.solo = r->value;
        if (r->scene == 0) {
          if (v) v->ShowChannelSolo(r->channel, on);
          DeviceLog("channel %d solo seleted %d\n", r->channel, r->value);
        }
      } else if (code == device::DSP_EQ_BYPASS) {
        ch.bypass = on ? 1 : 0;
        ProcessEqReadTrace().EqBypass(r->scene, r->channel, ch.bypass);
        // The bypass control belongs to the selected channel, so a report for another channel is
        // stored and traced but not shown.
        if (shown && r->channel == profile_.currOutChannel) v->ShowEqBypass(r->channel, on);
      } else {
        ch.compressorOn = on ? 1 : 0;
      }
      return;
    }
    case device::DSP_MIX_CH: {
      const auto* r = message.RecordAs<device::DspMixMaskRecord>();
      if (!r) return;
      // Logged before the range checks, so a dropped record still leaves its numbers in the log.
      DeviceLog("set mix source = %d, ch = %d, mix_in = 0x%x\n", r->source, r->output_channel,
                static_cast<unsigned>(r->input_mask));
      model::Profile* p = TargetProfile(r->scene);
      if (!p || r->output_channel < 0 || r->output_channel >= out || !SourceInRange(r->source)) {
        return;
      }
      // One mask per source and output: bit n set means input n feeds this output.
      // DSP_INPUT_MIX_CH_TRIM below reads the same bits.
      p->inputs[r->source][r->output_channel] = r->input_mask;
      // The page shows the routing of the source now playing; masks of other sources are only
      // stored.
      if (r->scene == 0 && profile_.source == r->source && v) {
        v->ShowRouting(r->output_channel, static_cast<std::uint32_t>(r->input_mask));
      }
      return;
    }
    case device::DSP_CH_TYPE: {
      const auto* r = message.RecordAs<device::DspChannelByteRecord>();
      model::Profile* p = r ? TargetProfile(r->scene) : nullptr;
      if (!p || !ChannelInRange(r->channel)) return;
      p->outputs[r->channel] = r->value;
      // Both tables take the reported type, so the backup does not keep an older type for this
      // output.
      p->outputs_bk[r->channel] = r->value;
      if (r->scene == 0) {
        DeviceLog("DSP_CH_TYPE ch(%d), type(%d)\n", r->channel, r->value);
        if (v) v->ShowOutputTypes(profile_);
        // The whole row is rebuilt, not just this output's picture: the speaker the output had
        // before must be hidden, and RefreshSpeakerRow hides every position before showing those
        // in use.
        RefreshSpeakerRow();
      }
      return;
    }
    case device::DSP_CH_LINK:
      if (const auto* r = message.RecordAs<device::DspLinkRecord>()) OnLink(*r);
      return;
    case device::DSP_CH_LOCK:
      if (const auto* r = message.RecordAs<device::DspLockRecord>()) OnLock(*r);
      return;
    case device::DSP_INPUT_MIX_CH_TRIM: {
      const auto* r = message.RecordAs<device::DspInputMixTrimRecord>();
      if (!r) return;
      DeviceLog("DSP_INPUT_MIX_CH_TRIM source %d, in_ch %d out_ch_x %d, out_ch_y %d\n", r->source,
                r->input_channel, r->first_output, r->last_output);
      model::Profile* p = TargetProfile(r->scene);
      // The outputs must fit the Profile's table, and their span must fit the record, whose trims
      // count from first_output. With outputs 8 to 15, output 10 reads trims[2]. A last_output
      // below first_output passes but leaves the loop nothing to do.
      if (!p || !SourceInRange(r->source) || r->input_channel < 0 ||
          r->input_channel >= model::kMaxInputRows || r->first_output < 0 ||
          r->last_output >= model::kMaxOutChannels ||
          r->last_output - r->first_output >= device::kRecordChannels) {
        return;
      }
      for (int o = r->first_output; o <= r->last_output; ++o) {
        int trim = r->trims[static_cast<std::size_t>(o - r->first_output)];
        // Whether this input feeds output o under the mask held now. The test against 32 comes
        // first because shifting a 32-bit value by 32 or more is undefined.
        const bool routed =
            r->input_channel < 32 &&
            ((static_cast<std::uint32_t>(p->inputs[r->source][o]) >> r->input_channel) & 1u) != 0;
        // A routed input reported with a trim below 1 is stored as 100, while an unrouted one
        // keeps what was sent. The mask is consulted only here, so a DSP_MIX_CH arriving later
        // does not change trims already stored.
        if (trim < 1 && routed) trim = 100;
        p->inputMixVolume[r->source][r->input_channel][o] = trim;
      }
      return;
    }
    case device::DSP_INPUT_THRESHOLD:
      profile_.inputThreshold = value;
      // Exactly -60 shows the switch as on; any other threshold shows it as off. The value is
      // stored even on models without the switch.
      if (m.mENABLE_NOISE_SWITCH && has("option_noise")) v->ShowNoiseSwitch(value == -60);
      return;
    case device::DSP_INPUT_NOISE:
      if (const auto* r = message.RecordAs<device::DspLevelRecord>()) {
        // The levels are only logged. The range is cut to the entries the record holds, so a first
        // of -2 starts at 0 instead of dropping the record.
        for (int i = std::max(r->first, 0); i <= r->last && i < device::kRecordChannels; ++i) {
          DeviceLog("in_ch(%d): noise = %fdB\n", i, static_cast<double>(r->levels[i]));
        }
      }
      return;
    case device::DSP_INPUT_DELAY_CH: {
      const auto* r = message.RecordAs<device::DspInputDelayRecord>();
      model::Profile* p = r ? TargetProfile(r->scene) : nullptr;
      // Here the delays are indexed by the input number itself, not counted from `first` as the
      // mix trims are, so `last` must fit both the Profile's table and the record's array.
      if (!p || !SourceInRange(r->source) || r->first < 0 || r->last >= model::kMaxInputRows ||
          r->last >= device::kRecordChannels) {
        return;
      }
      for (int i = r->first; i <= r->last; ++i) p->inputDelay[r->source][i] = r->delays_ms[i];
      return;
    }
    case device::DSP_HPF_Q_FACT_MODE:
    case device::DSP_LPF_Q_FACT_MODE:
      if (const auto* r = message.RecordAs<device::DspQModeRecord>()) {
        for (int i = r->first; i <= r->last && i < device::kRecordChannels; ++i) {
          if (code == device::DSP_HPF_Q_FACT_MODE) {
            DeviceLog("ch(%d): hpf_q_fact->mode = %d\n", i, r->modes[i]);
          } else {
            DeviceLog("ch(%d): lpf_q_fact->mode = %d\n", i, r->modes[i]);
          }
        }
      }
      return;
    case device::DSP_FACTORY_PRESET:
      DeviceLog("factory preset mode = %d\n", value);
      return;
    case device::DSP_SETUP_MODE:
      DeviceLog("setup_mode mode = %d\n", value);
      return;
    case device::DSP_AUTO_EFFECTION_ON_OFF_CONTROL:
      profile_.autoEffect = value;
      if (value != 0 && has("btn_auto_on")) v->ShowAutoOn(true);
      return;
    case device::DSP_COMPRESSOR_SETTING: {
      const auto* r = message.RecordAs<device::DspCompressorRecord>();
      if (!r || !ChannelInRange(r->channel)) return;
      model::Profile& p = profile_;  // the current Profile, whatever the scene
      p.compArg1[r->channel] = r->bypass;
      p.compThreshold[r->channel] = r->threshold;
      p.compArg3[r->channel] = r->ratio;
      p.compAttack[r->channel] = r->attack_ms;
      p.compRelease[r->channel] = r->release_ms;
      p.compArg6[r->channel] = r->soft_knee;
      return;
    }
    case device::DSP_COMPRESSOR_SETTING2: {
      const auto* r = message.RecordAs<device::DspCompressorRecord>();
      if (!r || !ChannelInRange(r->channel)) return;
      // The same record type as DSP_COMPRESSOR_SETTING, but only these three fields are taken;
      // bypass, ratio and soft knee keep their earlier values.
      profile_.compThreshold[r->channel] = r->threshold;
      profile_.compAttack[r->channel] = r->attack_ms;
      profile_.compRelease[r->channel] = r->release_ms;
      return;
    }
    case device::DSP_AMP_MUTE:
      // The unit reports mute and the page shows the amplifier being on, hence the inversion.
      if (v) v->ShowAmpOn(value == 0);
      return;
    case device::DSP_REM_OUT:
      if (const auto* r = message.RecordAs<device::DspBytePairRecord>()) {
        DeviceLog("DSP_REM_OUT rem_out1 = %d, rem_out1 = %d\n", r->first, r->second);
        if (v) v->ShowRemOut(r->first != 0, r->second != 0);
      }
      return;
    case device::DSP_DSP_STATUS:
      DeviceLog("DSP_DSP_STATUS on_off = %d\n", value);
      DisconectDSP(true, false);
      if (value == 0 && v) v->ShowTips("${dsp_is_off}");
      return;
    case device::DSP_CROSS_SOURCE_MIX:
    case device::DSP_CROSS_SOURCE_MIX_CS47048:
      if (const auto* r = message.RecordAs<device::DspCrossSourceRecord>()) {
        OnCrossSource(*r, code == device::DSP_CROSS_SOURCE_MIX_CS47048);
      }
      return;
    case device::DSP_SPK_OHM:
      DeviceLog("DSP_SPK_OHM spk_ohm = %d\n", value);
      if (v) v->ShowSpkOhm(value != 0);
      return;
    case device::DSP_OUPUT_BRIDGE:
      if (const auto* r = message.RecordAs<device::DspBridgeRecord>()) {
        std::string flags;
        for (int i = 0; i < r->count && i < device::kRecordChannels; ++i) {
          flags += platform::Format("%d, ", r->values[static_cast<std::size_t>(i)]);
        }
        DeviceLog("DSP_OUPUT_BRIDGE bridge count = %d, bridge%s\n", r->count, flags);
        // There is one flag for every two outputs, so with 8 outputs no more than four are
        // applied, even though the log line above lists all that the record holds.
        for (int i = 0; i < r->count && i < out / 2 && i < device::kRecordChannels; ++i) {
          if (v) v->ShowBridge(i, r->values[static_cast<std::size_t>(i)] != 0);
          SetChBridge(i, r->values[static_cast<std::size_t>(i)] != 0, false, false);
        }
      }
      return;
    case device::DSP_NOISE_GATE:
      DeviceLog("DSP_NOISE_GATE noise_gate = %d\n", value);
      profile_.noiseGate = value;
      if (v) v->ShowNoiseGate(value != 0);
      return;
    case device::DSP_NOISE_GATE_DRC_GAIN:
      DeviceLog("DSP_NOISE_GATE_DRC_GAIN noise_gate_drc_gain index = %d\n", value);
      // The unit sends an index, not a gain: 32 becomes 0 and 20 becomes -12.
      profile_.noiseGateDrcGain = static_cast<float>(value) - 32.0f;
      return;
    case device::DSP_NOISE_GATE_THRESHOLD:
      DeviceLog("DSP_NOISE_GATE_THRESHOLD noise_gate_threshold index = %d\n", value);
      // Each index step lowers the threshold by 1.5 from -30: index 0 gives -30 and index 20 gives
      // -60.
      profile_.noiseGateThreshold = static_cast<float>(value) * -1.5f - 30.0f;
      return;
    case device::DSP_SPK_OHM13_21:
      if (const auto* r = message.RecordAs<device::DspBytePairRecord>()) {
        DeviceLog("DSP_SPK_OHM13_21 spk_ohm13 = %d spk_ohm21 = %d\n", r->first, r->second);
        if (v) v->ShowSpkOhm13And21(r->first != 0, r->second != 0);
      }
      return;
    case device::DSP_A2B_CTRL: {
      const device::A2BBlock block = link_->GetA2BBlock();
      // The message carries only the subtype; the system and its validity come from the block the
      // link holds. The live Profile must be updated before the cache update below, which copies
      // its A2B fields.
      profile_.SetA2bCtrl(block.system, value, block.valid ? 1 : 0, true);
      DeviceLog("DSP_A2B_CTRL vehicle=%s system=0x%02x subtype=0x%02x valid=%d\n",
                profile_.GetA2bVehicleId(), static_cast<unsigned>(block.system),
                static_cast<unsigned>(value & 0xFF), block.valid ? 1 : 0);
      const std::string key = session_.devices.Selection().key;
      if (!key.empty()) {
        // Unlike the volume, this creates a cached Profile when the unit has none. The closure
        // runs under the cache's non-recursive mutex, so it must not call the cache again.
        session_.profile_cache.Update(
            key, true, [this](model::Profile& cached) { cached.CopyA2bFields(profile_); });
      }
      return;
    }
    case device::DSP_HI_LEVEL_16CH_SWITCH:
      if (m.mSUPPORT_HI_LEVEL_16CH_SWITCH) {
        if (v) v->ShowHiLevel16ChSwitch(value != 0);
        DeviceLog("DSP_HI_LEVEL_16CH_SWITCH value=%d\n", value);
      }
      return;
    default:
      // Records of the codes not acted on are freed with their message.
      return;
  }
}

// Turns the unit's raw volume into the page's scale, then stores the rounded result in the live
// Profile and in the selected unit's cached one. The pending main volume timer is stopped first,
// as a report has now arrived.
void EqualizerManager::OnMainVolume(std::int32_t raw) {
  const model::ModelConfig& m = model::CurrentModel();
  if (main_window_.load()) platform::KillTimer(main_window_.load(), MAIN_VOLUME_TIMER);
  double v = raw;
  DeviceLog("DSP_VOLUME raw=%g map=%d\n", v, static_cast<int>(m.mVOLUME_MAP));
  if (m.mVOLUME_MAP) {
    // On mapped models the raw value is logarithmic: at mMAIN_VOLUME_MIN the result is 1, and
    // every 41.25 above it multiplies by ten, so 33 above gives 10^0.8, about 6.3.
    v = std::pow(10.0, (v - m.mMAIN_VOLUME_MIN) / 41.25);
  } else {
    v = v - m.mMAIN_VOLUME_VALUE_DIFF_TO_UI;
  }
  // Applied to both scales. On an unmapped model with a difference of 0 and a maximum of 10, raw
  // 20 becomes 24.
  v += m.mMAIN_VOLUME_MAX - 6;
  // The slider's range limits the value only when the page has that slider; otherwise the computed
  // value is kept as it is.
  if (view_ && view_->HasControl("slider_main_volume")) {
    v = std::clamp(v, static_cast<double>(m.mMAIN_VOLUME_SLIDER_MIN),
                   static_cast<double>(m.mMAIN_VOLUME_SLIDER_MAX));
  }
  const int ui = static_cast<int>(std::lround(v));
  const std::string key = session_.devices.Selection().key;
  DeviceLog("DSP_VOLUME mapped=%g ui=%d cacheDevice=%s\n", v, ui, key);
  profile_.mainVolume = ui;
  if (!key.empty()) {
    // With create false, a volume report alone does not add a Profile for a unit that has none
    // cached; such an entry would hold defaults in everything but the volume.
    session_.profile_cache.Update(key, false, [ui](model::Profile& p) { p.mainVolume = ui; });
  }
  // The view gets both forms, for example 24 and 24.4; the Profile keeps only the whole number.
  if (view_) view_->ShowMainVolume(ui, static_cast<float>(v));
}

void EqualizerManager::OnEqBand(const device::DspEqBandRecord& r) {
  model::Profile* p = TargetProfile(r.scene);
  if (!p || !ChannelInRange(r.channel)) return;
  int n = p->GetEqSize(r.channel);
  // On this model the first six channels accept 20 bands more than GetEqSize reports. The cap on
  // the next line keeps the sum inside the band table.
  if (model::CurrentModel().mSwModelID == 47 && r.channel < 6) n += 20;
  n = std::min(n, model::kMaxEqBands);
  if (r.band < 0 || r.band >= n) return;
  model::EqBand& band = p->GetChannelEqBands(r.channel)[r.band];
  band.freq = r.frequency;
  band.q = r.q;
  band.gain = r.gain;
  band.type = static_cast<std::uint8_t>(r.band_type);
  // Traced before the live-scene adjustments below, so the trace has the gain as the unit sent it,
  // even for an all-pass band.
  ProcessEqReadTrace().EqBand(r.scene, r.channel, r.band, band);
  // Stored scenes keep the band as received; the enable flag and the all-pass rule apply to the
  // live Profile only.
  if (r.scene != 0) return;
  band.enable = 1;
  // An all-pass band is held with zero gain, whatever gain the record carried.
  if (band.type == model::kEqAllPass) band.gain = 0.0f;
  if (!view_) return;
  if (r.channel == profile_.currOutChannel) view_->ShowEqBand(r.channel, r.band);
  // Requested for a band of any channel, while the band's own controls are updated only for the
  // selected one.
  view_->ScheduleEqRefresh();
}

// Applies a reported link state. For a stored scene only the mode is kept; for the live scene the
// partner table is rebuilt as well, and the page is brought up to date once the table is final.
// Only a link value of 1 counts as linked.
void EqualizerManager::OnLink(const device::DspLinkRecord& r) {
  const model::ModelConfig& m = model::CurrentModel();
  const int out = OutCount();
  if (r.scene != 0) {
    if (model::Profile* p = TargetProfile(r.scene)) p->linkMode = r.link == 1 ? 1 : 0;
    return;
  }
  model::Profile& p = profile_;
  if (r.link == 1) {
    p.linkMode = 1;
    // Linked outputs are also locked. OnLock keeps the same rule from its side by ending the link
    // when the lock goes.
    p.lockMode = 1;
    if (!m.mSELECT_LINK_CHANNEL) {
      // Cleared first because the record names only the linked pairs; an output it leaves out must
      // end with -1 and not with a former partner.
      for (int ch = 0; ch < out; ++ch) p.linkOutputs[ch] = -1;
      for (int i = 0; i < out / 2 && i < static_cast<int>(r.links.size()); ++i) {
        // Each byte packs two output numbers, so 0x23 links outputs 2 and 3 with each other. Equal
        // halves, as in 0x00 or 0x44, name no pair, and a number beyond the model's outputs is
        // skipped.
        const int a = r.links[static_cast<std::size_t>(i)] >> 4;
        const int b = r.links[static_cast<std::size_t>(i)] & 0x0F;
        if (a != b && a < out && b < out) {
          DeviceLog("channel link from %d to %d\n", a, b);
          p.linkOutputs[a] = b;
          p.linkOutputs[b] = a;
        }
      }
    } else {
      // The unit reports no pairs for these models: every output is linked
      // with the channel holding its left/right counterpart type.
      model::ComputeLinkPartners(p);
      if (view_ && m.mHAS_LINK_SEL_CH_BUTTON) view_->EnableLinkGroupButtons(false);
    }
    if (view_) view_->ShowLinkLock(true, true);
  } else {
    p.linkMode = 0;
    // Unlinking clears the whole table but leaves the lock as it was, since outputs may be locked
    // without being linked.
    for (int& partner : p.linkOutputs) partner = -1;
    if (view_) view_->ShowLinkLock(false, p.lockMode != 0);
  }
  // Done last, after the mode and partners are settled, so that reselecting the channel works from
  // the new link state.
  if (view_) view_->ReselectChannel(p.currOutChannel);
}

void EqualizerManager::OnLock(const device::DspLockRecord& r) {
  // The reported lock state is applied only on models that hide the lock
  // button, as the unit's firmware expects.
  if (!model::CurrentModel().mLOCK_HIDE) return;
  if (r.scene != 0) {
    if (model::Profile* p = TargetProfile(r.scene)) p->lockMode = r.lock == 1 ? 1 : 0;
    return;
  }
  model::Profile& p = profile_;
  p.lockMode = r.lock == 1 ? 1 : 0;
  // A link cannot outlast the lock. The mode and all partners are cleared here, and the unit is
  // told as well, because its record reported only the lock.
  if (!p.lockMode && p.linkMode == 1) {
    p.linkMode = 0;
    for (int& partner : p.linkOutputs) partner = -1;
    link_->CH_Link_Ctrl(0, 0, {}, false);
  }
  if (view_) {
    view_->ShowLinkLock(p.linkMode != 0, p.lockMode != 0);
    // Reselecting is needed only after an unlock, the case in which the partners may just have
    // been cleared.
    if (!p.lockMode) view_->ReselectChannel(p.currOutChannel);
  }
}

void EqualizerManager::OnCrossSource(const device::DspCrossSourceRecord& r, bool cs47048) {
  const model::ModelConfig& m = model::CurrentModel();
  // Models with neither cross-source mixing nor split channels ignore the record before anything
  // is logged or stored.
  if (!m.mENABLE_CROSS_SOURCE_MIX && m.mSPLIT_CROSS_SOURCE_MIX_CH <= 0) return;
  if (cs47048) {
    DeviceLog(
        "set cross source mix cs47048, source = %d, ch = %d, with source = %d, ch = %d, gain = "
        "%d\n",
        r.source, r.channel, r.vice_source, r.vice_channel, r.vice_gain);
  } else {
    DeviceLog("set cross source mix, source = %d, ch = %d, with source = %d, ch = %d, gain = %d\n",
              r.source, r.channel, r.vice_source, r.vice_channel, r.vice_gain);
  }
  // The CS47048 form may also address the split channels, which follow the ordinary inputs: with 8
  // inputs and 4 split channels it reaches channel 11, the other form channel 7.
  const int bound = m.mMAX_INPUT_CHANNEL_NUMBER + (cs47048 ? m.mSPLIT_CROSS_SOURCE_MIX_CH : 0);
  model::Profile* p = TargetProfile(r.scene);
  if (!p || !SourceInRange(r.source) || r.channel >= bound || r.channel >= model::kMaxInputRows) {
    return;
  }
  p->csmViceSource[r.source][r.channel] = r.scene != 0 ? r.vice_source - 81 : r.vice_source;
  p->csmViceCh[r.source][r.channel] = r.vice_channel;
  // The gain is sent with an offset of 32, so 32 is stored as 0 and 20 as -12. For the CS47048
  // form the sent gain is not used and -32 is stored.
  p->csmViceGain[r.source][r.channel] = (cs47048 ? 0 : r.vice_gain) - 32;
}

// ---- microcontroller, karaoke and scene values -------------------------------

void EqualizerManager::ReadMcuValueCallback(const Message& message) {
  const auto code = static_cast<std::uint8_t>(message.wParam);
  const auto value = static_cast<std::int32_t>(message.lParam);
  DeviceLog("ReadMcuValueCallback 0x%02x\n", static_cast<unsigned>(code));
  switch (code) {
    case device::MCU_HANDSHAKE:
      OnHandshakeValue(message.RecordAs<device::HandshakeValueRecord>());
      return;
    case device::MCU_GET_DSPFLASH_VER:
      if (const auto* r = message.RecordAs<device::McuFlashVersionRecord>()) {
        // The flash version is in the second group of the record's fields: entries 4 to 7 go to
        // positions 0 to 3.
        for (int i = 0; i < 4; ++i)
          profile_.dspFlashVer[i] = r->fields[static_cast<std::size_t>(4 + i)];
      }
      return;
    case device::MCU_GET_BT_VER:
      OnBtVersionValue(message.RecordAs<device::McuBtVersionRecord>());
      return;
    case device::MCU_POWEROFF_DELAY:
      profile_.powerOffDelay = static_cast<std::uint32_t>(value);
      return;
    case device::MCU_ACC: {
      profile_.acc = value;
      // The value is already stored at this point, so a page without the slider loses only the
      // display.
      if (!view_ || !view_->HasControl("slider_acc")) return;
      view_->ShowAcc(value);
      return;
    }
    case device::MCU_PING:
      DeviceLog("MCU_PING recved in ReadMcuValueCallback\n");
      return;
    case device::MCU_USB_POWER:
      DeviceLog("MCU_USB_POWER_PIN usb option:%d\n", value);
      // The flag is the inverse of the reported option: 0 is stored as 1 and any other value as 0.
      mUsbUdpOrScp.store(value == 0 ? 1 : 0);
      if (view_) view_->ShowUsbMode(mUsbUdpOrScp.load());
      return;
    case device::MCU_REMOUT_DELAY:
      profile_.remOutDelay = value;
      return;
    default:
      return;
  }
}

// Takes over the identity a unit gave in its handshake: checks that the message still describes
// the current connection, stores the model and version, picks the matching model configuration,
// gives the link its parameters and starts the Bluetooth version query. The configuration must be
// chosen before the last two steps, which depend on it.
void EqualizerManager::OnHandshakeValue(const device::HandshakeValueRecord* r) {
  // One copy of the link's state is used for every comparison below. The message waited in the
  // window's queue, and by now the link may have a new session, another unit or a mode other than
  // the application's.
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  const bool app = link_->IsHandshakeCurrent(snapshot) && snapshot.mode == device::kModeApplication;
  if (!r || IsFactoryResetRecoveryActive() || !app || r->session != snapshot.session ||
      r->model != snapshot.model || r->version_major != snapshot.version_major ||
      r->version_minor != snapshot.version_minor) {
    DeviceLog(
        "ignore stale/blocked MCU_HANDSHAKE UI message info=%p current_model=%d "
        "current_version=%d.%d app_handshake=%d recovery=%d\n",
        static_cast<const void*>(r), snapshot.model, snapshot.version_major, snapshot.version_minor,
        app ? 1 : 0, IsFactoryResetRecoveryActive() ? 1 : 0);
    return;
  }
  const auto not_match_box = [this, r] {
    const std::string text = model::Labelled(
        model::CurrentTextSource().LookupText("${device_not_match}"), std::to_string(r->model));
    if (view_) view_->ShowTips(text);
  };
  // An unknown firmware model is reported to the user and changes nothing: neither the Profile nor
  // the model configuration is touched.
  if (model::findModel(r->model) < 0) {
    not_match_box();
    return;
  }
  profile_.fwModelId = r->model;
  profile_.fwMainVer = r->version_major;
  profile_.fwSlaveVer = r->version_minor;
  const std::string key = session_.devices.Selection().key;
  // Stays -1 when the configuration cannot be decided here; changeModel is then skipped and the
  // current one remains.
  int index = -1;
  auto& registry = device::DeviceRegistry::Instance();
  // Several configurations can share one firmware id, so what the registry remembers for this unit
  // comes first. Without it, the id decides only if exactly one configuration has it.
  if (!key.empty() && registry.HasSwModelIdx(key)) {
    index = device::resolveSwModelIdxForDevice(key, r->model);
    DeviceLog("MCU_HANDSHAKE: sw cache hit device=%s swIdx=%d\n", key, index);
  } else if (model::CountModelsWithFwId(r->model) == 1) {
    index = model::findModel(r->model);
  } else {
    DeviceLog("MCU_HANDSHAKE: multi-match FW=%d, skip changeModel (mcuConnectDSP handles)\n",
              r->model);
  }
  if (index >= 0) device::changeModel(index, main_window_.load());
  // Read after changeModel, so that the link gets the channel counts and precision of the newly
  // chosen model and not of the one before.
  const model::ModelConfig& m = model::CurrentModel();
  link_->SetModelParams(static_cast<std::uint8_t>(m.mFwModelID & 0xFF), m.mOUT_CHANNEL_NUMBER,
                        m.mMAX_INPUT_CHANNEL_NUMBER + m.mSPLIT_CROSS_SOURCE_MIX_CH,
                        m.mSUPPORT_FLOAT_TRIM ? 1 : 0, m.mEQ_FACTOR_PRECISION == 3 ? 1 : 0, 0);
  DeviceLog("MCU_HANDSHAKE model=%d, version:%d.%d, normal_mode=%d\n", r->model, r->version_major,
            r->version_minor, link_->IsApplicationModeConfirmed() ? 1 : 0);
  StartBtFwVersionQuery();
  // Can still differ when the configuration was left unchanged above. The user is told, but the
  // Profile keeps the reported model and version.
  if (m.mCheckID && r->model != m.mFwModelID && link_->IsApplicationModeConfirmed()) {
    not_match_box();
  }
}

// Stores and shows a Bluetooth firmware version reply, and moves the query on: a valid reply ends
// it, and a first invalid one starts the retry phase run by the watchdog timer.
void EqualizerManager::OnBtVersionValue(const device::McuBtVersionRecord* r) {
  if (!r) return;
  const model::ModelConfig& m = model::CurrentModel();
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  const bool app = link_->IsHandshakeCurrent(snapshot) && snapshot.mode == device::kModeApplication;
  // Replies count only for the session they were asked in, and only while the unit's firmware
  // model agrees with the chosen configuration.
  if (!app || snapshot.session != r->session || m.mSwModelID != 124 ||
      snapshot.model != m.mFwModelID) {
    DeviceLog(
        "ignore stale/unmatched MCU_GET_BT_VER response session=%ld current=%ld model=%d "
        "sw=%d\n",
        static_cast<long>(r->session), static_cast<long>(snapshot.session), snapshot.model,
        m.mSwModelID);
    return;
  }
  const bool ok = r->valid == 1 && r->model == 6;
  const bool own_session = r->session == bt_query_.session;
  // Within one query an invalid reply that arrives after a valid one is ignored, as it would
  // otherwise replace a known version with -1.
  if (!ok && own_session && profile_.btVerValid && profile_.btVer[0] == 6) {
    DeviceLog("ignore late invalid MCU_GET_BT_VER response after valid version session=%ld\n",
              static_cast<long>(r->session));
    return;
  }
  profile_.btVer[0] = r->model;
  profile_.btVerValid = ok ? 1 : 0;
  // An invalid reply leaves -1 in both version fields, so an older number is not taken for the
  // current one.
  profile_.btVer[1] = ok ? r->version_major : -1;
  profile_.btVer[2] = ok ? r->version_minor : -1;
  if (view_) view_->ShowBtFwVersion(ok, r->model, profile_.btVer[1], profile_.btVer[2]);
  // Only the first invalid reply starts the retries. A later one finds retryActive or retryBlocked
  // set and leaves the timer and the counters alone. The window is required because the timer
  // belongs to it.
  if (!ok && own_session && !bt_query_.retryActive && !bt_query_.retryBlocked &&
      main_window_.load()) {
    // The initial phase is closed and its timer stopped before the new one is armed, so the
    // retries start from zero and the two phases do not overlap.
    bt_query_.initialActive = 0;
    bt_query_.initialSends = 0;
    bt_query_.retrySends = 0;
    KillBtWatchdog();
    const bool armed = ArmBtWatchdog();
    bt_query_.retryActive = armed ? 1 : 0;
    if (!armed) {
      // Without a timer nothing would drive the retries, so a restart is noted as pending, and the
      // block keeps further invalid replies from trying to arm it again.
      bt_query_.restartPending = 1;
      bt_query_.retryBlocked = 1;
      DeviceLog("failed to schedule MCU_GET_BT_VER retry timer\n");
    }
  } else if (ok) {
    KillBtWatchdog();
    ClearBtPhases(false);
    bt_query_.restartPending = 0;
  }
}

// Karaoke values go straight into the live Profile; they carry no scene, and no page control is
// updated from here. Unknown codes are logged and ignored.
void EqualizerManager::ReadKtvValueCallback(const Message& message) {
  const auto code = static_cast<std::uint8_t>(message.wParam);
  const auto value = static_cast<std::int32_t>(message.lParam);
  DeviceLog("ReadKtvValueCallback 0x%02x\n", static_cast<unsigned>(code));
  model::Profile& p = profile_;
  switch (code) {
    case device::KTV_MIC_VOLUME:
      p.ktvMicVolume = value;
      break;
    case device::KTV_MUSIC_VOLUME:
      p.ktvMusicVolume = value;
      break;
    case device::KTV_HOWLING:
      p.ktvHowling = value;
      break;
    case device::KTV_ECHO_LEVEL:
      p.ktvEchoLevel = value;
      break;
    case device::KTV_ECHO_DELAY:
      p.ktvEchoDelay = value;
      break;
    case device::KTV_REVERB_LEVEL:
      p.ktvReverbLevel = value;
      break;
    case device::KTV_REVERB_TIME:
      p.ktvReverbTime = value;
      break;
    case device::KTV_VOICE_CHANGER:
      p.ktvVoiceChanger = value;
      break;
    case device::KTV_BASS_GAIN:
      p.ktvBassGain = value;
      break;
    case device::KTV_TREBLE_GAIN:
      p.ktvTrebleGain = value;
      break;
    default:
      break;
  }
}

// Receives the names of the stored scenes and the mask of those that are valid. Both are kept in
// the manager itself, not in the scenes' Profiles.
void EqualizerManager::ReadSenceValueCallback(const Message& message) {
  const auto code = static_cast<std::uint8_t>(message.wParam);
  DeviceLog("ReadSenceValueCallback 0x%02x\n", static_cast<unsigned>(code));
  if (code == device::FLASH_SCENE_NAME) {
    const auto* r = message.RecordAs<device::SceneNameRecord>();
    if (!r) return;
    // Slots count from 0 here, whereas TargetProfile counts stored scenes from 1.
    if (r->scene_index < 0 || r->scene_index >= kSceneCount) {
      DeviceLog("scene name for slot %d dropped\n", r->scene_index);
      return;
    }
    // The name may fill its field with no terminating zero, so the search also stops at the
    // field's end.
    std::size_t length = 0;
    while (length < r->name.size() && r->name[length] != 0) ++length;
    std::u16string name = platform::Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(r->name.data()), length));
    // The limit is applied after the conversion and therefore counts UTF-16 units, not the bytes
    // the unit sent.
    if (name.size() > kSceneNameChars - 1) name.resize(kSceneNameChars - 1);
    scene_names_[static_cast<std::size_t>(r->scene_index)] = name;
  } else if (code == device::FLASH_SCENE_VALID) {
    const auto* r = message.RecordAs<device::SceneValidRecord>();
    if (!r) return;
    scene_valid_mask_ = r->valid_mask;
    // Tells a reported mask of 0, meaning no valid scene, from a mask that has not been reported
    // yet.
    scene_valid_known_ = true;
    DeviceLog("FLASH_SCENE_VALID 0x%02x\n", static_cast<unsigned>(r->valid_mask));
  }
}

}  // namespace velmox::control
