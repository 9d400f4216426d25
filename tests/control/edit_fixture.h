// Fixture of the channel editing tests: a controller (never connected) bound
// to a fake main page, chart, recording device and manual timers, with the
// main window's "click" and timer dispatch, and an optional substituted model.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/equalizer_manager.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "model/model_config.h"
#include "tests/control/edit_fakes.h"

namespace velmox::control::testing {

class EditTest : public ::testing::Test {
 protected:
  // Installs the compiled-in model changed by `change` (before NewManager).
  void UseModel(const std::function<void(model::ModelConfig&)>& change) {
    manager.reset();
    model_.reset();
    model::ModelConfig m = model::CompiledInModel();
    change(m);
    model_.emplace(std::vector<model::ModelConfig>{m});
  }

  // The per-channel panels of every output channel, the band row of the
  // first `bands` bands and the shared buttons.
  void AddPage(int channels = 8, int bands = 5) {
    for (int i = 0; i < channels; ++i) {
      const std::string n = std::to_string(i);
      controls.Add("ch_enable_" + n);
      controls.AddSlider("slider_ch_volume_" + n, -600, 0);
      controls.Add("edit_ch_volume_" + n);
      controls.Add("ch_mute_" + n);
      controls.Add("ch_phase_" + n);
      controls.Add("ch_solo_" + n);
    }
    for (int b = 0; b < bands; ++b) {
      const std::string n = std::to_string(b);
      controls.Add("eq_freq_" + n);
      controls.Add("eq_q_" + n);
      controls.Add("eq_gain_" + n);
      controls.AddSlider("eq_slider_" + n, -180, 120);
      controls.Add("pt_enable_" + n).selected = true;
    }
    for (const char* name : {"btn_bypass", "hp_freq", "lp_freq", "label_channel_name"})
      controls.Add(name);
  }

  EqualizerManager& NewManager() {
    manager = std::make_unique<EqualizerManager>(backend, session);
    manager->BindChannelEditing(&controls, &chart, &device, &timers);
    controls.on_click = [this](const std::string& name) {
      if (name.rfind("ch_enable_", 0) == 0)
        manager->SetCurChannelChange(std::stoi(name.substr(10)));
    };
    timers.on_tick = [this](std::uint32_t id) { manager->OnEditTimer(id); };
    return *manager;
  }

  model::Profile& profile() { return manager->profile(); }

  // Moves a slider as the user's hand does: the thumb held while dragging.
  void Drag(const std::string& slider, int value, bool captured) {
    controls[slider].slider.value = value;
    controls[slider].slider.captured = captured;
  }

  void TearDown() override {
    manager.reset();
    model_.reset();
  }

  std::optional<model::ScopedModelTableForTest> model_;
  emulator::EmulatedBus bus;
  emulator::EmulatorBackend backend{bus};
  SessionGlobals session;
  FakeControls controls;
  FakeChart chart;
  RecordingDevice device;
  ManualTimers timers;
  std::unique_ptr<EqualizerManager> manager;
};

}  // namespace velmox::control::testing
