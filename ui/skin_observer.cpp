// The process-wide skin-change observer.
#include "ui/skin_observer.h"

namespace velmox::ui {

ObserverImpl& SkinChangeObserver() {
  static ObserverImpl observer;
  return observer;
}

}  // namespace velmox::ui
