// Background load of the font configuration (see font_config_warmup.h).
#include "kit/qt/font_config_warmup.h"

#include <fontconfig/fontconfig.h>

namespace velmox::kit::qt {

// The configuration loaded here becomes the library's current one, which is
// what Qt's font database reads when it is first used.
FontConfigWarmup::FontConfigWarmup() : thread_([] { FcInit(); }) {}

FontConfigWarmup::~FontConfigWarmup() { Wait(); }

void FontConfigWarmup::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmox::kit::qt
