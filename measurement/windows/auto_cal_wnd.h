// The automatic calibration window: the unit measures the cabin with its
// microphone ("IRC") and computes EQ bands per output channel; the window
// chooses channels and options, starts and stops the run, follows its
// progress, reads each channel's distance, spectrum and EQ, draws them, and
// keeps or discards the unit's result.
//
// Threads: a worker polls the unit (status reads, then the spectrum, EQ or
// distance a status announces). It shares only atomic flags and counters
// with the window; every reply reaches the window as a posted message on the
// UI thread, so controls and curve arrays are touched there only. The
// worker's waits end early when the stop flag is set, so closing returns
// after at most the request in flight.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/worker_thread.h"
#include "kit/button.h"
#include "model/channel_records.h"
#include "ui/dialog_base.h"

namespace velmox::device {
class DeviceProtocol;
}
namespace velmox::model {
class Profile;
}

namespace velmox::measurement {

inline constexpr ui::UINT WM_IRC_DONE = 1265;
inline constexpr ui::UINT WM_IRC_FAILED = 1266;
inline constexpr ui::UINT WM_IRC_STOPPED = 1267;
inline constexpr ui::UINT WM_IRC_PROGRESS = 1268;
// The worker ended after the unit's status replies went unanswered or could
// not be read kUnansweredLimit times in a row; it sent the unit the stop
// first.
inline constexpr ui::UINT WM_IRC_NO_ANSWER = 1269;
// The run's worker ended on an exception (it sent the unit the stop first);
// wParam: the run.
inline constexpr ui::UINT WM_IRC_WORKER_FAILED = 1270;

inline constexpr int kIrcChannels = 32;
inline constexpr int kIrcBands = 31;
inline constexpr int kIrcSpectrumPoints = 121;
inline constexpr int kIrcCurvePoints = 512;

// Whether a record of the unit lies inside the window's tables (channel
// below 32, band below 31, spectrum point below 121); others are refused.
bool IrcRecordInRange(int channel, int index, int limit);

// The dB response over the 512-point chart grid of the first `count` bands
// (the sum of their responses; a band at 0 dB, which adds nothing, is not
// computed).
void BuildBandCurve(const model::EqBand* bands, int count, double* freq, double* mag);

// The built-in target curves: 31 bands of mode 0 or 1.
std::array<model::EqBand, 31> IrcTargetBands(int mode);

class CAutoCalWnd : public ui::DialogBase {
 public:
  CAutoCalWnd();
  ~CAutoCalWnd() override;

  void SetProfile(model::Profile* profile) { profile_ = profile; }
  void SetDevice(device::DeviceProtocol* device) { device_ = device; }

  // Display data of one channel (point count always 512).
  void BuildChannelCurves(int channel, int points);
  void CopySpectrum(int channel);
  void BuildTargetCurve(int channel, int points, int mode);

  // What tests and the screenshots read.
  std::uint16_t channel_mask() const { return irc_ch_; }
  std::uint32_t status() const { return status_.load(); }
  int progress() const { return progress_.load(); }
  bool result_ready() const { return result_ready_; }
  bool running() const { return running_.load(); }
  const model::EqBand& ResultBand(int channel, int band) const {
    return result_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(band)];
  }
  // Whether a channel's spectrum and EQ have reached the chart.
  bool SpectrumShown(int channel) const {
    return spectrum_shown_[static_cast<std::size_t>(channel)];
  }
  bool EqShown(int channel) const { return eq_shown_[static_cast<std::size_t>(channel)]; }

 protected:
  void InitControls() override;
  void OnClick(kit::TNotifyUI& msg) override;
  void Notify(kit::TNotifyUI& msg) override;
  std::unique_ptr<kit::CControlUI> CreateControl(std::string_view pstrClass) override;
  ui::LRESULT HandleMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) override;

 private:
  void OnStart();
  void OnKeepOrDiscard(bool keep);
  void OnSelectChanged(kit::TNotifyUI& msg);
  void CloseWindow();
  void StopWorker();
  void Worker(ui::WPARAM run);
  // What the worker does when an exception ended Worker.
  void WorkerFailed(ui::WPARAM run);
  // Waits `ms` of the clock or until the stop flag; true when stopped.
  bool WaitOrStop(int ms);
  void OnIrcValue(ui::WPARAM wParam, ui::LPARAM lParam);
  // The chart's visibility flags of a curve set: channels picked, the set
  // shown, and data from the unit received.
  std::array<std::uint8_t, kIrcChannels> ShownWithData(
      bool display, const std::array<bool, kIrcChannels>& has_data) const;
  void SendEqCurves();
  void SendSpectrumCurves();
  void SendTargetCurves();
  // The chart's key (each channel's colour beside its name) for the channels
  // drawn.
  void ShowKey();
  // The run's end, `ready` when a result waits on the unit: Start offered
  // again, Close live, and the keyboard on what the end offers.
  void Finished(bool ready);
  void SetTips(std::string_view key);
  // The start button as a run stands: the primary "Start calibration" while
  // none runs; while one runs a plain "Stop", for a run is no act to invite.
  void ShowStartButton(bool running);
  // The caption's close button and the row's Close, disabled while a run
  // goes on (the unit plays its test signals).
  void EnableClose(bool enabled);
  // Keep and Discard, live only while a result waits for its answer: before
  // a run, during one, after one without a result and once answered there
  // is nothing to keep or discard (disabled, they give up the keyboard).
  void EnableResultButtons();

  model::Profile* profile_ = nullptr;
  device::DeviceProtocol* device_ = nullptr;

  std::array<std::uint8_t, kIrcChannels> show_{};
  std::array<std::uint8_t, kIrcChannels> hidden_{};
  std::array<std::array<model::EqBand, kIrcBands>, kIrcChannels> result_{};
  std::array<int, kIrcChannels> band_count_{};
  std::array<std::array<model::EqBand, kIrcSpectrumPoints>, kIrcChannels> spectrum_{};
  std::array<std::array<model::EqBand, kIrcSpectrumPoints>, kIrcChannels> target_{};
  std::vector<double> eq_freq_, eq_mag_, spk_freq_, spk_val_, target_freq_, target_mag_;
  std::array<bool, kIrcChannels> spectrum_shown_{};
  std::array<bool, kIrcChannels> eq_shown_{};

  kit::CControlUI* chart_ = nullptr;
  kit::CControlUI* tips_ = nullptr;
  kit::CControlUI* progress_bar_ = nullptr;
  kit::CControlUI* start_ = nullptr;
  // The row's "Close", where the keyboard goes when a run ends without a
  // result (the caption's close button never takes it).
  kit::CControlUI* close_text_ = nullptr;

  std::uint16_t irc_ch_ = 0;
  std::uint8_t irc_model_ = 7;  // option bits: EQ 1, delay 2, phase 4
  std::uint8_t eq_mode_ = 0;
  bool handled_ = false;
  bool result_ready_ = false;
  bool display_eq_ = true, display_spk_ = true, display_target_ = false;

  // Shared with the worker.
  std::atomic<std::uint32_t> status_{0};
  std::atomic<int> current_channel_{0};
  std::atomic<int> progress_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> skip_once_{false};
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  device::WorkerThread worker_;
  // What the worker was started with.
  std::uint16_t run_mask_ = 0;
  std::uint8_t run_model_ = 0, run_mode_ = 0;
  ui::HWND run_window_{};
  // Numbers the runs, so a worker's message of an ended run is told apart.
  ui::WPARAM run_number_ = 0;
};

// The registry's opener: the session's Profile and link; 1 when a result
// may have been kept on the unit.
ui::UINT OpenAutoCalWindow(ui::HWND parent, model::Profile* profile,
                           device::DeviceProtocol* device);

}  // namespace velmox::measurement
