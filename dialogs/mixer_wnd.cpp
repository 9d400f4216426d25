// The mixer window.
#include "dialogs/mixer_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "control/equalizer_manager.h"
#include "control/session_messages.h"
#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/value_records.h"
#include "device/worker_thread.h"
#include "kit/container.h"
#include "kit/dialog_builder.h"
#include "kit/native_window.h"
#include "kit/resource_manager.h"
#include "kit/screen_info.h"
#include "kit/typed_into.h"
#include "model/a2b_catalog.h"
#include "model/conversions.h"
#include "model/shell_services.h"
#include "platform/log.h"
#include "ui/controls/control_factory.h"
#include "ui/language_text.h"

namespace velmox::dialogs {

using platform::LogPrint;

namespace {

// Points at the window that OpenMixerWindow keeps on its stack, and is null outside that call's
// modal run. The label callback handed to the manager reaches the window only through this
// pointer, so it has to be cleared before the window object goes out of scope.
CMixerWnd* g_mixer_wnd = nullptr;

// The first input of the layout's second row chunk.
constexpr int kRowSplit = 17;
// The first output of the layout's second column chunk: each chunk holds half
// of the largest grid's outputs.
constexpr int kColumnSplit = MixerModel::kGridOutputs / 2;

constexpr kit::ARGB kCellOff = 0xFF1F2328;  // panel
constexpr kit::ARGB kCellOn = 0xFF1D3A36;   // the accent, dimmed: a routed cell
constexpr kit::ARGB kCellOnBorder = 0xFF38B2A3;
constexpr kit::ARGB kCellOffBorder = 0xFF2C3137;
constexpr kit::ARGB kHeader = 0xFF1F2328;
constexpr kit::ARGB kHeaderBridged = 0xFF3A3020;  // the caution colour, dimmed
constexpr kit::ARGB kHeaderBridgedBorder = 0xFFE0A43A;

std::string LanguageText(std::string_view key) {
  return kit::CResourceManager::GetInstance().GetText(key);
}

}  // namespace

// ---- the session link --------------------------------------------------------------

void SessionMixerLink::SendTrim(int source, int input, int output, int trim) {
  // Without a device the trim is dropped, not queued for a later connection. The command takes a
  // range of outputs with one byte each, so a single cell goes out as the range output..output
  // with an array of one. The byte is signed, so a trim has to fit -128..127 or the cast changes
  // it.
  if (!device_) return;
  const std::int8_t byte[] = {static_cast<std::int8_t>(trim)};
  device_->Input_Mix_Trim_Ctrl(0, static_cast<std::uint8_t>(source),
                               static_cast<std::uint8_t>(input), output, output, byte, false);
}
void SessionMixerLink::SendInputPhase(int source, int input, int phase) {
  // Same shape as the trim: a range of one input with an array of one byte, here unsigned.
  if (!device_) return;
  const std::uint8_t byte[] = {static_cast<std::uint8_t>(phase)};
  device_->Input_Phase_Ctrl(0, static_cast<std::uint8_t>(source), input, input, byte, false);
}
void SessionMixerLink::SendCrossSource(int source, int channel, int vice_source, int vice_channel,
                                       int gain_byte) {
  if (!device_) return;
  device_->Cross_Source_Mix_Ctrl(
      0, static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(channel),
      static_cast<std::uint8_t>(vice_source), static_cast<std::uint8_t>(vice_channel),
      static_cast<std::uint8_t>(gain_byte), false);
}
void SessionMixerLink::SendCrossSourceCs47048(int source, int index, int vice_source,
                                              int vice_channel) {
  if (!device_) return;
  device_->Cross_Source_Mix_Ctrl_CS47048(
      0, static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(index),
      static_cast<std::uint8_t>(vice_source), static_cast<std::uint8_t>(vice_channel), false);
}
void SessionMixerLink::SendInputDelay(int source, int input, float delay_ms) {
  // Delays, bridges, monitor copies, the 16-channel switch and whole mixes go through the manager,
  // while single cells, phases, cross-source picks and reads go straight to the device. The two
  // pointers are checked separately, so a window with only one of them still sends that half.
  if (manager_) manager_->SendInputDelay(source, input, delay_ms);
}
void SessionMixerLink::SetBridge(int pair, bool bridged) {
  if (manager_) manager_->SetChBridge(pair, bridged, true, false);
}
void SessionMixerLink::CopyChannelToMonitor(int output, int monitor) {
  if (manager_) manager_->CopyChannelToMonitor(output, monitor, 0);
}
void SessionMixerLink::ToggleHiLevel16ChSwitch() {
  if (manager_) manager_->ToggleHiLevel16ChSwitch();
}
void SessionMixerLink::SendWholeMix(const model::Profile& profile, int source) {
  if (manager_) manager_->SendInputMixWithPre(profile, 0, source, 0);
}
void SessionMixerLink::ReadInputNoise(int first, int last) {
  // The read requests narrow their channel numbers to bytes, so first and last have to lie in
  // 0..255. With no device nothing is asked and no reply comes, so the meters and lamps keep what
  // they last showed.
  if (device_)
    device_->Get_Input_Noise(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last),
                             false);
}
void SessionMixerLink::ReadOutputNoise(int first, int last) {
  if (device_)
    device_->Get_Output_Noise(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last),
                              false);
}
void SessionMixerLink::ReadInputDistortion(int source, int first, int last) {
  if (device_)
    device_->Get_InDistort(0, static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(first),
                           static_cast<std::uint8_t>(last), false);
}
void SessionMixerLink::ReadOutputDistortion(int source, int first, int last) {
  if (device_)
    device_->Get_OutDistort(0, static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(first),
                            static_cast<std::uint8_t>(last), false);
}

// ---- the window ------------------------------------------------------------------------

CMixerWnd::CMixerWnd() : DialogBase(ui::WindowClass("CMixerWnd")) {}

CMixerWnd::~CMixerWnd() = default;

// An override set on the window wins over the session link. Without one, session_link_ must exist
// before this is called: EnsureModel creates it just before it builds the model, and InitControls
// creates it when there is no profile to build a model from.
MixerLink& CMixerWnd::Link() {
  if (link_override_) return *link_override_;
  return *session_link_;
}

void CMixerWnd::InitControls() {
  // The steps below depend on their order. The grid's parts must exist before SizeWindow looks
  // their controls up, the channel-name area must have its width before SizeWindow adds it to the
  // name column, and PlaceMeters reads meter controls that SizeWindow has found.
  ui::SetDialogWindow(ui::DialogId::kMixer, GetHWND());
  if (!EnsureModel()) {
    // No profile means no model: the window opens with ready_ still false, so Notify passes
    // everything to the base class and no grid or timer is set up. The link is made all the same
    // so that Link() has something to return.
    session_link_ = std::make_unique<SessionMixerLink>(device_, manager_);
    return;
  }
  BuildGridParts();
  BuildChannelNameArea();
  SizeWindow();
  PlaceMeters();
  // Set only after all controls carry their first values. Filling them raises notifications, such
  // as a cross-source pick being selected, and with ready_ still false Notify keeps those from
  // reaching the model and sending commands.
  ready_ = true;
  const auto* in0 = Find("in_distort_0");
  const auto* out0 = Find("out_distort_0");
  if (in0 && out0)
    status_timer_ = platform::SetTimer(GetHWND(), kMixerStatusTimer, platform::Millis(1000));
  // Registering with the device and polling are separate steps. If the device is not open yet, the
  // window is registered but the poll timer waits for WM_DSP_CONNECTED. meter_registered_ tells
  // OnFinalMessage that there is a registration to take back.
  if (HasNoiseMeter() && device_) {
    device_->SetMixerWindow(GetHWND());
    meter_registered_ = true;
    if (device_->IsDeviceOpen()) StartMeterTimer();
  }
}

std::unique_ptr<kit::CControlUI> CMixerWnd::CreateControl(std::string_view tag) {
  if (tag == "SButton") return ui::CreateProgramControl(tag);
  return nullptr;
}

void CMixerWnd::BuildChannelNameArea() {
  // The area is optional. A model without a file for it, a skin without the container, a missing
  // layout or a layout that does not build each end this method early, and the mixer opens without
  // the area; the last two are logged.
  const char* file = model_->ChannelNameAreaFile();
  name_area_ = Find("channel_name_area");
  if (!file || !name_area_) return;
  const auto text = kit::CResourceManager::GetInstance().LoadLayoutText(file);
  if (!text) {
    LogPrint("mixer: channel name area %s is missing\n", file);
    return;
  }
  kit::CDialogBuilder builder;
  kit::CControlUI* area = builder.CreateInto(*text, this, &m_pm, name_area_);
  if (!area) {
    LogPrint("mixer: channel name area %s: %s\n", file, builder.GetLastError().c_str());
    return;
  }
  // GetFixedWidth gives scaled pixels and SetFixedWidth takes unscaled ones, so the width is
  // converted back: 300 px at 150 % becomes 200. Passing it on as it is would scale it twice. The
  // max keeps a scale of 0 from dividing by zero.
  const int width = area->GetFixedWidth() * 100 / std::max(m_pm.GetScale(), 1);
  name_area_->SetFixedWidth(width);
  name_area_->SetVisible(true);
  // Its head stands in the grid's corner, over its rows.
  if (kit::CControlUI* corner = Find("channel_name_head")) {
    if (builder.BuildTemplate("channel_name_head", {}, this, &m_pm, corner)) {
      corner->SetFixedWidth(width);
      corner->SetVisible(true);
    } else {
      LogPrint("mixer: channel name head of %s: %s\n", file, builder.GetLastError().c_str());
    }
  }
  // One delay row for each input the source has room for, in the row
  // chunks of the grid's rows.
  const kit::LayoutTemplate* row = m_pm.FindTemplate("delay_row");
  // The template's own count decides the number of rows, capped at the 34 columns the model can
  // hold, since inputs_ and the numbered names go no further. A layout without the template gives
  // no rows.
  const int rows = row ? std::min(row->count, MixerModel::kMaxColumns) : 0;
  for (int in = 0; in < rows; ++in) {
    const kit::TemplateValue values[] = {{"in", in}};
    if (!builder.BuildTemplate("delay_row", values, this, &m_pm,
                               FindNumbered("in_ctrl_chunk_%d", in < kRowSplit ? 0 : 1))) {
      LogPrint("mixer: delay row %d of %s: %s\n", in, file, builder.GetLastError().c_str());
      // Stops at the first row that fails, so the rows that do exist are consecutive from input 0.
      break;
    }
  }
}

// Looks only for the meters of input 0 and output 0, which stand for the whole skin. Both belong
// to the grid's first view, so the answer is right even while later parts of the grid are still
// waiting to be built.
bool CMixerWnd::HasNoiseMeter() const {
  return Find("mixer_noise_prg_0") != nullptr || Find("out_noise_prg_0") != nullptr;
}

void CMixerWnd::StartMeterTimer() {
  platform::SetTimer(GetHWND(), kMixerMeterTimer, platform::Millis(500));
}

// Cells lie output by output, 34 columns to an output: column 5 of output 2 is index 2 * 34 + 5 =
// 73. Indices outside the grid give null, and so does each call made before BuildMixerGrid has
// filled cells_, so callers from the model have to test the result.
CMixerWnd::Cell* CMixerWnd::CellAt(int column, int output) {
  if (column < 0 || output < 0 || column >= MixerModel::kMaxColumns ||
      output >= MixerModel::kMaxOutputs || cells_.empty())
    return nullptr;
  return &cells_[static_cast<std::size_t>(output * MixerModel::kMaxColumns + column)];
}
const CMixerWnd::Cell* CMixerWnd::CellAt(int column, int output) const {
  return const_cast<CMixerWnd*>(this)->CellAt(column, output);
}

// ---- what the grid builds, and when ---------------------------------------------------

bool CMixerWnd::EnsureModel() {
  // Runs once: a later change of source or profile on the window does not reach an existing model.
  if (model_) return true;
  if (!profile_) return false;
  // The link comes before the model because the model keeps a reference to it. For the same reason
  // session_link_ must not be replaced while model_ exists. SetView comes last, and from then on
  // the model can call back into this window.
  session_link_ = std::make_unique<SessionMixerLink>(device_, manager_);
  model_ = std::make_unique<MixerModel>(*profile_, Link(), source_);
  model_->SetView(this);
  return true;
}

// Rows past the real outputs appear only when the model sets mMIXER_NO_EXTRA_COLUMN. With 16 rows
// and 12 outputs, rows 12 to 15 are hidden without that flag and shown with it. Model 47 also
// hides outputs that the main page has switched off.
bool CMixerWnd::OutputShown(int out) const {
  const MixerModel& mm = *model_;
  bool real =
      out < mm.OutputRows() && (out < mm.OutputCount() || mm.config().mMIXER_NO_EXTRA_COLUMN);
  if (mm.config().mSwModelID == 47 && output_shown_ && !output_shown_(out)) real = false;
  return real;
}

bool CMixerWnd::InputShown(int in) const {
  return in < model_->ColumnCount() && model_->IsInputColumnVisible(in);
}

// Tells whether a part is on screen while the grid is scrolled to its top left corner. A negative
// index leaves that direction untested: an input row passes -1 for the output, an output head
// passes -1 for the input.
bool CMixerWnd::InFirstView(int out, int in) const {
  const MixerModel& mm = *model_;
  const model::ModelConfig& m = mm.config();
  if (out >= 0 && out >= std::min(mm.OutputCount(), m.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER))
    return false;
  if (in < 0) return true;
  int rows = std::min(mm.input_count(), m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER);
  if (m.mENABLE_SPLIT_CROSS_SOURCE_MIX && mm.has_mixer_source())
    rows += m.mSPLIT_CROSS_SOURCE_MIX_CH;
  int shown_before = 0;
  // Hidden columns take no room, so the shown ones before this column are counted instead of using
  // its index. With room for 8 rows and column 2 hidden, column 8 has 7 shown before it and is in
  // view, while column 9 has 8 and is not.
  for (int c = 0; c < in; ++c) shown_before += InputShown(c) ? 1 : 0;
  return shown_before < rows;
}

void CMixerWnd::BuildGridParts() {
  // Inputs, outputs and cells the model hides stay hidden while the window
  // is open: they are not built. On a screen, those its first frame does not
  // show (the grid scrolled to its top left corner) are built after that
  // frame, a few at a time.
  const bool later_allowed = GetNativeWindow() != nullptr &&
                             dynamic_cast<kit::HeadlessNativeWindow*>(GetNativeWindow()) == nullptr;
  kit::CDialogBuilder builder;
  // Without a native window, or with a headless one, no first paint is waited for and all parts
  // are built here at once. Otherwise a part outside the first view goes to deferred_, which keeps
  // the grid's order because parts are appended in the order they are visited.
  const auto build = [&](const GridPart& part, bool first_view) {
    if (first_view || !later_allowed) {
      BuildGridPart(builder, part);
    } else {
      deferred_.push_back(part);
    }
  };
  using Kind = GridPart::Kind;
  // Input rows come first, then for each chunk its output heads and its cell rows. InFirstView
  // turns false once and stays false as the index grows, so within a container the deferred parts
  // come after those built now, and appending them later leaves rows and columns in order.
  for (int in = 0; in < MixerModel::kMaxColumns; ++in)
    if (InputShown(in)) build({Kind::kInputRow, in, 0}, InFirstView(-1, in));
  for (int chunk = 0; chunk < 2; ++chunk) {
    for (int out = chunk * kColumnSplit; out < (chunk + 1) * kColumnSplit; ++out)
      if (OutputShown(out)) build({Kind::kOutputHead, out, chunk}, InFirstView(out, -1));
    // A cell row is deferred or built as a whole, judged by the first output of its chunk. Chunk 1
    // therefore joins the first view only when the model shows more than 16 outputs at once.
    for (int in = 0; in < MixerModel::kMaxColumns; ++in)
      if (InputShown(in)) build({Kind::kCellRow, in, chunk}, InFirstView(chunk * kColumnSplit, in));
  }
}

bool CMixerWnd::BuildGridPart(kit::CDialogBuilder& builder, const GridPart& part) {
  // Each part goes after those of its container built before it: parts are
  // built in the grid's order, so the rows and columns keep theirs.
  const int row_chunk = part.index < kRowSplit ? 0 : 1;
  kit::CControlUI* built = nullptr;
  switch (part.kind) {
    case GridPart::Kind::kInputRow: {
      const kit::TemplateValue in[] = {{"in", part.index}};
      built = builder.BuildTemplate("input_row", in, this, &m_pm,
                                    FindNumbered("name_chunk_%d", row_chunk));
      // The cross-source picks of a source that mixes another.
      if (built && model_->has_mixer_source())
        built = builder.BuildTemplate("cross_source", in, this, &m_pm,
                                      FindNumbered("cross_box_%d", part.index), 1);
      break;
    }
    case GridPart::Kind::kOutputHead: {
      const kit::TemplateValue out[] = {{"out", part.index}};
      built = builder.BuildTemplate("output_head", out, this, &m_pm,
                                    FindNumbered("header_%d", part.chunk));
      // The bridge box of a pair sits in the head of its first output.
      if (built && part.index % 2 == 0) {
        // Outputs 2n and 2n + 1 form pair n, so the head of output 6 receives the box of pair 3
        // and the head of output 7 receives none.
        const kit::TemplateValue pair[] = {{"pair", part.index / 2}};
        built = builder.BuildTemplate("bridge", pair, this, &m_pm,
                                      FindNumbered("bridge_box_%d", part.index));
      }
      break;
    }
    case GridPart::Kind::kCellRow: {
      const kit::TemplateValue row_values[] = {{"chunk", part.chunk}, {"in", part.index}};
      kit::CControlUI* row =
          builder.BuildTemplate("cell_row", row_values, this, &m_pm,
                                FindNumbered("row_chunk_%d_%d", part.chunk, row_chunk));
      // A row whose chunk has no shown output still counts as built. From here on the result
      // follows the last cell, so a single failing cell ends the row and makes the whole part
      // fail.
      built = row;
      for (int out = part.chunk * kColumnSplit; row && out < (part.chunk + 1) * kColumnSplit;
           ++out) {
        if (!OutputShown(out)) continue;
        const kit::TemplateValue cell[] = {{"out", out}, {"in", part.index}};
        built = builder.BuildTemplate("cell", cell, this, &m_pm, row);
        if (!built) break;
      }
      break;
    }
  }
  if (!built)
    LogPrint("mixer: part %d of %d does not build: %s\n", part.index, static_cast<int>(part.kind),
             builder.GetLastError().c_str());
  return built != nullptr;
}

void CMixerWnd::BuildDeferredParts() {
  // A few milliseconds at a time, so the window answers input meanwhile.
  const platform::TimePoint start = platform::CurrentClock().Now();
  // Remembers which meters had a control before this batch. Afterwards only newly arrived meters
  // are placed at their control's value; placing the others again would break off a movement that
  // is under way.
  std::array<bool, MeterBallistics::kMeters> had_meter{};
  for (int k = 0; k < MeterBallistics::kMeters; ++k)
    for (kit::CProgressUI* meter : MeterControls(k))
      had_meter[static_cast<std::size_t>(k)] |= meter != nullptr;
  kit::CDialogBuilder builder;
  // Setting the new controls up raises notifications (a cross-source pick
  // selected) that must send nothing, as while the window opened.
  const bool was_ready = ready_;
  ready_ = false;
  // The clock is read after a part is finished, so each call completes at least one part however
  // slow it is, and the deferred list shrinks until it is empty.
  std::size_t done = 0;
  while (done < deferred_.size()) {
    const GridPart& part = deferred_[done++];
    // BuildGridParts left setting up to BuildMixerGrid, which has already run by now and found no
    // controls for these parts. Each late part is therefore set up here, and only if it was built.
    if (BuildGridPart(builder, part)) SetUpBuiltPart(part);
    if (platform::CurrentClock().Now() - start >= platform::Millis(4)) break;
  }
  // Built and failed parts are both removed. A part that cannot be built is logged once and not
  // tried again.
  deferred_.erase(deferred_.begin(), deferred_.begin() + static_cast<std::ptrdiff_t>(done));
  ready_ = was_ready;
  // Heads and titles that have just been built still lack the bridge colours and channel names,
  // which are set for the whole grid and not for a single part.
  ShowBridgedLook();
  UpdateInputChannelLabels();
  for (int k = 0; k < MeterBallistics::kMeters; ++k) {
    if (had_meter[static_cast<std::size_t>(k)]) continue;
    for (kit::CProgressUI* meter : MeterControls(k))
      if (meter) {
        meters_.Place(k, meter->GetValue());
        break;
      }
  }
  // Posts itself a message for the next batch instead of looping, so input and paint messages get
  // their turn in between.
  if (!deferred_.empty()) platform::PostMessage(GetHWND(), kMixerBuildRestMessage);
}

void CMixerWnd::SetUpBuiltPart(const GridPart& part) {
  // A part's set-up repeats work done when the window opened, this time with the controls present.
  // The set-up methods look controls up by name and overwrite the stored pointers, so running one
  // several times for the same index is expected: both heads of a pair set up the same bridge box.
  switch (part.kind) {
    case GridPart::Kind::kCellRow:
      SetUpInput(part.index);
      for (int out = part.chunk * kColumnSplit; out < (part.chunk + 1) * kColumnSplit; ++out)
        SetUpCell(out, part.index);
      break;
    case GridPart::Kind::kInputRow:
      SetUpInput(part.index);
      break;
    case GridPart::Kind::kOutputHead:
      SetUpOutput(part.index);
      SetUpBridge(part.index / 2);
      break;
  }
}

// ---- the grid's controls ----------------------------------------------------------------

kit::CControlUI* CMixerWnd::FindNumbered(const char* format, int a) const {
  char name[64];
  std::snprintf(name, sizeof name, format, a);
  return Find(name);
}

// The format must hold as many %d as there are numbers passed. Names are cut at 63 characters, so
// a longer control name would not be found.
kit::CControlUI* CMixerWnd::FindNumbered(const char* format, int a, int b) const {
  char name[64];
  std::snprintf(name, sizeof name, format, a, b);
  return Find(name);
}

// The floors of 40 here and 32 for the height are written out again in SizeWindow and FitGrid.
// They have to agree, or the window and the scroll area are measured for cells of another size
// than the ones set up.
int CMixerWnd::PitchWidth() const {
  return std::max(model_->config().mMIXER_CH_WIDTH, 40);
}

int CMixerWnd::PitchHeight() const {
  return std::max(model_->config().mMIXER_CH_HEIGHT, 32);
}

bool CMixerWnd::GapShown(int column) const {
  // The gap after a row or cell: before the last input, and between the
  // split cross-source columns.
  const MixerModel& mm = *model_;
  return column < mm.input_count() - 1 ||
         (mm.has_mixer_source() && column >= mm.config().mMIXER_MAX_INPUT_CH - 1 &&
          column < mm.ColumnCount() - 1);
}

void CMixerWnd::SetUpOutput(int out) {
  // Controls that do not exist, either because the skin lacks them or because they are built
  // later, leave null pointers here, and the users of Output test for null.
  const MixerModel& mm = *model_;
  const model::ModelConfig& m = mm.config();
  const int pitch_w = PitchWidth();
  // Models 183 to 185 have no phase box and no first level meter outside
  // the high-level source.
  const bool quiet_level0 = (m.mSwModelID == 183 || m.mSwModelID == 184 || m.mSwModelID == 185) &&
                            mm.source() != model::kSourceHi;
  Output& o = outputs_[static_cast<std::size_t>(out)];
  o.column = FindNumbered("column_%d", out);
  if (o.column) {
    o.column->SetVisible(OutputShown(out));
    o.column->SetFixedWidth(pitch_w);
  }
  o.label = FindNumbered("out_label_%d", out);
  // Labels count from 1 while indices count from 0. Narrow heads show the bare number, and the
  // full text stays available as the tool tip.
  if (o.label) {
    // Narrow cells show the output's number alone; the corner names the axes.
    const std::string full = ui::FillNumbers(LanguageText("mixer_out"), {out + 1});
    o.label->SetText(pitch_w < 90 ? std::to_string(out + 1) : full);
    o.label->SetToolTip(full);
  }
  o.distort = FindNumbered("out_distort_%d", out);
  if (o.distort) o.distort->SetBkImage("on.png");
  o.meter = dynamic_cast<kit::CProgressUI*>(FindNumbered("out_noise_prg_%d", out));
  o.level0 = dynamic_cast<kit::CProgressUI*>(FindNumbered("mixer_noise_prg_v_%d_0", out));
  o.level1 = dynamic_cast<kit::CProgressUI*>(FindNumbered("mixer_noise_prg_v_%d_1", out));
  if (o.level0 && quiet_level0) o.level0->SetVisible(false);
}

void CMixerWnd::SetUpCell(int out, int in) {
  const MixerModel& mm = *model_;
  const int pitch_w = PitchWidth();
  // Dereferenced without a test, so BuildMixerGrid must have sized cells_ first and both indices
  // must be in range.
  Cell& cell = *CellAt(in, out);
  const bool real = OutputShown(out);
  cell.box = FindNumbered("box_%d_%d", out, in);
  const bool shown = real && InputShown(in);
  if (cell.box) {
    cell.box->SetVisible(shown);
    cell.box->SetFixedWidth(pitch_w);
    cell.box->SetFixedHeight(PitchHeight());
  }
  if (auto* gap = FindNumbered("box_grap_%d_%d", out, in)) gap->SetVisible(real && GapShown(in));
  // The box and the gap are laid out even for a cell that takes no values. Its enable box, slider
  // and edit stay null, have no role and so cannot change the mix, and the view methods pass over
  // them.
  if (!shown || !mm.IsCellActive(in, out)) return;
  cell.enable = dynamic_cast<kit::COptionUI*>(FindNumbered("box_enable_%d_%d", out, in));
  cell.slider = dynamic_cast<kit::CSliderUI*>(FindNumbered("box_volume_%d_%d", out, in));
  cell.edit = dynamic_cast<kit::CEditUI*>(FindNumbered("box_edit_%d_%d", out, in));
  SetRole(cell.enable, ControlRole::Kind::kCellEnable, in, out);
  SetRole(cell.slider, ControlRole::Kind::kCellVolume, in, out);
  SetRole(cell.edit, ControlRole::Kind::kCellEdit, in, out);
  // In narrow cells the edit takes what the box and the insets leave.
  if (cell.edit && pitch_w < 90) cell.edit->SetFixedWidth(std::max(pitch_w - 32, 24));
  // Comes after the pointers are stored, because it fills the controls through the Cell entry and
  // not through the local lookups.
  RefreshCell(in, out);
}

void CMixerWnd::SetUpBridge(int pair) {
  if (pair < 0 || pair >= kBridgePairs) return;
  bridges_[static_cast<std::size_t>(pair)] =
      dynamic_cast<kit::COptionUI*>(FindNumbered("ch_bridge_%d", pair));
  SetRole(bridges_[static_cast<std::size_t>(pair)], ControlRole::Kind::kBridge, pair);
  if (auto* box = bridges_[static_cast<std::size_t>(pair)]) {
    // Set without a notification, so showing the stored state does not come back as a bridge
    // command.
    box->Selected(profile_->bridgeOutputs[pair] != 0, false);
    // A pair needs both outputs. With 7 outputs, pair 2 (outputs 4 and 5) is shown and pair 3 is
    // hidden, because 2 * 3 + 1 = 7 is not below 7.
    box->SetVisible(2 * pair + 1 < model_->OutputCount());
  }
}

void CMixerWnd::SetUpInput(int in) {
  MixerModel& mm = *model_;
  const model::ModelConfig& m = mm.config();
  const int columns = mm.ColumnCount();
  const int pitch_h = PitchHeight();
  const bool delays = m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF;
  Input& i = inputs_[static_cast<std::size_t>(in)];
  const bool shown = InputShown(in);
  i.row = FindNumbered("left_box_%d", in);
  if (i.row) {
    i.row->SetVisible(shown);
    i.row->SetFixedHeight(pitch_h);
  }
  // The cells of one input lie in two rows, one for each column chunk. Both get the visibility and
  // height of the name row, otherwise the rows of the two sides would no longer line up.
  if (auto* row = FindNumbered("cells_0_%d", in)) {
    row->SetVisible(shown);
    row->SetFixedHeight(pitch_h);
  }
  if (auto* row = FindNumbered("cells_1_%d", in)) {
    row->SetVisible(shown);
    row->SetFixedHeight(pitch_h);
  }
  i.title = FindNumbered("title_label_%d", in);
  i.nickname = FindNumbered("nickname_%d", in);
  i.meter = dynamic_cast<kit::CProgressUI*>(FindNumbered("mixer_noise_prg_%d", in));
  i.phase = dynamic_cast<kit::COptionUI*>(FindNumbered("in_phase_%d", in));
  i.distort = FindNumbered("in_distort_%d", in);
  i.delay_box = FindNumbered("delay_box_%d", in);
  i.delay_slider = dynamic_cast<kit::CSliderUI*>(FindNumbered("slider_ch_delay_%d", in));
  i.delay_edit = dynamic_cast<kit::CEditUI*>(FindNumbered("edit_ch_delay_%d", in));
  i.combo = dynamic_cast<kit::CComboUI*>(FindNumbered("cmb_csm_vice_source_%d", in));
  i.gain = dynamic_cast<kit::CEditUI*>(FindNumbered("csm_vice_gain_edit_%d", in));
  // SetRole ignores null, so controls missing from this skin or not built yet need no test here.
  SetRole(i.phase, ControlRole::Kind::kInputPhase, in);
  SetRole(i.delay_slider, ControlRole::Kind::kInputDelaySlider, in);
  SetRole(i.delay_edit, ControlRole::Kind::kInputDelayEdit, in);
  SetRole(i.combo, ControlRole::Kind::kViceSource, in);
  SetRole(i.gain, ControlRole::Kind::kViceGain, in);
  if (i.phase) {
    i.phase->Selected(mm.InputPhase(in), false);
    const bool hidden_phase = (m.mSwModelID == 183 || m.mSwModelID == 184 || m.mSwModelID == 185) &&
                              mm.source() != model::kSourceHi;
    i.phase->SetVisible(shown && !hidden_phase);
  }
  if (i.distort) {
    i.distort->SetVisible(shown);
    i.distort->SetBkImage("on.png");
  }
  for (const char* format : {"second_%d", "in_phase_box_%d"})
    if (auto* c = FindNumbered(format, in)) c->SetVisible(shown);
  for (const char* format : {"left_grap_%d", "second_grap_%d", "in_phase_grap_%d"})
    if (auto* c = FindNumbered(format, in)) c->SetVisible(in < columns && GapShown(in));
  for (const char* format : {"line_0_%d", "line_1_%d", "arrow_up_%d"})
    if (auto* c = FindNumbered(format, in)) c->SetVisible(mm.has_mixer_source());
  if (i.delay_box) {
    i.delay_box->SetVisible(shown && delays);
    i.delay_box->SetFixedHeight(pitch_h);
  }
  if (shown && delays) ShowDelay(in);
  LogPrint("cmb_csm_vice_source_%d = 0x%08x\n", in,
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(i.combo)));
  const bool cross = shown && mm.has_mixer_source();
  if (i.combo) {
    i.combo->SetVisible(cross);
    // This selects with a notification, unlike the other controls here. Callers must hold ready_
    // false while setting up, or showing the stored pick would store and send it again.
    if (cross) SelectCsmComboByTag(in, mm.ViceSource(in), mm.ViceChannel(in));
  }
  if (i.gain) {
    // The gain needs mENABLE_CROSS_SOURCE_MIX as well. A model with only the split form of
    // cross-source mixing shows the pick without a gain.
    i.gain->SetVisible(cross && m.mENABLE_CROSS_SOURCE_MIX);
    i.gain->SetText(MixerModel::ViceGainText(mm.ViceGain(in)));
  }
  if (auto* box = FindNumbered("name_box_%d", in)) box->SetFixedWidth(NameWidth());
}

int CMixerWnd::NameWidth() const {
  // The name column's width follows what it shows. Inputs that carry their
  // A2B partner's name behind their own get a wider name.
  const MixerModel& mm = *model_;
  return mm.cross_source_extra() > 0 && mm.source() != model::kSourceA2b ? 136 : 96;
}

void CMixerWnd::BuildMixerGrid() {
  MixerModel& mm = *model_;
  const model::ModelConfig& m = mm.config();
  const int columns = mm.ColumnCount();
  const int pitch_h = PitchHeight();
  // Gives all 34 by 34 cells an empty entry before anything else, since CellAt returns null while
  // the vector is empty and SetUpCell uses its result directly. It also forgets pointers from an
  // earlier run.
  cells_.assign(static_cast<std::size_t>(MixerModel::kMaxColumns * MixerModel::kMaxOutputs), {});
  const auto visible_column = [&](int c) { return mm.IsInputColumnVisible(c); };

  // Output columns: headers and cells.
  for (int out = 0; out < MixerModel::kMaxOutputs; ++out) {
    SetUpOutput(out);
    for (int in = 0; in < MixerModel::kMaxColumns; ++in) SetUpCell(out, in);
  }
  // Bridge boxes.
  for (int pair = 0; pair < kBridgePairs; ++pair) SetUpBridge(pair);
  ShowBridgedLook();
  // Input rows.
  for (int in = 0; in < MixerModel::kMaxColumns; ++in) SetUpInput(in);
  if (auto* names = Find("name_column")) {
    // These parts add up to 186 with the 96 wide name and to 226 with the 136 wide one. A source
    // with cross-source picks adds 172, and a visible channel-name area adds its own width,
    // converted from scaled pixels.
    int width = NameWidth() + 8 + 56 + 8 + 10 + 8;
    if (mm.has_mixer_source()) width += 164 + 8;
    if (name_area_ && name_area_->IsVisible())
      width += name_area_->GetFixedWidth() * 100 / std::max(m_pm.GetScale(), 1);
    names->SetFixedWidth(width);
  }
  // Block view.
  for (int b = 0; b < 4; ++b) {
    block_buttons_[static_cast<std::size_t>(b)] =
        dynamic_cast<kit::COptionUI*>(FindNumbered("block_select_%d", b));
    SetRole(block_buttons_[static_cast<std::size_t>(b)], ControlRole::Kind::kBlockSelect, b);
  }
  block_box_ = Find("block_select_box1");
  const bool a2b = mm.source() == model::kSourceA2b;
  // The block buttons appear for the A2B source, and for a source with extra A2B inputs once it
  // has more inputs than the model shows at a time. This is a first decision: the box is hidden
  // again below when the grid has no second chunk in either direction.
  if (block_box_) {
    block_box_->SetVisible(a2b || (mm.cross_source_extra() >= 1 &&
                                   mm.input_count() > m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER));
  }
  for (int c = 0; c < 2; ++c) {
    column_chunks_[static_cast<std::size_t>(c)] = FindNumbered("column_chunk_%d", c);
    headers_[static_cast<std::size_t>(c)] = FindNumbered("header_%d", c);
    name_chunks_[static_cast<std::size_t>(c)] = FindNumbered("name_chunk_%d", c);
    in_ctrl_chunks_[static_cast<std::size_t>(c)] = FindNumbered("in_ctrl_chunk_%d", c);
    for (int r = 0; r < 2; ++r)
      row_chunks_[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] =
          FindNumbered("row_chunk_%d_%d", c, r);
  }
  // A source of its own inputs alone fills the first row chunks: they take
  // the height of its rows (the chunk holds up to 17 of them).
  if (!a2b && mm.cross_source_extra() == 0) {
    // With 20 inputs and a pitch of 32 the first chunk gets 17 * 32 = 544, the remaining three
    // rows belonging to the second chunk.
    const int first_rows = std::min(mm.input_count(), kRowSplit) * pitch_h;
    for (int c = 0; c < 2; ++c)
      if (auto* chunk = row_chunks_[static_cast<std::size_t>(c)][0])
        chunk->SetFixedHeight(first_rows);
    if (auto* chunk = in_ctrl_chunks_[0]) chunk->SetFixedHeight(first_rows);
  }
  // Outside the block view every chunk stays shown: chunk 1 holds outputs
  // past the first half and inputs past 17 of the largest grids.
  // A block whose outputs or inputs the model does not have would show an
  // empty grid: its button is hidden (the skin's chunks serve the largest
  // grid, so a chunk without shown outputs counts as missing).
  has_second_columns_ = column_chunks_[1] != nullptr && mm.OutputRows() > kColumnSplit &&
                        (mm.OutputCount() > kColumnSplit || m.mMIXER_NO_EXTRA_COLUMN);
  // True as soon as one column from 17 on is visible. This covers split cross-source columns too,
  // which lie behind the source's own inputs.
  has_second_rows_ = false;
  for (int c = kRowSplit; c < columns; ++c) has_second_rows_ |= visible_column(c);
  // Bit 0 of a block number selects the column chunk and bit 1 the row chunk. Button 3 (outputs of
  // the second half, inputs of the second chunk) therefore needs both, while button 0 is not
  // restricted.
  for (int b = 0; b < 4; ++b) {
    if (auto* button = block_buttons_[static_cast<std::size_t>(b)])
      button->SetVisible(((b & 1) == 0 || has_second_columns_) &&
                         ((b & 2) == 0 || has_second_rows_));
  }
  if (block_box_ && !has_second_columns_ && !has_second_rows_) block_box_->SetVisible(false);
  btn_copy_a2b_ = Find("btn_copy_from_a2b");
  if (btn_copy_a2b_) btn_copy_a2b_->SetVisible(!a2b);
  // Bare cell numbers are percentages: the corner says so.
  if (auto* unit = Find("mixer_level_unit")) unit->SetVisible(!m.mMixerVol_ShowdB);
  btn_hilevel_ = dynamic_cast<kit::COptionUI*>(Find("btn_hilevel_or_a2b"));
  // Comes after the chunk pointers, the has_second flags and the final visibility of the block
  // box, as BlockSelect reads all of them. Through FitGrid it also gives the grid its size.
  BlockSelect(0);
  UpdateInputChannelLabels();
}

int CMixerWnd::HoldingSize(int count, int pitch) const {
  // Each column and row rounds its own scaled size (115 px at 150 % is 173,
  // so eight columns take 1384 px, not 1380): a box holding `count` of them
  // takes the size whose scaled size holds their sum, or the last one is cut.
  const int scale = std::max(m_pm.GetScale(), 1);
  // Multiplies the already rounded pitch and then rounds the division up. In the example above,
  // 138400 / 150 is 922.67: 922 would scale to 1383 px, one short of the 1384 needed, so the
  // result is 923.
  const int scaled = count * m_pm.ScaleValue(pitch);
  return (scaled * 100 + scale - 1) / scale;
}

void CMixerWnd::SizeWindow() {
  // Must run first: it sets the width of name_column, which is added to the window's width below.
  BuildMixerGrid();
  const MixerModel& mm = *model_;
  const model::ModelConfig& m = mm.config();
  const kit::Size init = m_pm.GetInitSize();
  const int scale = std::max(m_pm.GetScale(), 1);
  // The skin's size is the frame without the grid; the grid adds the shown
  // outputs and input rows at the model's pitch.
  int width = init.cx * 100 / scale;
  int height = init.cy * 100 / scale;
  if (auto* names = Find("name_column")) width += names->GetFixedWidth() * 100 / scale;
  // The opening size is built from what the model wants to show at once and not from the whole
  // grid. Whatever exceeds it is reached by scrolling or through the block buttons.
  const int shown_outputs = std::min(mm.OutputCount(), m.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER);
  int shown_rows = std::min(mm.input_count(), m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER);
  if (m.mENABLE_SPLIT_CROSS_SOURCE_MIX && mm.has_mixer_source())
    shown_rows += m.mSPLIT_CROSS_SOURCE_MIX_CH;
  width += HoldingSize(shown_outputs, std::max(m.mMIXER_CH_WIDTH, 40));
  height += 76 + HoldingSize(shown_rows, std::max(m.mMIXER_CH_HEIGHT, 32));
  // Room for the scroll bars when the grid is larger than what shows.
  const int all_rows =
      std::max(mm.input_count(), 0) + ((mm.has_mixer_source()) ? m.mSPLIT_CROSS_SOURCE_MIX_CH : 0);
  // A scroll bar takes room from the other direction: outputs that do not fit need a horizontal
  // bar, which adds height, and rows that do not fit need a vertical bar, which adds width.
  if (mm.OutputCount() > shown_outputs) height += 12;
  if (all_rows > shown_rows) width += 12;
  // A few pixels of slack: each control rounds its own scaled size.
  width += 4;
  height += 4;
  // Kept in unscaled units and before the cut to the work area, so it records the size the grid
  // asks for and not the one the screen allows.
  design_size_ = {width, height};
  // The window fits the work area of the screen it opens on; the grid view
  // scrolls what no longer shows (a cut width needs room for the horizontal
  // bar, a cut height for the vertical one).
  int client_width = width * scale / 100;
  int client_height = height * scale / 100;
  const kit::Rect work = OpeningWorkArea();
  const int bar = m_pm.ScaleValue(12);
  const bool wide = client_width > work.Width();
  const bool tall = client_height > work.Height();
  // Adds a bar's room only if the grid itself did not already need that bar. With more outputs
  // than are shown, the 12 added above covers it, and adding it again would leave an empty strip.
  if (wide && mm.OutputCount() <= shown_outputs) client_height += bar;
  if (tall && all_rows <= shown_rows) client_width += bar;
  // Resizing comes before centring, which needs the final size.
  ResizeClient(std::min(client_width, work.Width()), std::min(client_height, work.Height()));
  CenterWindow();
}

kit::Rect CMixerWnd::OpeningWorkArea() const {
  // Where CenterWindow places it: over the owner, else on the primary monitor.
  if (const kit::CWindowWnd* owner = FromHandle(GetParentHWND())) {
    const kit::Rect r = owner->GetWindowRect();
    if (!r.IsEmpty()) return kit::WorkAreaAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  return kit::PrimaryWorkArea();
}

void CMixerWnd::BlockSelect(int block) {
  // The block bits are read as in BuildMixerGrid. A block in a missing chunk falls back to the one
  // that exists: block 3 without second rows becomes 1, and without second columns as well it
  // becomes 0. This keeps the view from ending up on an empty chunk.
  if (!model_) return;
  LogPrint("BlockSelect %d\n", block);
  const bool block_view = block_box_ && block_box_->IsVisible();
  if (!has_second_columns_ && (block & 1)) block &= ~1;
  if (!has_second_rows_ && (block & 2)) block &= ~2;
  block_ = std::clamp(block, 0, 3);
  for (int i = 0; i < 4; ++i)
    if (auto* b = block_buttons_[static_cast<std::size_t>(i)]) b->Selected(i == block_, false);
  // Only the block view hides chunks here. Otherwise both halves stay and FitGrid alone decides
  // what is shown.
  if (block_view) {
    for (int i = 0; i < 2; ++i) {
      if (auto* c = column_chunks_[static_cast<std::size_t>(i)]) c->SetVisible(i == (block_ & 1));
      if (auto* h = headers_[static_cast<std::size_t>(i)]) h->SetVisible(i == (block_ & 1));
      const bool rows = i == ((block_ >> 1) & 1);
      for (int c = 0; c < 2; ++c)
        if (auto* r = row_chunks_[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)])
          r->SetVisible(rows);
      if (auto* n = name_chunks_[static_cast<std::size_t>(i)]) n->SetVisible(rows);
      if (auto* n = in_ctrl_chunks_[static_cast<std::size_t>(i)]) n->SetVisible(rows);
    }
  }
  if (btn_hilevel_) {
    // Whether the 16-channel switch applies depends on the block in view, so the button is worked
    // out again on each change of block, not only when the window opens.
    const bool shown = model_->IsHiLevel16Mode(block_);
    btn_hilevel_->SetVisible(shown);
    btn_hilevel_->Selected(shown && profile_->hiLevel16ChSwitch != 0, false);
  }
  FitGrid(block_view);
}

void CMixerWnd::FitGrid(bool block_view) {
  // Chunks without a shown output or input take no room; the grid gets the
  // size of what it shows, so the view scrolls over exactly that.
  const MixerModel& mm = *model_;
  const model::ModelConfig& m = mm.config();
  const int pitch_w = std::max(m.mMIXER_CH_WIDTH, 40);
  const int pitch_h = std::max(m.mMIXER_CH_HEIGHT, 32);
  int width = 0;
  int height = 0;
  // Visible columns are counted for each row chunk: 24 visible inputs with none hidden give 17 and
  // 7. In the block view with block 2 only the second chunk counts, so the grid is 7 rows high.
  std::array<int, 2> rows{};
  for (int c = 0; c < mm.ColumnCount(); ++c)
    if (mm.IsInputColumnVisible(c)) ++rows[c < kRowSplit ? 0 : 1];
  std::array<bool, 2> rows_shown{};
  for (int r = 0; r < 2; ++r) {
    rows_shown[static_cast<std::size_t>(r)] =
        rows[static_cast<std::size_t>(r)] > 0 && (!block_view || r == ((block_ >> 1) & 1));
    if (rows_shown[static_cast<std::size_t>(r)])
      height += HoldingSize(rows[static_cast<std::size_t>(r)], pitch_h);
    if (auto* n = name_chunks_[static_cast<std::size_t>(r)])
      n->SetVisible(rows_shown[static_cast<std::size_t>(r)]);
    if (auto* n = in_ctrl_chunks_[static_cast<std::size_t>(r)])
      n->SetVisible(rows_shown[static_cast<std::size_t>(r)]);
  }
  for (int c = 0; c < 2; ++c) {
    int outputs = 0;
    for (int o = c * kColumnSplit; o < std::min((c + 1) * kColumnSplit, mm.OutputRows()); ++o)
      if (o < mm.OutputCount() || m.mMIXER_NO_EXTRA_COLUMN) ++outputs;
    const bool shown = outputs > 0 && (!block_view || c == (block_ & 1));
    // The chunk's heads go with its cells.
    for (kit::CControlUI* part :
         {column_chunks_[static_cast<std::size_t>(c)], headers_[static_cast<std::size_t>(c)]}) {
      if (!part) continue;
      part->SetVisible(shown);
      // The width is set even on a hidden chunk, so it is right when the chunk is shown again.
      // Only shown chunks add to the grid's own width below.
      part->SetFixedWidth(HoldingSize(outputs, pitch_w));
    }
    // Row chunks follow the rows alone. Whether their column is seen is decided by the column
    // chunk that was shown or hidden just above.
    for (int r = 0; r < 2; ++r)
      if (auto* rc = row_chunks_[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)])
        rc->SetVisible(rows_shown[static_cast<std::size_t>(r)]);
    if (shown) width += HoldingSize(outputs, pitch_w);
  }
  // The cells; the heads above them and the input rows beside them stay in
  // place while they scroll, and a step of the wheel moves them by one row
  // (with Shift, one column).
  if (auto* grid = Find("grid")) {
    // The chunk sizes above come from HoldingSize and are summed unscaled, the same way the window
    // was measured, so a grid that fits its window does not start to scroll because of rounding.
    grid->SetFixedWidth(width);
    grid->SetFixedHeight(height);
  }
  if (auto* view = dynamic_cast<kit::CContainerUI*>(Find("grid_view"))) {
    if (auto* bar = view->GetHorizontalScrollBar()) bar->SetLineSize(pitch_w);
    if (auto* bar = view->GetVerticalScrollBar()) bar->SetLineSize(pitch_h);
  }
}

// Channels count from 1. The catalog's name for the profile's vehicle is used when there is one,
// cut to 47 bytes. An unknown or empty name gives "A2B 5" for channel 5, so the label is not
// empty.
std::string CMixerWnd::A2bLabel(int channel, bool short_form) const {
  std::string label;
  const std::string vehicle = model::GetDeviceVehicleId(profile_, nullptr, nullptr);
  auto& catalog = model::A2BPresetCatalog::Instance();
  if (catalog.GetChannelDisplayLabel(vehicle, channel, short_form, label) && !label.empty()) {
    if (label.size() > 47) label.resize(47);
    return label;
  }
  char text[16];
  std::snprintf(text, sizeof text, "A2B %d", channel);
  return text;
}

std::string CMixerWnd::InputLabel(int column) const {
  const MixerModel& mm = *model_;
  const int source = mm.source();
  // The first two A2B channels ask for the catalog's short form, the rest for the long one.
  if (source == model::kSourceA2b) return A2bLabel(column + 1, column < 2);
  const model::ModelConfig& m = mm.config();
  if (m.mSwModelID == 47 && source == model::kSourceAux && column < 3) {
    static constexpr const char* kAux47[] = {"RCA L", "RCA R", "BAL"};
    return kAux47[column];
  }
  // A source with exactly two inputs uses the keys with _l and _r, others use the column number.
  // For the stem "source_opt" column 0 gives "source_opt_l" with two inputs and "source_opt_0"
  // with six. A key without a text falls back to the numbered input name, counted from 1.
  const std::string stem = GetSourceKeyName(source);
  std::string key;
  if (mm.source_input_count() == 2 && column < 2) {
    key = stem + (column == 0 ? "_l" : "_r");
  } else {
    key = stem + "_" + std::to_string(column);
  }
  std::string text = LanguageText(key);
  if (text.empty()) text = ui::FillNumbers(LanguageText("mixer_in"), {column + 1});
  return text;
}

void CMixerWnd::UpdateInputChannelLabels() {
  // Called while the window opens, after late parts are built, and by the manager's callback. The
  // passes below run from general to special and later ones overwrite the titles of earlier ones,
  // so their order matters.
  if (!model_) return;
  const MixerModel& mm = *model_;
  const model::ModelConfig& m = mm.config();
  // A2B names come from the vehicle catalog (read once, when first needed).
  if (mm.source() == model::kSourceA2b || mm.cross_source_extra() > 0)
    model::A2BPresetCatalog::Instance().EnsureLoaded();
  // Own inputs, extra A2B inputs, and the A2B names of a cross-source mix.
  for (int c = 0; c < mm.source_input_count(); ++c)
    if (auto* t = inputs_[static_cast<std::size_t>(c)].title) t->SetText(InputLabel(c));
  // The extra columns continue the A2B channel count behind the source's own inputs: with 6 own
  // inputs, column 6 shows channel 7.
  for (int n = 0; n < mm.cross_source_extra(); ++n) {
    const int column = mm.source_input_count() + n;
    if (column >= MixerModel::kMaxColumns) break;
    const int channel = mm.source_input_count() + n + 1;
    if (auto* t = inputs_[static_cast<std::size_t>(column)].title)
      t->SetText(A2bLabel(channel, channel <= 2));
  }
  if (mm.cross_source_extra() > 0 && mm.source() != model::kSourceA2b) {
    for (int c = 0; c < mm.source_input_count(); ++c) {
      Input& i = inputs_[static_cast<std::size_t>(c)];
      // Where the row has a meter and a title, the A2B name goes behind the input's own name after
      // a slash. A row without a meter shows it in the separate nickname label, with the slash cut
      // off.
      const std::string a2b = "/" + A2bLabel(c + 1, c < 2);
      if (i.meter && i.title) {
        i.title->SetText(InputLabel(c) + a2b);
      } else if (i.nickname) {
        i.nickname->SetText(a2b.substr(1));
        i.nickname->SetVisible(true);
      }
    }
  }
  // Split cross-source columns.
  for (int c = m.mMIXER_MAX_INPUT_CH; c < mm.ColumnCount(); ++c) {
    if (auto* t = inputs_[static_cast<std::size_t>(c)].title)
      t->SetText(ui::FillNumbers(LanguageText("mixer_in"), {mm.MapInputIndex(c) + 1}));
  }
  if (btn_hilevel_) {
    const bool shown = mm.IsHiLevel16Mode(block_);
    btn_hilevel_->SetVisible(shown);
    btn_hilevel_->Selected(shown && profile_->hiLevel16ChSwitch != 0, false);
  }
  if (mm.source() != model::kSourceA2b || !m.mSUPPORT_HI_LEVEL_16CH_SWITCH ||
      m.mA2B_INPUT_CHANNEL_NUMBER <= 16)
    return;
  const int n = m.mA2B_INPUT_CHANNEL_NUMBER;
  // The last 16 A2B inputs can stand for the high-level channels. With 24 inputs and the switch
  // on, columns 8 to 23 show source_hi_0 to source_hi_15. With it off the same loop writes the A2B
  // names back, so switching either way needs just this one call.
  const int first = n - 16;
  const int last = std::min(mm.input_count(), mm.ColumnCount());
  for (int c = 0; c < last; ++c) {
    auto* t = inputs_[static_cast<std::size_t>(c)].title;
    if (!t) continue;
    if (profile_->hiLevel16ChSwitch != 0 && c >= first && c < n) {
      t->SetText(LanguageText("source_hi_" + std::to_string(c - first)));
    } else {
      t->SetText(A2bLabel(c + 1, c < 2));
    }
  }
}

void CMixerWnd::ShowBridgedLook() {
  if (!model_) return;
  // Colours are set for bridged and unbridged heads alike, so undoing a bridge clears the old look
  // without any separate step.
  for (int out = 0; out < model_->OutputCount(); ++out) {
    if (auto* column = outputs_[static_cast<std::size_t>(out)].column) {
      const bool bridged = model_->IsBridgedPair(out);
      column->SetBkColor(bridged ? kHeaderBridged : kHeader);
      column->SetBorderColor(bridged ? kHeaderBridgedBorder : 0);
      column->SetBorderSize(bridged ? 1 : 0);
    }
  }
}

// ---- MixerView ----------------------------------------------------------------------

void CMixerWnd::RefreshCell(int column, int output) {
  // Called by the model for a column it may not show. Such a column is left alone, as are cells
  // that have no entry.
  if (!model_ || !model_->IsInputColumnVisible(column)) return;
  Cell* cell = CellAt(column, output);
  if (!cell) return;
  const bool on = model_->IsMixEnabled(column, output);
  // Silent, since this shows a state the model already holds. A notification would send the change
  // round again.
  if (cell->enable) cell->enable->Selected(on, false);
  ShowCellVolume(column, output, model_->GetEffectiveVolume(column, output));
}

void CMixerWnd::ShowCellVolume(int column, int output, int volume) {
  Cell* cell = CellAt(column, output);
  if (!cell) return;
  if (cell->slider) cell->slider->SetValue(volume);
  if (cell->edit) cell->edit->SetText(model_->VolumeText(volume));
  if (cell->box) {
    // The cell's colour follows the volume and not the enable box: an enabled cell at volume 0
    // looks like an unrouted one.
    const bool on = volume > 0;
    cell->box->SetBkColor(on ? kCellOn : kCellOff);
    cell->box->SetBorderColor(on ? kCellOnBorder : kCellOffBorder);
  }
}

void CMixerWnd::ShowDelay(int column) {
  Input& i = inputs_[static_cast<std::size_t>(column)];
  const float ms = model_->InputDelay(column);
  if (i.delay_edit) i.delay_edit->SetText(MixerModel::InputDelayText(ms));
  // The slider works in whole microseconds. Adding 0.5 rounds to the nearest, so 2.5 ms becomes
  // 2500, and a float that lands slightly below a whole number does not lose one unit.
  if (i.delay_slider) i.delay_slider->SetValue(static_cast<int>(ms * 1000.0f + 0.5f));
}

void CMixerWnd::RefreshInput(int column) {
  if (!model_ || column < 0 || column >= MixerModel::kMaxColumns) return;
  Input& i = inputs_[static_cast<std::size_t>(column)];
  if (i.phase) i.phase->Selected(model_->InputPhase(column), false);
  ShowDelay(column);
}

void CMixerWnd::SelectViceSource(int column, int vice_source, int vice_channel) {
  SelectCsmComboByTag(column, vice_source, vice_channel);
}

void CMixerWnd::SelectCsmComboByTag(int column, int vice_source, int vice_channel) {
  if (column < 0 || column >= MixerModel::kMaxColumns) return;
  kit::CComboUI* combo = inputs_[static_cast<std::size_t>(column)].combo;
  if (!combo) return;
  const std::string tag = ViceTag(vice_source, vice_channel);
  LogPrint("tag %s from %02d %02d\n", tag.c_str(), vice_source, vice_channel);
  // Not used
  const int count = combo->GetCount();
  if (count <= 0) {
    // Nothing to select: a combo without items keeps its selection.
    LogPrint("WARNING: no combox item found for %s\n", tag.c_str());
    return;
  }
  int found = -1;
  for (int k = 0; k < count; ++k) {
    const kit::CControlUI* item = combo->GetItemAt(k);
    const std::string data = item ? item->GetUserData() : std::string();
    LogPrint("combox item tag[%d] = %s\n", k, data.c_str());
    if (data == tag) {
      found = k;
      break;
    }
  }
  if (found < 0) {
    // A tag that no item carries selects the last item. The selection is reported, so once the
    // window is ready the model receives that item as the new choice for the column, not just as
    // something displayed.
    found = count - 1;
    LogPrint("WARNING: no combox item found for %s\n", tag.c_str());
  }
  combo->SelectItem(found, true);
}

void CMixerWnd::ShowViceGain(int column, int gain) {
  if (column < 0 || column >= MixerModel::kMaxColumns) return;
  if (auto* e = inputs_[static_cast<std::size_t>(column)].gain)
    e->SetText(MixerModel::ViceGainText(gain));
}

void CMixerWnd::FocusCellEdit(int column, int output) {
  Cell* cell = CellAt(column, output);
  // A cell that is inactive or not built yet has no edit, and the focus then stays where it is.
  if (cell && cell->edit) kit::FocusAndSelectAll(*cell->edit);
}

bool CMixerWnd::IsCellSliderDragged(int column, int output) const {
  const Cell* cell = CellAt(column, output);
  return cell && cell->slider && cell->slider->IsCaptured();
}

int CMixerWnd::EnableBoxState(int column, int output) const {
  const Cell* cell = CellAt(column, output);
  // A cell that has not been built yet answers -1 like one without a box, so the model must not
  // read -1 as switched off.
  if (!cell || !cell->enable) return -1;
  return cell->enable->IsSelected() ? 1 : 0;
}

void CMixerWnd::SetEnableBox(int column, int output, bool on) {
  Cell* cell = CellAt(column, output);
  if (cell && cell->enable) cell->enable->Selected(on, false);
}

// ---- notifications ------------------------------------------------------------------------

void CMixerWnd::OnButton(std::string_view name) {
  // No button undoes anything. Changes were stored and sent as they were made, so cancelling
  // closes the window with another code but keeps the mix.
  if (name == "confirm_btn") Close(1);
  if (name == "cancel_btn") Close(0);
  if (name == "third_btn") Close(2);
}

void CMixerWnd::ResetMix() {
  const bool a2b = model_->source() == model::kSourceA2b;
  // It clears or replaces every route: a warning, its button named by the action.
  const std::array<std::string_view, 3> buttons{"${reset}", "${cancel}", ""};
  const int choice = model::CurrentMsgBoxService().ShowWarningChoice(
      GetHWND(), "${reset_mixer}",
      a2b ? "${a2b_reset_mixer_confirm}" : "${reset_input_mixer_confirm}", buttons, 2);
  // Only the first button, the reset itself, goes on. Any other answer leaves the mix as it is.
  if (choice != 1) return;
  // The A2B source goes back to the vehicle's default routing, while other sources are cleared.
  if (a2b) {
    model_->ResetMixToVehicleDefault();
  } else {
    model_->ClearMix();
  }
}

void CMixerWnd::SetRole(kit::CControlUI* control, ControlRole::Kind kind, int column, int output) {
  if (!control) return;
  // Notifications find their cell or input through this map by the sender's address, without
  // parsing control names. Setting a role again for the same control replaces the entry.
  roles_[control] = ControlRole{kind, column, output};
  // A value edit refuses a text its rule reads as no value at the commit,
  // and tells so.
  auto* edit = dynamic_cast<kit::CEditUI*>(control);
  if (!edit) return;
  // (The rule read at the commit: the model of the window as it is then.)
  const auto reads = [this](std::string_view text, ControlRole::Kind as) {
    if (!model_) return true;
    const MixerModel& mm = *model_;
    switch (as) {
      case ControlRole::Kind::kCellEdit:
        // The full int range is passed because this check only asks whether the text is a value. A
        // number outside the slider's range passes here and is brought into range when it is
        // committed.
        return mm.CellRule(std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
            .read(text)
            .has_value();
      case ControlRole::Kind::kInputDelayEdit:
        return mm.InputDelayRule().read(text).has_value();
      default:
        return mm.ViceGainRule().read(text).has_value();
    }
  };
  switch (kind) {
    case ControlRole::Kind::kCellEdit:
    case ControlRole::Kind::kInputDelayEdit:
    case ControlRole::Kind::kViceGain:
      // The reader keeps the role's kind and looks the model up through the window at each check,
      // so it stays usable for the window's lifetime without holding a pointer to the model.
      edit->SetValueReader([reads, kind](std::string_view text) { return reads(text, kind); });
      break;
    default:
      break;
  }
}

const CMixerWnd::ControlRole* CMixerWnd::RoleOf(const kit::CControlUI* control) const {
  const auto found = roles_.find(control);
  return found == roles_.end() ? nullptr : &found->second;
}

void CMixerWnd::Notify(kit::TNotifyUI& msg) {
  LogPrint("Notify %s\n", msg.sType.c_str());
  // During set-up, or without a model or sender, only the base class sees the message. This is
  // what makes filling the controls free of side effects.
  if (!ready_ || !model_ || !msg.pSender) {
    DialogBase::Notify(msg);
    return;
  }
  MixerModel& mm = *model_;
  const std::string& type = msg.sType;
  const ControlRole* role = RoleOf(msg.pSender);
  using Kind = ControlRole::Kind;
  if (type == "click") {
    const std::string& name = msg.pSender->GetName();
    if (name == "btn_reset_input") {
      ResetMix();
    } else if (name == "btn_copy_from_a2b") {
      mm.CopyFromA2b();
    } else if (name == "btn_hilevel_or_a2b") {
      // A click while the block does not have this mode sends nothing. In both cases the box then
      // follows the switch stored in the profile and not the click.
      if (mm.IsHiLevel16Mode(block_)) Link().ToggleHiLevel16ChSwitch();
      // The switch's refresh selected the box; the kit toggles it next.
      if (auto* option = dynamic_cast<kit::COptionUI*>(msg.pSender))
        option->SelectAfterClick(profile_->hiLevel16ChSwitch != 0);
    }
  } else if (!role) {
    // Not a control of the grid.
  } else if (type == "selectchanged") {
    auto* option = dynamic_cast<kit::COptionUI*>(msg.pSender);
    // A sender that is not an option counts as checked.
    const bool checked = option ? option->IsSelected() : true;
    if (role->kind == Kind::kCellEnable) {
      mm.OnEnableBox(role->column, role->output, checked);
    } else if (role->kind == Kind::kBridge) {
      mm.OnBridgeBox(role->column, checked);
      // A bridge changes the look of both heads of the pair, so the heads are coloured again after
      // the model has taken the change.
      ShowBridgedLook();
    } else if (role->kind == Kind::kInputPhase) {
      mm.OnInputPhase(role->column, checked);
    } else if (role->kind == Kind::kBlockSelect) {
      // The button that loses its selection reports too and is ignored. Only the newly selected
      // one changes the view.
      if (checked) BlockSelect(role->column);
    }
  } else if (type == "valuechanged" || type == "movevaluechanged") {
    auto* slider = dynamic_cast<kit::CSliderUI*>(msg.pSender);
    if (role->kind == Kind::kCellVolume) {
      LogPrint("%s %d %s\n", "CMixerWnd::OnVolSliderChanged", __LINE__,
               msg.pSender->GetName().c_str());
      if (slider) mm.OnVolSlider(role->column, role->output, slider->GetValue());
    } else if (role->kind == Kind::kInputDelaySlider && slider) {
      // The edit is filled from the model afterwards and not from the slider, so it shows the
      // delay as the model holds it after limiting it.
      mm.OnInputDelaySlider(role->column, slider->GetValue());
      if (auto* e = inputs_[static_cast<std::size_t>(role->column)].delay_edit)
        e->SetText(MixerModel::InputDelayText(mm.InputDelay(role->column)));
    }
  } else if (type == "valuechangedup" || type == "valuechangeddown") {
    OnCellOrInputKey(*role, msg);
  } else if (type == "valuechangedleft" || type == "valuechangedright") {
    if (role->kind == Kind::kCellEdit) {
      const auto [column, output] =
          mm.MoveCellFocus(role->column, role->output, type == "valuechangedright");
      FocusCellEdit(column, output);
    }
  } else if (type == "return" || type == "killfocus" || type == "setfocus") {
    OnCellOrInputCommit(*role, msg);
  } else if (type == "itemselect" && role->kind == Kind::kViceSource) {
    LogPrint("on %s DUI_MSGTYPE_ITEMSELECT\n", msg.pSender->GetName().c_str());
    auto* combo = dynamic_cast<kit::CComboUI*>(msg.pSender);
    if (combo &&
        (mm.config().mENABLE_CROSS_SOURCE_MIX || mm.config().mENABLE_SPLIT_CROSS_SOURCE_MIX) &&
        combo->GetCurSel() >= 0) {
      const kit::CControlUI* item = combo->GetItemAt(combo->GetCurSel());
      // The item's tag holds source and channel with two digits each, so source 1 and channel 2
      // are stored as "0102" and reach the model as 102. atoi reads decimal despite the leading
      // zero.
      mm.OnViceSourceSelected(role->column, item ? std::atoi(item->GetUserData().c_str()) : 0);
      combo->SetFocus();
    }
  }
  DialogBase::Notify(msg);
}

// An arrow key or the wheel over a cell's, a delay's or a gain's edit.
void CMixerWnd::OnCellOrInputKey(const ControlRole& role, kit::TNotifyUI& msg) {
  MixerModel& mm = *model_;
  const bool up = msg.sType == "valuechangedup";
  const int i = role.column;
  if (role.kind == ControlRole::Kind::kCellEdit) {
    const Cell* cell = CellAt(role.column, role.output);
    // The limits come from the cell's own slider, so a typed or stepped value cannot leave what
    // the slider can show. Without a slider 0..100 is used.
    const int min = cell && cell->slider ? cell->slider->GetMinValue() : 0;
    const int max = cell && cell->slider ? cell->slider->GetMaxValue() : 100;
    // The text in the edit goes along with the step, so a value typed but not yet confirmed is the
    // one stepped from.
    mm.OnVolEditText(role.column, role.output, msg.pSender->GetText(), up ? 1 : -1, min, max);
  } else if (role.kind == ControlRole::Kind::kInputDelayEdit) {
    const auto* edit = dynamic_cast<const kit::CEditUI*>(msg.pSender);
    if (edit && kit::IsTypedInto(*edit)) {
      // Typed into: the step goes on from the typed delay.
      mm.StepTypedInputDelay(i, msg.pSender->GetText(), up);
      ShowDelay(i);
    } else if (auto* slider = inputs_[static_cast<std::size_t>(i)].delay_slider) {
      // 21 units (0.021 ms) within the slider's range.
      const int before = slider->GetValue();
      // Works from the slider's position because the edit holds no typed text. At either end the
      // clamp gives the same position again, and the test below then keeps the model from being
      // called for no change.
      slider->SetValue(
          std::clamp(before + (up ? 21 : -21), slider->GetMinValue(), slider->GetMaxValue()));
      if (slider->GetValue() != before) {
        mm.OnInputDelaySlider(i, slider->GetValue());
        ShowDelay(i);
      }
    }
  } else if (role.kind == ControlRole::Kind::kViceGain && mm.config().mENABLE_CROSS_SOURCE_MIX) {
    int gain = 0;
    if (mm.StepViceGain(i, msg.pSender->GetText(), up, gain)) {
      msg.pSender->SetText(MixerModel::ViceGainText(gain));
      // StepViceGain only works out the new gain; storing and sending happen here, through the
      // same path as typed text. A gain already at its limit returns false, so nothing is sent and
      // the selection is left alone.
      mm.OnViceGainText(i, MixerModel::ViceGainText(gain));
      if (auto* e = dynamic_cast<kit::CEditUI*>(msg.pSender)) kit::FocusAndSelectAll(*e);
    }
  }
}

// Enter commits what the edit holds; the focus arriving or leaving commits
// only a changed value and leaves the focus where the user put it.
void CMixerWnd::OnCellOrInputCommit(const ControlRole& role, kit::TNotifyUI& msg) {
  MixerModel& mm = *model_;
  const std::string& type = msg.sType;
  // The caller passes only "return", "setfocus" and "killfocus", so whatever is not "return" is a
  // focus change.
  const bool focus_change = type != "return";
  const int i = role.column;
  if (role.kind == ControlRole::Kind::kCellEdit) {
    const Cell* cell = CellAt(role.column, role.output);
    const int min = cell && cell->slider ? cell->slider->GetMinValue() : 0;
    const int max = cell && cell->slider ? cell->slider->GetMaxValue() : 100;
    // The focus path exists so that leaving a cell does not pull the focus back. Enter uses the
    // general edit path with a step of 0.
    if (focus_change) {
      mm.OnVolEditFocus(role.column, role.output, msg.pSender->GetText(), min, max);
    } else {
      mm.OnVolEditText(role.column, role.output, msg.pSender->GetText(), 0, min, max);
    }
  } else if (role.kind == ControlRole::Kind::kInputDelayEdit && type != "setfocus") {
    const auto* edit = dynamic_cast<const kit::CEditUI*>(msg.pSender);
    // Leaving a delay edit nobody typed into does nothing, while Enter commits it either way.
    // Arriving at the edit is already excluded by the condition above.
    const bool untouched = !edit || !kit::IsTypedInto(*edit);
    if (!(focus_change && untouched)) {
      mm.OnInputDelayText(i, msg.pSender->GetText());
      ShowDelay(i);
    }
  } else if (role.kind == ControlRole::Kind::kViceGain && mm.config().mENABLE_CROSS_SOURCE_MIX) {
    if (focus_change) {
      mm.OnViceGainFocus(i, msg.pSender->GetText());
    } else {
      mm.OnViceGainText(i, msg.pSender->GetText());
    }
    // Enter and arrival select the whole gain so that the next key replaces it. When the focus
    // leaves, the selection is not touched.
    if (type != "killfocus") {
      if (auto* e = dynamic_cast<kit::CEditUI*>(msg.pSender)) e->SetSelAll();
    }
  }
}

// ---- timers and messages ----------------------------------------------------------------

void CMixerWnd::OnStatusReadTimer() {
  platform::LogPrintA("STATUS_READ_TIMER reaching ...\n");
  // Shows the flags from earlier replies first and then asks for new ones, so the lamps run about
  // one tick of 1000 ms behind. A distorted channel shows off.png and an undistorted one on.png,
  // the image given at set-up.
  for (int c = 0; c < model_->ColumnCount(); ++c)
    if (auto* lamp = inputs_[static_cast<std::size_t>(c)].distort)
      lamp->SetBkImage(model_->InputDistorted(c) ? "off.png" : "on.png");
  for (int o = 0; o < model_->OutputCount(); ++o)
    if (auto* lamp = outputs_[static_cast<std::size_t>(o)].distort)
      lamp->SetBkImage(model_->OutputDistorted(o) ? "off.png" : "on.png");
  model_->ReadDistortion();
}

std::array<kit::CProgressUI*, 3> CMixerWnd::MeterControls(int meter) const {
  // One number range covers all meters: inputs first, outputs from kInputs on. An output can have
  // up to three controls that move together, an input has one. Numbers past the last output give
  // three nulls, which the loops over the result skip.
  if (meter >= 0 && meter < MeterBallistics::kInputs)
    return {inputs_[static_cast<std::size_t>(meter)].meter, nullptr, nullptr};
  const int out = meter - MeterBallistics::kInputs;
  if (out < 0 || out >= MixerModel::kMaxOutputs) return {};
  const Output& o = outputs_[static_cast<std::size_t>(out)];
  return {o.meter, o.level0, o.level1};
}

void CMixerWnd::PlaceMeters() {
  // Starts each meter at the value its first existing control shows, so the first level moves it
  // from what is on the screen.
  for (int k = 0; k < MeterBallistics::kMeters; ++k)
    for (kit::CProgressUI* meter : MeterControls(k))
      if (meter) {
        meters_.Place(k, meter->GetValue());
        break;
      }
}

void CMixerWnd::ShowMeters() {
  // SetValue redraws a meter only when its value changed.
  for (int k = 0; k < MeterBallistics::kMeters; ++k)
    for (kit::CProgressUI* meter : MeterControls(k))
      if (meter) meter->SetValue(meters_.Shown(k));
}

void CMixerWnd::OnLevels(bool input, const device::DspLevelRecord* r) {
  if (!r) return;
  const platform::TimePoint now = platform::CurrentClock().Now();
  // The record's range is cut to the 32 levels it holds: first -1 and last 40 become 0 and 31.
  // Without this a bad range would read outside the array.
  const int last = std::min(r->last, MixerModel::kRecordChannels - 1);
  for (int ch = std::max(r->first, 0); ch <= last; ++ch) {
    const int meter = input ? ch : MeterBallistics::OutputMeter(ch);
    if (input && ch >= MeterBallistics::kInputs) continue;
    const auto controls = MeterControls(meter);
    const kit::CProgressUI* first = nullptr;
    for (kit::CProgressUI* c : controls)
      if (c && !first) first = c;
    // A channel without a control gets no target, so it cannot keep the frame timer running for
    // something nobody sees.
    if (!first) continue;
    // A meter ignores values outside its range.
    const int value = static_cast<int>(r->levels[static_cast<std::size_t>(ch)]);
    // The first control's range stands for all controls of the meter. A level outside it is
    // skipped, and the meter keeps its previous target.
    if (value < first->GetMinValue() || value > first->GetMaxValue()) continue;
    meters_.SetTarget(meter, value, now);
    for (kit::CProgressUI* c : controls)
      if (c) c->SetValue(meters_.Shown(meter));
  }
  // The timer is started only when something has to move, and OnMeterFrame stops it once all
  // meters are at rest.
  if (meters_.Moving()) ArmMeterFrame(now);
}

void CMixerWnd::ArmMeterFrame(platform::TimePoint now) {
  // Set again for each frame under the same timer id, with a delay worked out from the current
  // time, instead of running at a fixed rate.
  frame_timer_ = platform::SetTimer(GetHWND(), kMixerFrameTimer, meters_.NextFrame(now));
}

void CMixerWnd::OnMeterFrame() {
  const platform::TimePoint now = platform::CurrentClock().Now();
  const bool moving = meters_.Step(now);
  ShowMeters();
  ++meter_frames_;
  if (moving) {
    ArmMeterFrame(now);
  } else if (frame_timer_) {
    platform::KillTimer(GetHWND(), kMixerFrameTimer);
    frame_timer_ = false;
  }
}

ui::LRESULT CMixerWnd::HandleCustomMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam,
                                           bool& bHandled) {
  bHandled = false;
  if (!model_) return 0;
  // The result of posting is kept, so a failed post is tried again at the next paint, while a
  // successful one is not repeated. The paint message itself stays unhandled and goes on to be
  // painted as usual.
  if (uMsg == kit::WM_PAINT && !deferred_.empty() && !rest_posted_) {
    // The rest of the grid once this first frame is on the screen.
    rest_posted_ = platform::PostMessage(GetHWND(), kMixerBuildRestMessage);
    return 0;
  }
  if (uMsg == kMixerBuildRestMessage) {
    BuildDeferredParts();
    bHandled = true;
    return 0;
  }
  if (uMsg == kit::WM_TIMER) {
    // The three timers share one message and are told apart by wParam. bHandled stays false, so
    // other timers of the window still reach their own handler.
    if (wParam == kMixerStatusTimer && status_timer_) OnStatusReadTimer();
    // The returned request is not needed here; levels arrive later as WM_READ_DSP_VALUE messages.
    if (wParam == kMixerMeterTimer) model_->NextMeterRequest();
    if (wParam == kMixerFrameTimer) OnMeterFrame();
    return 0;
  }
  if (uMsg == device::WM_READ_DSP_VALUE) {
    switch (wParam) {
      case device::DSP_INPUT_NOISE:
        OnLevels(true, CurrentRecordAs<device::DspLevelRecord>());
        break;
      case device::DSP_OUTPUT_METER:
        OnLevels(false, CurrentRecordAs<device::DspLevelRecord>());
        break;
      case device::DSP_INPUT_DELAY_CH:
        if (const auto* r = CurrentRecordAs<device::DspInputDelayRecord>()) {
          const std::int32_t header[4] = {r->scene, r->source, r->first, r->last};
          model_->OnInputDelayReply(header, r->delays_ms.data(),
                                    static_cast<int>(r->delays_ms.size()));
        }
        break;
      case device::DSP_INPUT_CH_DISTORT:
        if (const auto* r = CurrentRecordAs<device::DspInputDistortRecord>())
          if (r->source == model_->source())
            model_->SetDistortion(true, r->first, r->last, r->values.data());
        break;
      case device::DSP_OUTPUT_CH_DISTORT:
        if (const auto* r = CurrentRecordAs<device::DspChannelBytesRecord>())
          if (r->source == model_->source())
            model_->SetDistortion(false, r->first, r->last, r->values.data());
        break;
      default:
        break;
    }
    return 0;
  }
  if (uMsg == control::WM_DSP_CONNECTED) {
    const auto epoch = static_cast<std::uint32_t>(lParam);
    // A nonzero epoch must be that of the current worker, so a late message from an earlier
    // connection neither starts nor stops the poll. Epoch 0 skips that check.
    if (HasNoiseMeter() && (epoch == 0 || device::IsWorkerEpochCurrent(epoch))) StartMeterTimer();
    return 0;
  }
  if (uMsg == control::WM_DSP_DISCONNECTED) {
    const auto epoch = static_cast<std::uint32_t>(lParam);
    if (epoch == 0 || device::IsWorkerEpochCurrent(epoch))
      platform::KillTimer(GetHWND(), kMixerMeterTimer);
    return 0;
  }
  return 0;
}

void CMixerWnd::OnFinalMessage(ui::HWND hwnd) {
  if (status_timer_) platform::KillTimer(hwnd, kMixerStatusTimer);
  if (frame_timer_) platform::KillTimer(hwnd, kMixerFrameTimer);
  frame_timer_ = false;
  meters_.Stop();
  if (meter_registered_) {
    platform::KillTimer(hwnd, kMixerMeterTimer);
    // Taken back only if the device still names this window, so a registration made since by
    // another window survives.
    if (device_ && device_->mixer_window() == hwnd) device_->SetMixerWindow({});
    meter_registered_ = false;
  }
  ready_ = false;
  // Clears the parts still waiting, so a build message that arrives late has nothing left to
  // build.
  deferred_.clear();
  DialogBase::OnFinalMessage(hwnd);
}

// ---- the opener ------------------------------------------------------------------------------

CMixerWnd* OpenMixerWindowInstance() {
  return g_mixer_wnd;
}

kit::UINT OpenMixerWindow(const ui::LaunchContext& ctx) {
  if (!ctx.profile) return 0;
  CMixerWnd wnd;
  // All of these have to be set before RunModal: InitControls builds the model from them once and
  // does not look again.
  wnd.SetSource(ctx.profile->source);
  wnd.SetManager(ctx.manager);
  wnd.SetProfile(ctx.profile);
  wnd.SetDevice(ctx.device);
  // The main page's output switches ("ch_show_%d"); an output without one
  // counts as shown.
  if (auto* main = dynamic_cast<kit::WindowImplBase*>(kit::CWindowWnd::FromHandle(ctx.parent))) {
    wnd.SetOutputShown([main](int out) {
      const kit::CControlUI* c =
          main->GetPaintManager().FindControl("ch_show_" + std::to_string(out));
      return !c || c->IsVisible();
    });
  }
  // Set before the modal run so the manager can refresh the labels while the window is open. The
  // callback also checks that the window handle is alive, because the object outlives its window
  // for a short time at the end.
  g_mixer_wnd = &wnd;
  if (ctx.manager) {
    ctx.manager->mixer_input_labels = [] {
      if (g_mixer_wnd && platform::IsWindow(g_mixer_wnd->GetHWND()))
        g_mixer_wnd->UpdateInputChannelLabels();
    };
  }
  const kit::UINT result = wnd.RunModal(ctx.parent);
  // Cleared before returning, in this order: first the callback, then the pointer it uses. Both
  // refer to the local wnd, which ends with this function.
  if (ctx.manager) ctx.manager->mixer_input_labels = nullptr;
  g_mixer_wnd = nullptr;
  return result;
}

}  // namespace velmox::dialogs
