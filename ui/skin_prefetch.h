// Start-up's head start on the main window, the program's one look-ahead: a
// worker thread sets the skin up, then parses the main window's layouts and
// language files while the main thread starts the GUI and builds the window;
// the window takes each file parsed, waits only for one whose parse has
// begun, and parses one the worker has not reached itself
// (kit::CResourceManager's "parsing ahead"). The worker runs at the UI
// thread's own priority.
#pragma once

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "model/model_config.h"

namespace velmox::ui {

class SkinPrefetch {
 public:
  // Starts the worker for `model` (which must outlive it). Until the first
  // SetUpSkin returns, no other thread may use the kit's resource manager.
  explicit SkinPrefetch(const model::ModelConfig& model);
  // Waits for the worker.
  ~SkinPrefetch();

  SkinPrefetch(const SkinPrefetch&) = delete;
  SkinPrefetch& operator=(const SkinPrefetch&) = delete;

  // Sets the skin up for a window pass. The first call takes the worker's
  // work: it waits until the skin is set up while the parsing goes on.
  // A later call (another model, another pass) waits for the worker to end
  // and sets the skin up for `model` here. True when the skin is set up,
  // else false with `error` (when given) saying why. UI thread.
  bool SetUpSkin(const model::ModelConfig& model, std::string* error = nullptr);

 private:
  bool ready_ = false;
  std::string error_;
  std::promise<void> set_up_promise_;
  std::future<void> set_up_ = set_up_promise_.get_future();
  std::thread worker_;
};

}  // namespace velmox::ui
