// The mixer's logic without a window.
#include "dialogs/mixer_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "model/conversions.h"
#include "model/delay_resolution.h"
#include "model/typed_value.h"
#include "model/unit_text.h"
#include "platform/log.h"

namespace velmox::dialogs {

using platform::LogPrint;

namespace {

// The process-wide re-entry byte of the cell update path.
bool g_in_vol_changed = false;

// Returns 0 for an input outside 0..31, so setting or clearing it leaves a mask unchanged and the
// shift stays below the width of the type. The shift is unsigned because input 31 lands on the
// sign bit.
std::int32_t RowBit(int input) {
  return input >= 0 && input < 32 ? static_cast<std::int32_t>(1u << input) : 0;
}

// A typed whole number of dB (model/typed_value.h), a fraction at the
// nearest (control::HeldWhole), held to lo..hi in double before it becomes
// an int; nullopt when the text is no value.
std::optional<int> TypedDecibels(std::string_view text, int lo, int hi) {
  const std::optional<double> typed = model::ReadTypedValue(text, model::Unit::kDecibel);
  if (!typed) return std::nullopt;
  return static_cast<int>(
      control::HeldWhole(std::clamp(*typed, static_cast<double>(lo), static_cast<double>(hi))));
}

// Rounds the magnitude and then restores the sign, so 2.5 gives 3 and -2.5 gives -3. The clamp
// comes before the cast because converting a double outside int's range is undefined.
int RoundHalfAway(double v) {
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return static_cast<int>(std::clamp(r, -2147483648.0, 2147483647.0));
}

}  // namespace

// Two digits for each part: source 3, channel 5 gives "0305". Read as a number that is 305, the
// form OnViceSourceSelected takes apart again with / 100 and % 100.
std::string ViceTag(int vice_source, int vice_channel) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "%02d%02d", vice_source, vice_channel);
  return tag;
}

// The position in the table is the source number, so the order of the names matters. A number
// outside 0..9 falls back to the first name, and the result is never null.
const char* GetSourceKeyName(int source) {
  static constexpr const char* kNames[] = {"source_opt", "source_coax", "source_bt",  "source_aux",
                                           "source_low", "source_hi",   "source_dmp", "source_udp",
                                           "source_scp", "source_a2b"};
  return source >= 0 && source < 10 ? kNames[source] : "source_opt";
}

MixerModel::MixerModel(model::Profile& profile, MixerLink& link, int source)
    : profile_(profile), link_(link), m_(model::CurrentModel()), source_(source) {
  // source_ indexes the profile's arrays throughout the model without another check, so a number
  // out of range has to be replaced before its first use.
  if (source_ < 0 || source_ >= model::kSourceCount) source_ = 0;
  int count = profile_.GetSourceInputCount(source_);
  // A positive limit replaces the profile's count outright, even if it is the larger of the two;
  // the clamp below then bounds whichever was taken.
  if (source_ == model::kSourceHi && m_.mMIXER_HI_LEVEL_LIMIT_CH_NUM > 0) {
    count = m_.mMIXER_HI_LEVEL_LIMIT_CH_NUM;
  }
  count = std::clamp(count, 0, kMaxColumns);
  source_input_count_ = count;
  extra_ = profile_.GetA2bCrossSourceExtra(source_);
  // The extra inputs come on top of the source's own, and the sum is held to kMaxColumns.
  // source_input_count_ keeps the count without them.
  input_count_ = extra_ > 0 ? std::min(count + extra_, kMaxColumns) : count;

  LogPrint("mSource = %d\n", source_);
  // The source alone decides here, through a model flag for aux, low and hi. The two checks after
  // the switch can take the result away but never grant it.
  switch (source_) {
    case model::kSourceOpt:
    case model::kSourceCoax:
    case model::kSourceBt:
    case model::kSourceDmp:
    case model::kSourceUdp:
    case model::kSourceScp:
      has_mixer_source_ = true;
      break;
    case model::kSourceAux:
      has_mixer_source_ = m_.mSUPPORT_AUX_CROSS_SOURCE_MIXER;
      break;
    case model::kSourceLow:
      has_mixer_source_ = m_.mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER;
      break;
    case model::kSourceHi:
      has_mixer_source_ = m_.mSUPPORT_HI_LEVEL_CROSS_SOURCE_MIXER;
      break;
    default:
      has_mixer_source_ = false;
  }
  if (!m_.mENABLE_CROSS_SOURCE_MIX && !m_.mENABLE_SPLIT_CROSS_SOURCE_MIX) has_mixer_source_ = false;
  // Extra inputs and cross-source columns exclude each other: with extras present the columns past
  // mMIXER_MAX_INPUT_CH stay hidden (see IsInputColumnVisible).
  if (extra_ > 0) has_mixer_source_ = false;
  LogPrint("mHasMixerSource = %d\n", has_mixer_source_ ? 1 : 0);
}

// ---- geometry ---------------------------------------------------------------

int MixerModel::ColumnCount() const {
  // The ordinary input columns come first and the split cross-source columns follow them;
  // MapInputIndex relies on that order.
  return std::clamp(m_.mMIXER_MAX_INPUT_CH + m_.mSPLIT_CROSS_SOURCE_MIX_CH, 0, kMaxColumns);
}
int MixerModel::OutputRows() const {
  return std::clamp(m_.mMIXER_MAX_OUTPUT_CH, 0, kMaxOutputs);
}
// Never more than OutputRows or kMaxOutputs, so a loop up to this count can index the per-output
// arrays without a check of its own.
int MixerModel::OutputCount() const {
  return std::clamp(m_.mOUT_CHANNEL_NUMBER, 0, std::min(OutputRows(), kMaxOutputs));
}

// Translates a grid column into the input number used by the profile and the link. Ordinary
// columns map to themselves; cross-source columns are moved down to follow the source's own
// inputs. With mMIXER_MAX_INPUT_CH 16 and 6 inputs, column 16 is input 6 and column 17 is input 7.
// Returns -1 for a column without an input, which callers test before indexing.
int MixerModel::MapInputIndex(int column) const {
  if (column < 0) return -1;
  const int input =
      column < m_.mMIXER_MAX_INPUT_CH ? column : column + input_count_ - m_.mMIXER_MAX_INPUT_CH;
  return input >= 0 && input < kMaxColumns ? input : -1;
}

int MixerModel::ColumnOfInput(int input) const {
  if (input < m_.mMIXER_MAX_INPUT_CH) return input;
  return input - input_count_ + m_.mMIXER_MAX_INPUT_CH;
}

// Leaves a gap between the source's last input and the first cross-source column. With 6 inputs
// and mMIXER_MAX_INPUT_CH 16, columns 0..5 show, 6..15 are hidden, and 16 onwards show if
// has_mixer_source_ is set. The gap matters because MapInputIndex gives columns 6 and 16 the same
// input.
bool MixerModel::IsInputColumnVisible(int column) const {
  if (column < 0 || column >= ColumnCount() || MapInputIndex(column) < 0) return false;
  if (column < input_count_) return true;
  return column >= m_.mMIXER_MAX_INPUT_CH && has_mixer_source_;
}

// The gate of the cell update path: OnVolChanged drops a change for a cell that fails this test,
// before anything is stored or sent.
bool MixerModel::IsCellActive(int column, int output) const {
  return output >= 0 && output < OutputCount() && IsInputColumnVisible(column);
}

// ---- mask and values --------------------------------------------------------------

std::int32_t& MixerModel::Mask(int output) {
  // A reference into the profile itself, with no range check: the caller must have checked
  // `output`, as mixEnable does, or be looping below OutputCount.
  return profile_.inputs[source_][output];
}

std::int32_t* MixerModel::Volumes(int input) {
  // The input's row of volumes, one for each output. Writing through it changes the profile
  // directly, and the caller answers for the range of `input`.
  return profile_.inputMixVolume[source_][input];
}

// Routing is held as one mask for each output with a bit for each input: input 3 is routed to an
// output when that output's mask has 0x08 set. A cell out of range counts as not routed.
bool MixerModel::IsMixEnabled(int column, int output) const {
  const int input = MapInputIndex(column);
  if (input < 0 || output < 0 || output >= kMaxOutputs) return false;
  // Inputs past the mask's 32 bits are routed by their trim alone.
  if (input >= 32) return profile_.inputMixVolume[source_][input][output] > 0;
  return (profile_.inputs[source_][output] & RowBit(input)) != 0;
}

// Changes the routing bit alone; the caller stores the volume and sends the trim. With mask 0x05,
// switching input 1 on gives 0x07. For input 32 and up RowBit is 0 and the mask stays as it is, so
// there the stored volume has to carry the routing.
void MixerModel::mixEnable(int column, int output, bool on) {
  const int input = MapInputIndex(column);
  if (input < 0 || output < 0 || output >= kMaxOutputs) return;
  LogPrint("mixEnable(%d=>%d): %d\n", column, output, on ? 1 : 0);
  std::int32_t& mask = Mask(output);
  LogPrint("out %d inputs = 0x%02x =>", output, static_cast<unsigned>(mask));
  if (on) {
    mask |= RowBit(input);
  } else {
    mask &= ~RowBit(input);
  }
  // The new mask ends the line the old one began.
  platform::LogLineContinuation continuation;
  LogPrint(" 0x%02x\n", static_cast<unsigned>(mask));
}

// Outputs 2n and 2n+1 form pair n, so 4 and 5 share pair 2. The test for a negative output is
// needed because -1 / 2 is 0 in C++ and would otherwise read pair 0.
bool MixerModel::IsBridgedPair(int output) const {
  const int pair = output / 2;
  return output >= 0 && pair < kBridgePairs && profile_.bridgeOutputs[pair] != 0;
}

// The volume a cell gets when it is routed with nothing stored. With mUSE_LESS_PERCENT_ON_SWITCH a
// bridged output gets half, in whole numbers: 75 becomes 37.
int MixerModel::DefaultVolume(int output) const {
  if (!m_.mUSE_LESS_PERCENT_ON_SWITCH) return 100;
  return IsBridgedPair(output) ? m_.mLESS_PERCENT / 2 : m_.mLESS_PERCENT;
}

// The raw stored number, whether or not the cell is routed. GetEffectiveVolume is the one to ask
// for what the cell amounts to.
int MixerModel::StoredVolume(int column, int output) const {
  const int input = MapInputIndex(column);
  if (input < 0 || output < 0 || output >= kMaxOutputs) return 0;
  return profile_.inputMixVolume[source_][input][output];
}

// `enabled` is passed in rather than read from the mask, so OnEnableBox can ask what a cell would
// have before its routing changes. A stored 0 counts as nothing stored: an enabled cell then gets
// the default, not silence.
int MixerModel::GetCellVolume(int column, int output, bool enabled) const {
  if (!enabled) return 0;
  const int v = StoredVolume(column, output);
  return v != 0 ? v : DefaultVolume(output);
}

// Combines routing and volume: 0 for an unrouted cell even if a volume is stored for it. The
// update path compares against this value to decide whether a trim must be sent.
int MixerModel::GetEffectiveVolume(int column, int output) const {
  return GetCellVolume(column, output, IsMixEnabled(column, output));
}

void MixerModel::StoreCellVolume(int column, int output, int volume) {
  const int input = MapInputIndex(column);
  if (input < 0 || output < 0 || output >= kMaxOutputs) return;
  Volumes(input)[output] = volume;
}

// Sends without storing. The trim goes out under the input number, not the column, so a
// cross-source column has to pass through MapInputIndex first.
void MixerModel::SendCellTrim(int column, int output, int volume) {
  const int input = MapInputIndex(column);
  if (input < 0) return;
  link_.SendTrim(source_, input, output, volume);
}

// ---- the cell update path ------------------------------------------------------

void MixerModel::OnVolChanged(int column, int output, int volume, bool from_enable_box) {
  static constexpr const char* kName = "CMixerWnd::OnVolChanged";
  // Updating a control below may bring its change notice back here. The nested call ends at once,
  // leaving the outer one to finish with its own volume. The flag is shared by the whole process,
  // so it also covers other MixerModel objects.
  if (g_in_vol_changed) {
    LogPrint("<------%s %d %d,%d %d quit as re-entry\n", kName, __LINE__, column, output, volume);
    return;
  }
  // This return stands before the flag is set. From the next line on the method runs to its end,
  // where the flag is cleared; a new early return in between must clear it too, or every later
  // cell update would be dropped.
  if (!IsCellActive(column, output)) return;
  g_in_vol_changed = true;
  LogPrint(">>>>>>>>>>>>>>>>>%s %d %d,%d %d\n", kName, __LINE__, column, output, volume);
  volume = std::clamp(volume, 0, 100);
  // Has to come before the store and the mask change, since GetEffectiveVolume reads both. A
  // routed cell at 40 set to 40 sends nothing; an unrouted cell with 40 stored has an effective
  // volume of 0, so setting it to 40 does send.
  if (volume != GetEffectiveVolume(column, output)) SendCellTrim(column, output, volume);
  StoreCellVolume(column, output, volume);
  if (view_) view_->ShowCellVolume(column, output, volume);
  // The volume is also the routing switch: 0 unroutes the cell, anything above routes it.
  mixEnable(column, output, volume > 0);
  SyncEnableBox(column, output, volume);
  // Runs after the volume and mask are in place, because the mirror reads both back from this
  // cell.
  MirrorBridgedCell(column, output);
  // With a first channel of 12 and mMIXER_MAX_INPUT_CH 16 this applies to columns 12..15; a first
  // channel of 0 or less turns it off. It follows the mirroring because SetLinkToDsp2 passes over
  // the bridged partner as already done.
  if (m_.mFIRST_IN_CH_RUN_ON_DSP2 > 0 && column >= m_.mFIRST_IN_CH_RUN_ON_DSP2 &&
      column < m_.mMIXER_MAX_INPUT_CH) {
    SetLinkToDsp2(column, output);
  }
  // The edit takes the focus unless the change came from the enable box, from an edit being left
  // or from a slider still being dragged, where moving the focus would disturb what the user is
  // doing.
  if (view_ && !from_enable_box && !focus_moving_ && !view_->IsCellSliderDragged(column, output)) {
    view_->FocusCellEdit(column, output);
  }
  LogPrint("<<<<<<<<<<<<<<<<<<<<< %s %d %d,%d %d\n", kName, __LINE__, column, output, volume);
  g_in_vol_changed = false;
}

// Brings the box in line with the volume. A negative state gives nothing to compare, and a box
// that agrees already is left alone. The monitor is synced just when the box goes from off to on
// here; OnEnableBox makes that call itself after its own update.
void MixerModel::SyncEnableBox(int column, int output, int volume) {
  if (!view_) return;
  const int state = view_->EnableBoxState(column, output);
  if (state < 0 || (state != 0) == (volume > 0)) return;
  view_->SetEnableBox(column, output, volume > 0);
  if (volume > 0) SyncDsp2Monitor(column, output);
}

// Turns a tick into a volume and sends it down the common path. Unticking stores 0, so the earlier
// volume is not kept: a cell at 40 that is unticked and ticked again comes back at DefaultVolume,
// 100 without the reduced-percentage option.
void MixerModel::OnEnableBox(int column, int output, bool checked) {
  LogPrint("%s %d %d,%d\n", "CMixerWnd::OnEnableBtnClick", __LINE__, column, output);
  const int volume = GetCellVolume(column, output, checked);
  OnVolChanged(column, output, volume, true);
  if (checked) SyncDsp2Monitor(column, output);
}

void MixerModel::OnVolSlider(int column, int output, int value) {
  LogPrint("OnVolSliderChanged set in_ch %d out_ch %d volume to %d\n", column, output, value);
  OnVolChanged(column, output, value, false);
}

// A `step` of 0 is Enter; any other step is added to the volume, not to the displayed number,
// after the text has been read. `min` and `max` are volumes as well.
void MixerModel::OnVolEditText(int column, int output, std::string_view text, int step, int min,
                               int max) {
  const control::ValueEditRule rule = CellRule(min, max);
  const int held = GetEffectiveVolume(column, output);
  const control::ValueEditOutcome typed =
      step == 0 ? rule.Commit(text, held)
                : rule.Step(text, held, [step](double volume) { return volume + step; });
  if (typed.Refused()) {
    // Refused on Enter and on a step alike: nothing is sent.
    ShowHeldVolume(column, output, text);
    if (view_) view_->FocusCellEdit(column, output);
    return;
  }
  const int value = static_cast<int>(typed.value);
  LogPrint("OnVolEditChanged set in_ch %d out_ch %d volume to %d\n", column, output, value);
  // The volume held goes the same way: the cell shows it and sends nothing.
  OnVolChanged(column, output, value, false);
}

// Replaces refused text with the volume the cell holds; neither the profile nor the unit is
// touched.
void MixerModel::ShowHeldVolume(int column, int output, std::string_view text) {
  const int held = GetEffectiveVolume(column, output);
  LogPrint("OnVolEditChanged in_ch %d out_ch %d: '%s' is no value, kept %d\n", column, output,
           std::string(text), held);
  if (view_ && IsCellActive(column, output)) view_->ShowCellVolume(column, output, held);
}

// Leaving the edit differs from Enter in two ways. Refused text is put back without taking the
// focus, and an unchanged value stops short of OnVolChanged, so merely passing through a cell does
// not send its bridged partner again or clear other outputs through SetLinkToDsp2.
void MixerModel::OnVolEditFocus(int column, int output, std::string_view text, int min, int max) {
  const control::ValueEditOutcome typed =
      CellRule(min, max).Commit(text, GetEffectiveVolume(column, output));
  if (typed.Refused()) {
    ShowHeldVolume(column, output, text);
    return;
  }
  const int value = static_cast<int>(typed.value);
  if (!typed.Sends()) {
    // Nothing to send; a value beyond the range typed over the end the cell
    // holds shows as held.
    if (view_ && IsCellActive(column, output)) view_->ShowCellVolume(column, output, value);
    return;
  }
  LogPrint("OnVolEditChanged set in_ch %d out_ch %d volume to %d\n", column, output, value);
  // The kit has let go of the focus before it reports the leave: taking it
  // back here would keep it in this cell whatever the user clicked.
  focus_moving_ = true;
  OnVolChanged(column, output, value, false);
  focus_moving_ = false;
}

// Walks along the outputs of one column and then on to the next, wrapping at both ends. With 8
// outputs and 6 inputs, right from (5, 7) gives (0, 0) and left from (0, 0) gives (5, 7). Counts
// of 0 are taken as 1, which leaves the result at (0, 0) rather than at a negative position.
std::pair<int, int> MixerModel::MoveCellFocus(int column, int output, bool right) const {
  const int outputs = std::max(OutputCount(), 1);
  const int columns = std::max(input_count_, 1);
  output += right ? 1 : -1;
  if (output > outputs - 1) {
    output = 0;
    ++column;
  } else if (output < 0) {
    output = outputs - 1;
    --column;
  }
  if (column > columns - 1) column = 0;
  if (column < 0) column = columns - 1;
  return {column, output};
}

// Spreads volume 0..100 evenly over the display range. With a range of -60..0, volume 50 shows as
// -30 and volume 33 works out at -40.2 and shows as -40.
int MixerModel::MixerVolumeToDisplay(int volume) const {
  return RoundHalfAway(static_cast<double>(volume) * (m_.mMixerVol_Max - m_.mMixerVol_Min) / 100.0 +
                       m_.mMixerVol_Min);
}

// The inverse of MixerVolumeToDisplay, with an empty range answered by 0 to avoid dividing by it.
// A range narrower than 100 gives several volumes the same number: over -60..0, both 33 and 34
// show as -40, and -40 reads back as 33.
int MixerModel::MixerDisplayToVolume(int display) const {
  const int span = m_.mMixerVol_Max - m_.mMixerVol_Min;
  if (span == 0) return 0;
  return RoundHalfAway((static_cast<double>(display) - m_.mMixerVol_Min) * 100.0 / span);
}

std::string MixerModel::VolumeText(int volume) const {
  // A level in dB carries its unit ("-32 dB"); a bare number is a
  // percentage, which the grid's corner names.
  const int display = MixerVolumeToDisplay(volume);
  return m_.mMixerVol_ShowdB ? model::ValueWithUnit(display, model::Unit::kDecibel, 0)
                             : std::to_string(display);
}

// Reads the display number, converts it to a volume and then adds `step`, so the step counts in
// volume units. No value gives nullopt, which callers can tell from a real volume of 0.
std::optional<int> MixerModel::ParseVolume(std::string_view text, int step, int min,
                                           int max) const {
  // The display value is held within the display range before it becomes
  // a volume, so no typed number overflows the conversion.
  const int lo = std::min(m_.mMixerVol_Min, m_.mMixerVol_Max);
  // The model's two ends may come in either order, while the clamp in TypedDecibels needs the
  // lower one first.
  const int hi = std::max(m_.mMixerVol_Min, m_.mMixerVol_Max);
  // The bounds lie one unit past each end and the last clamp brings the result back. Over -60..0 a
  // typed 500 is held at 1, converts to 102 and ends at 100 when `max` is 100.
  const std::optional<int> display = TypedDecibels(text, lo - 1, hi + 1);
  if (!display) return std::nullopt;
  const int value = std::clamp(MixerDisplayToVolume(*display) + step, min, max);
  LogPrint("%s %d %d\n", "CMixerWnd::GetVol_uEdit", __LINE__, value);
  return value;
}

// Gathers how a cell's text is read, how a volume is held to min..max (105 becomes 100 in 0..100)
// and how it is written out. Enter, steps and leaving the edit share it, so they judge a text
// alike. The functions work in volumes, not display numbers, and capture this model, so a rule
// must not outlive it.
control::ValueEditRule MixerModel::CellRule(int min, int max) const {
  return {[this, min, max](std::string_view text) -> std::optional<double> {
            const std::optional<int> volume = ParseVolume(text, 0, min, max);
            if (!volume) return std::nullopt;
            return *volume;
          },
          [min, max](double volume) {
            return std::clamp(control::HeldWhole(volume), static_cast<double>(min),
                              static_cast<double>(max));
          },
          [this](double volume) { return VolumeText(static_cast<int>(volume)); }};
}

// ---- bridge and second DSP -------------------------------------------------------

void MixerModel::MirrorBridgedCell(int column, int output) {
  // Writes the partner directly instead of calling OnVolChanged, which would quit as re-entry
  // while the outer update is running. That is why routing, volume, trim and redraw are each done
  // here.
  if (!IsBridgedPair(output)) return;
  // Flipping the lowest bit finds the other half of the pair: 4 gives 5 and 5 gives 4.
  const int partner = output ^ 1;
  // With an odd number of outputs the last one has no partner in use: of 7 outputs, output 6 would
  // point to 7.
  if (partner >= OutputCount()) return;
  const bool on = IsMixEnabled(column, output);
  const int volume = GetEffectiveVolume(column, output);
  mixEnable(column, partner, on);
  StoreCellVolume(column, partner, volume);
  LogPrint("%s %d\n", "CMixerWnd::CopyMix_v", __LINE__);
  SendCellTrim(column, partner, volume);
  if (view_) view_->RefreshCell(column, partner);
}

void MixerModel::SetLinkToDsp2(int column, int output) {
  LogPrint("%s %d\n", "CMixerWnd::SetLinkToDsp2", __LINE__);
  const int input = MapInputIndex(column);
  // Leaves the input on one output, plus its bridged partner. The chosen output's volume goes to
  // the input's monitor channel if it has one, and the other outputs are unrouted, stored as 0 and
  // sent.
  for (int o = 0; o < OutputCount(); ++o) {
    if (o == output) {
      const int monitor = profile_.GetDsp2MonitorIndex(input);
      if (monitor >= 0) link_.SendTrim(source_, input, monitor, GetEffectiveVolume(column, output));
      continue;
    }
    // MirrorBridgedCell has just given the partner the same volume; clearing it here would undo
    // that.
    if (o == (output ^ 1) && IsBridgedPair(output)) continue;
    // A box that reads 0 is off already, so its output needs no trim. Without a view, or with a
    // negative state, the output is cleared anyway.
    if (view_ && view_->EnableBoxState(column, o) == 0) continue;
    mixEnable(column, o, false);
    StoreCellVolume(column, o, 0);
    SendCellTrim(column, o, 0);
    if (view_) view_->RefreshCell(column, o);
  }
}

void MixerModel::SyncDsp2Monitor(int column, int output) {
  LogPrint("----------------------\n");
  const int input = MapInputIndex(column);
  // Goes on just for a monitor index at or past the ordinary outputs. An input without one (-1)
  // stops here too.
  if (profile_.GetDsp2MonitorIndex(input) < m_.mOUT_CHANNEL_NUMBER) return;
  profile_.mix2monitorChIdx(source_, input, output);
  // Read again because the copy must use the index that holds after mix2monitorChIdx, not the one
  // tested above.
  const int monitor = profile_.GetDsp2MonitorIndex(input);
  if (monitor != -1) {
    link_.CopyChannelToMonitor(output, monitor);
    LogPrint("vvvvvvvvvvvvvvvvvvvvvv\n");
  }
}

void MixerModel::OnBridgeBox(int pair, bool checked) {
  if (pair < 0 || pair >= kBridgePairs) return;
  link_.SetBridge(pair, checked);
  // Redraws the odd output of the pair, output 5 for pair 2. No volume is copied here;
  // MirrorBridgedCell does that at the next change of a cell in the pair.
  const int output = 2 * pair + 1;
  if (view_ && output < OutputCount()) {
    for (int c = 0; c < ColumnCount(); ++c)
      if (IsCellActive(c, output)) view_->RefreshCell(c, output);
  }
}

// ---- phase and delay --------------------------------------------------------------

void MixerModel::OnInputPhase(int column, bool phase) {
  if (column < 0 || column >= kMaxColumns) return;
  // Stored as 1 or 0 and sent on each call, without comparing it with the phase held before.
  profile_.inMixPhase[source_][column] = phase ? 1 : 0;
  link_.SendInputPhase(source_, column, phase ? 1 : 0);
}

bool MixerModel::InputPhase(int column) const {
  return column >= 0 && column < kMaxColumns && profile_.inMixPhase[source_][column] != 0;
}

float MixerModel::InputDelay(int column) const {
  return column >= 0 && column < kMaxColumns ? profile_.inputDelay[source_][column] : 0.0f;
}

// Held to 0..mMAX_DELAY_MS first and then passed through DelayOnWire, so the delay stored and
// shown is the same one that is sent.
float MixerModel::ClampDelay(float ms) const {
  return model::DelayOnWire(std::clamp(ms, 0.0f, m_.mMAX_DELAY_MS));
}

// Stores and sends `ms` exactly as given, with no range check on either argument. Callers check
// the column and pass a delay that has been through ClampDelay.
void MixerModel::StoreDelay(int column, float ms) {
  profile_.inputDelay[source_][column] = ms;
  link_.SendInputDelay(source_, column, ms);
}

control::ValueEditRule MixerModel::InputDelayRule() const {
  return {
      [](std::string_view text) { return model::ReadTypedValue(text, model::Unit::kMilliseconds); },
      [this](double ms) {
        // The outer bounds are applied in double because a number such as 1e300 does not fit a
        // float. It becomes 1e6 here, and -5 becomes -1; ClampDelay then brings either into the
        // real range.
        return static_cast<double>(ClampDelay(static_cast<float>(std::clamp(ms, -1.0, 1.0e6))));
      },
      [](double ms) { return InputDelayText(static_cast<float>(ms)); }};
}

std::string MixerModel::InputDelayText(float ms) {
  return model::FormatDelayText(model::kDelayMs, ms);
}

// Returns the delay held afterwards, whether the text was stored, refused or equal to the old
// value, so the caller can show the result in each case. A column out of range gives 0.
float MixerModel::OnInputDelayText(int column, std::string_view text) {
  if (column < 0 || column >= kMaxColumns) return 0.0f;
  const control::ValueEditOutcome typed = InputDelayRule().Commit(text, InputDelay(column));
  if (typed.Refused()) {
    // An empty text, "abc", "2,5", "inf": the stored delay holds.
    LogPrint("input delay %d: '%s' is no value, kept %.3f\n", column, std::string(text),
             static_cast<double>(InputDelay(column)));
  }
  if (typed.Sends()) StoreDelay(column, static_cast<float>(typed.value));
  return InputDelay(column);
}

float MixerModel::StepTypedInputDelay(int column, std::string_view text, bool up) {
  if (column < 0 || column >= kMaxColumns) return 0.0f;
  // The step is added in milliseconds before the value is limited: up from 1.000 gives 1.021,
  // which then goes through ClampDelay and may be stored slightly different.
  const control::ValueEditOutcome typed = InputDelayRule().Step(
      text, InputDelay(column), [up](double ms) { return ms + (up ? 0.021 : -0.021); });
  if (typed.Refused()) {
    LogPrint("input delay %d: '%s' is no value, kept %.3f\n", column, std::string(text),
             static_cast<double>(InputDelay(column)));
  }
  if (typed.Sends()) StoreDelay(column, static_cast<float>(typed.value));
  return InputDelay(column);
}

float MixerModel::OnInputDelaySlider(int column, int slider_value) {
  if (column < 0 || column >= kMaxColumns) return 0.0f;
  // The slider counts thousandths of a millisecond: 2500 is 2.5 ms. Unlike the typed paths, this
  // one stores and sends on each call, even if the delay is the same.
  const float ms = ClampDelay(static_cast<float>(slider_value) * 0.001f);
  StoreDelay(column, ms);
  return ms;
}

void MixerModel::OnInputDelayReply(const std::int32_t (&header)[4], const float* delays,
                                   int count) {
  // header[1] is the source the reply belongs to, and header[2] and header[3] are its first and
  // last channel. A reply for another source must not overwrite the delays shown here.
  if (header[1] != source_) return;
  // The record carries `count` (32) delays: channels past it are not read.
  const int last = std::min({header[3], count - 1, kMaxColumns - 1});
  // A header of 0..40 with 32 delays reads channels 0..31, and a first channel past the last one
  // reads nothing.
  for (int ch = std::max(header[2], 0); ch <= last; ++ch) {
    // A NaN or an infinity leaves the stored delay as it was; once in the profile it would spread
    // into the texts and later comparisons.
    if (!std::isfinite(delays[ch])) continue;
    // Stored without StoreDelay, since the value came from the unit and need not be sent back.
    profile_.inputDelay[source_][ch] = delays[ch];
    if (view_) view_->RefreshInput(ch);
  }
}

// ---- bulk operations -----------------------------------------------------------------

void MixerModel::ClearMix() {
  // Delays that are 0 already are neither sent nor redrawn. The phases are not changed by
  // clearing.
  for (int i = 0; i < input_count_; ++i) {
    if (profile_.inputDelay[source_][i] != 0.0f) {
      profile_.inputDelay[source_][i] = 0.0f;
      link_.SendInputDelay(source_, i, 0.0f);
      if (view_) view_->RefreshInput(i);
    }
  }
  const int inputs = std::clamp(profile_.GetMixerInputCount(source_), 0, kMaxColumns);
  for (int out = 0; out < OutputCount(); ++out) {
    // The old mask is kept because the loop below still has to know which inputs were routed after
    // the mask itself is emptied.
    const std::int32_t old = Mask(out);
    Mask(out) = 0;
    for (int i = 0; i < inputs; ++i) {
      // Taken before the volume is set to 0, since from input 32 on the volume is the only sign of
      // routing. Volumes of unrouted cells are wiped too, but a trim is sent just for cells that
      // were on.
      const bool was_on = i < 32 ? (old & RowBit(i)) != 0 : Volumes(i)[out] > 0;
      Volumes(i)[out] = 0;
      if (!was_on) continue;
      const int column = ColumnOfInput(i);
      if (view_ && IsCellActive(column, out)) view_->RefreshCell(column, out);
      LogPrint("%s %d\n", "CMixerWnd::ClearMix", __LINE__);
      link_.SendTrim(source_, i, out, 0);
    }
  }
  if (m_.mFIRST_IN_CH_RUN_ON_DSP2 > 0) {
    // The monitor channels hold trims of their own, which the loop over the outputs does not
    // reach.
    for (int c = 0; c < m_.mMIXER_MAX_INPUT_CH && c < kMaxColumns; ++c) {
      const int monitor = profile_.GetDsp2MonitorIndex(c);
      if (monitor == -1) continue;
      LogPrint("%s %d\n", "CMixerWnd::ClearMix", __LINE__);
      link_.SendTrim(source_, c, monitor, 0);
    }
    // Comes after the loop, which looks up the monitor indexes as they stood while the mix was
    // active.
    profile_.mix2monitorChIdxs();
  }
}

void MixerModel::CopyFromA2b() {
  if (source_ == model::kSourceA2b) return;
  LogPrint("%s %d > \n", "CMixerWnd::CopyFromA2b", __LINE__);
  constexpr int a2b = model::kSourceA2b;
  // Inputs that just one of the two sources has are left alone. The copy writes the profile
  // directly instead of going through OnVolChanged, so neither bridge mirroring nor SetLinkToDsp2
  // runs for it.
  const int n =
      std::clamp(std::min(input_count_, profile_.GetSourceInputCount(a2b)), 0, kMaxColumns);
  const int outputs = OutputCount();
  // One input at a time: its phase, its delay, then its trim on every output.
  for (int i = 0; i < n; ++i) {
    if (profile_.inMixPhase[source_][i] != profile_.inMixPhase[a2b][i]) {
      profile_.inMixPhase[source_][i] = profile_.inMixPhase[a2b][i];
      link_.SendInputPhase(source_, i, profile_.inMixPhase[source_][i]);
    }
    if (profile_.inputDelay[source_][i] != profile_.inputDelay[a2b][i]) {
      profile_.inputDelay[source_][i] = profile_.inputDelay[a2b][i];
      link_.SendInputDelay(source_, i, profile_.inputDelay[source_][i]);
    }
    // The unit holds a cell's effective trim (0 while unrouted): compare and
    // send those, so a cell whose routing changes with its volume unchanged
    // reaches the unit too. Only this input's routing bit is copied: the
    // routing of an input whose trims are not sent here must not change.
    for (int j = 0; j < outputs; ++j) {
      // Evaluated for this source before and after the copy. A cell holding 40 but unrouted gives
      // 0 before; if the copied cell is routed at 40 it gives 40 after, and the trim is sent
      // although the stored number is the same.
      const auto effective = [&](int src) {
        const bool on = i < 32 ? (profile_.inputs[src][j] & RowBit(i)) != 0
                               : profile_.inputMixVolume[src][i][j] > 0;
        if (!on) return 0;
        const int v = profile_.inputMixVolume[src][i][j];
        return v != 0 ? v : DefaultVolume(j);
      };
      const int before = effective(source_);
      profile_.inputMixVolume[source_][i][j] = profile_.inputMixVolume[a2b][i][j];
      profile_.inputMixVolumeSaved[source_][i][j] = profile_.inputMixVolumeSaved[a2b][i][j];
      const std::int32_t bit = RowBit(i);
      // Clears this input's bit and takes the other source's: 0x05 here and 0x02 there give 0x07
      // for input 1.
      profile_.inputs[source_][j] =
          (profile_.inputs[source_][j] & ~bit) | (profile_.inputs[a2b][j] & bit);
      const int after = effective(source_);
      if (after != before) link_.SendTrim(source_, i, j, after);
    }
  }
  if (view_) {
    for (int i = 0; i < n; ++i) view_->RefreshInput(i);
    for (int j = 0; j < outputs; ++j)
      for (int c = 0; c < ColumnCount(); ++c)
        if (IsCellActive(c, j)) view_->RefreshCell(c, j);
  }
  LogPrint("%s %d < \n", "CMixerWnd::CopyFromA2b", __LINE__);
}

void MixerModel::ResetMixToVehicleDefault() {
  if (source_ != model::kSourceA2b) return;
  LogPrint("[A2B] ResetMixToVehicleDefault vehicle=%s\n", profile_.GetA2bVehicleId());
  // The profile is filled first because both the redraw and the transfer read from it. The mix
  // then goes out in one call rather than cell by cell.
  profile_.ApplyA2bMixerFromVehicle();
  if (view_) {
    for (int i = 0; i < input_count_; ++i) view_->RefreshInput(i);
    for (int j = 0; j < OutputCount(); ++j)
      for (int c = 0; c < ColumnCount(); ++c)
        if (IsCellActive(c, j)) view_->RefreshCell(c, j);
  }
  link_.SendWholeMix(profile_, model::kSourceA2b);
}

// ---- cross-source columns ------------------------------------------------------------

int MixerModel::CsmIndex(int column) const {
  // Finds a column's cross-source entry. In the CS47048 format the entries lie after the source's
  // own inputs, so with 6 inputs column 1 uses entry 7; otherwise the column is the entry. Returns
  // -1 when there is no such entry.
  if (column < 0) return -1;
  const int index = column + (m_.mMXIER_CMD_FORMAT_CS47048 ? input_count_ : 0);
  return index < kMaxColumns ? index : -1;
}

int MixerModel::ViceSource(int column) const {
  const int i = CsmIndex(column);
  return i < 0 ? model::kNoCrossSource : profile_.csmViceSource[source_][i];
}
int MixerModel::ViceChannel(int column) const {
  const int i = CsmIndex(column);
  return i < 0 ? 0 : profile_.csmViceCh[source_][i];
}
int MixerModel::ViceGain(int column) const {
  return column >= 0 && column < kMaxColumns ? profile_.csmViceGain[source_][column] : 0;
}

void MixerModel::OnViceSourceSelected(int column, int tag_value) {
  const int index = CsmIndex(column);
  if (index < 0) {
    LogPrint("SetCSMViceSourceCombox: in_ch %d has no cross-source entry\n", column);
    return;
  }
  // Undoes ViceTag: 305 is source 3, channel 5. A source number above 9 stands for no cross
  // source, so 1000 and up clears the selection.
  int vice_source = tag_value / 100;
  if (vice_source > 9) vice_source = model::kNoCrossSource;
  const int vice_channel = tag_value % 100;
  profile_.csmViceSource[source_][index] = vice_source;
  profile_.csmViceCh[source_][index] = vice_channel;
  const int gain = profile_.csmViceGain[source_][index];
  LogPrint("SetCSMViceSourceCombox set in_ch %d(%d) mix source: %d, ch: %d, gain: %d\n", column,
           index, vice_source, vice_channel, gain);
  int gain_byte = 0;
  if (m_.mENABLE_CROSS_SOURCE_MIX) {
    if (view_) view_->ShowViceGain(column, gain);
    // Shifts the gain so that it starts at 0: -32 becomes 0 and 0 dB becomes 32. Without
    // mENABLE_CROSS_SOURCE_MIX the byte stays 0.
    gain_byte = std::clamp(gain, -32, m_.mCROSS_SOURCE_MIX_MAX_GAIN) + 32;
  }
  // The two commands differ in what they carry: the CS47048 one takes the entry index and no gain,
  // the other the column and the gain byte.
  if (m_.mMXIER_CMD_FORMAT_CS47048) {
    link_.SendCrossSourceCs47048(source_, index, vice_source, vice_channel);
  } else {
    link_.SendCrossSource(source_, column, vice_source, vice_channel, gain_byte);
  }
  // Keeps the first two cross-source inputs on one source with different channels. If column 0
  // picks source 3, channel 0 while column 1 is on source 5, column 1 is moved to source 3,
  // channel 1. An input with no cross source is left that way.
  if (m_.mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE && vice_source < 10 && !pairing_) {
    const int other = column <= 0 ? 1 : 0;
    const int other_index = CsmIndex(other);
    if (other_index < 0) return;
    const int other_source = profile_.csmViceSource[source_][other_index];
    const int other_channel = profile_.csmViceCh[source_][other_index];
    if (other_source != model::kNoCrossSource &&
        (other_source != vice_source || other_channel == vice_channel)) {
      int channel = vice_channel <= 0 ? 1 : 0;
      if (source_ == model::kSourceHi && vice_source == model::kSourceHi) {
        const int n = m_.mHI_INPUT_CHANNEL_NUMBER;
        // Within the hi source the partner gets one of the last two channels: of 8, choosing 7
        // gives 6 and any other choice gives 7.
        channel = vice_channel == n - 1 ? n - 2 : n - 1;
      }
      // The other input's selection comes back here once; it does not pair
      // again.
      pairing_ = true;
      if (view_) view_->SelectViceSource(other, vice_source, channel);
      pairing_ = false;
    }
  }
}

control::ValueEditRule MixerModel::ViceGainRule() const {
  // Whole dB from -32 up to the model's maximum. The maximum is raised to -32 if it lies lower,
  // because std::clamp needs an upper bound that is not below the lower one.
  return {[this](std::string_view text) -> std::optional<double> {
            const std::optional<int> gain =
                TypedDecibels(text, -32, std::max(-32, m_.mCROSS_SOURCE_MIX_MAX_GAIN));
            if (!gain) return std::nullopt;
            return *gain;
          },
          [this](double gain) {
            return std::clamp(control::HeldWhole(gain), -32.0,
                              static_cast<double>(std::max(-32, m_.mCROSS_SOURCE_MIX_MAX_GAIN)));
          },
          [](double gain) { return ViceGainText(static_cast<int>(gain)); }};
}

std::string MixerModel::ViceGainText(int gain) {
  return model::ValueWithUnit(gain, model::Unit::kDecibel, 0);
}

void MixerModel::OnViceGainText(int column, std::string_view text) {
  if (column < 0 || column >= kMaxColumns) return;
  const control::ValueEditOutcome typed =
      ViceGainRule().Commit(text, profile_.csmViceGain[source_][column]);
  if (typed.Refused()) {
    LogPrint("SetCSMViceGainEdit in_ch %d: '%s' is no value, kept %d\n", column, std::string(text),
             profile_.csmViceGain[source_][column]);
  }
  const int gain = static_cast<int>(typed.value);
  // Shown before the Sends test, so the edit is rewritten as a formatted gain even when nothing
  // goes to the unit.
  if (view_) view_->ShowViceGain(column, gain);
  // The gain the input holds already (typed again, or typed beyond the end
  // it holds) is not sent again.
  if (!typed.Sends()) return;
  profile_.csmViceGain[source_][column] = gain;
  const int vice_source = profile_.csmViceSource[source_][column];
  const int vice_channel = profile_.csmViceCh[source_][column];
  LogPrint("SetCSMViceGainEdit set in_ch %d mix source: %d, ch: %d, gain: %d\n", column,
           vice_source, vice_channel, gain);
  // The command carries source, channel and gain together, so the stored selection is sent along
  // with a new gain. The rule keeps the gain at -32 or above, so the shifted value is not
  // negative.
  link_.SendCrossSource(source_, column, vice_source, vice_channel, gain + 32);
}

void MixerModel::OnViceGainFocus(int column, std::string_view text) {
  OnViceGainText(column, text);
}

// Works out the stepped gain but neither stores nor sends it; that is left to the caller. On false
// `gain` is untouched.
bool MixerModel::StepViceGain(int column, std::string_view text, bool up, int& gain) {
  if (column < 0 || column >= kMaxColumns) return false;
  const int stored = profile_.csmViceGain[source_][column];
  // From the typed gain held to the range; a text that is no value is
  // refused as Enter refuses it.
  const control::ValueEditOutcome stepped =
      ViceGainRule().Step(text, stored, [up](double g) { return g + (up ? 1 : -1); });
  // Covers refused text and a step that changes nothing, such as up from the maximum; either way
  // the edit goes back to the stored gain.
  if (!stepped.Sends()) {
    if (view_) view_->ShowViceGain(column, stored);
    return false;
  }
  gain = static_cast<int>(stepped.value);
  return true;
}

// ---- meters --------------------------------------------------------------------------------

MeterRequest MixerModel::NextMeterRequest() {
  // Each call issues at most one read, and poll_state_ remembers whose turn is next. Up to 16
  // inputs, inputs and outputs alternate. Above that there are four turns in blocks of 16: with 20
  // inputs and 8 outputs they are inputs 0..15, outputs 0..7, inputs 16..19 and an empty turn. The
  // state advances on an empty turn too, or polling would stick there.
  const int n = input_count_;
  const int m = OutputCount();
  MeterRequest r;
  if (n <= 0) return r;
  if (n <= 16) {
    if (poll_state_ == 0) {
      r = {MeterRequest::kInput, 0, n - 1};
      poll_state_ = 1;
    } else {
      if (m > 0) r = {MeterRequest::kOutput, 0, m - 1};
      poll_state_ = 0;
    }
  } else {
    switch (poll_state_) {
      case 0:
        r = {MeterRequest::kInput, 0, 15};
        poll_state_ = 1;
        break;
      case 1:
        if (m > 0) r = {MeterRequest::kOutput, 0, std::min(m - 1, 15)};
        poll_state_ = 2;
        break;
      case 2:
        r = {MeterRequest::kInput, 16, n - 1};
        poll_state_ = 3;
        break;
      case 3:
        if (m > 16) r = {MeterRequest::kOutput, 16, std::min(m - 1, 31)};
        poll_state_ = 0;
        break;
      default:
        poll_state_ = 0;
    }
  }
  if (r.kind == MeterRequest::kInput) link_.ReadInputNoise(r.first, r.last);
  if (r.kind == MeterRequest::kOutput) link_.ReadOutputNoise(r.first, r.last);
  return r;
}

void MixerModel::ReadDistortion() {
  // Both ends of a range are included, so a count of 0 would ask for 0..-1; hence the tests. The
  // answers reach the model through SetDistortion.
  if (input_count_ > 0) link_.ReadInputDistortion(source_, 0, input_count_ - 1);
  if (OutputCount() > 0) link_.ReadOutputDistortion(source_, 0, OutputCount() - 1);
}

bool MixerModel::InputDistorted(int column) const {
  return column >= 0 && column < kMaxColumns && in_distort_[column] != 0;
}
bool MixerModel::OutputDistorted(int output) const {
  return output >= 0 && output < kMaxOutputs && out_distort_[output] != 0;
}

void MixerModel::SetDistortion(bool input, int first, int last, const std::int8_t* values) {
  const int limit = input ? kMaxColumns : kMaxOutputs;
  // `values` is indexed by the channel number itself, not from `first`. kRecordChannels bounds the
  // reading of the record and `limit` the writing of the flags; the lower one ends the loop.
  for (int ch = std::max(first, 0); ch <= last && ch < limit && ch < kRecordChannels; ++ch) {
    (input ? in_distort_[ch] : out_distort_[ch]) = values[ch] != 0 ? 1 : 0;
  }
}

const char* MixerModel::ChannelNameAreaFile() const {
  // Null means the model has no separate layout for each source, so callers must test the result
  // before using it as a path.
  if (!m_.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF) return nullptr;
  // Extra A2B inputs take precedence over the source's own layout, so a hi source with extras also
  // gets the A2B file.
  if (extra_ >= 1) return "xml/channel_name_area_a2b_source.xml";
  switch (source_) {
    case model::kSourceHi:
      return "xml/channel_name_area_hi_source.xml";
    case model::kSourceLow:
      return "xml/channel_name_area_low_source.xml";
    case model::kSourceAux:
      return "xml/channel_name_area_aux_source.xml";
    case model::kSourceA2b:
      return "xml/channel_name_area_a2b_source.xml";
    default:
      return "xml/channel_name_area_2ch_source.xml";
  }
}

bool MixerModel::IsHiLevel16Mode(int block) const {
  // Tests bit 1 of `block` alone: 2 and 3 pass, 1 and 4 do not. An A2B input of 16 channels or
  // fewer never counts, whatever the block says.
  return source_ == model::kSourceA2b && m_.mSUPPORT_HI_LEVEL_16CH_SWITCH &&
         m_.mA2B_INPUT_CHANNEL_NUMBER > 16 && (block & 2) != 0;
}

}  // namespace velmox::dialogs
