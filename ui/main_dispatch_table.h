// Which handler a main-page notification reaches: the rows of the main
// window's dispatch, by notification type and control name. A row holds the
// member it calls, so a handler renamed or removed breaks the build rather
// than the dispatch. Rows are tried
// in order within a chain and the first match acts; "click" has four chains
// (the main one, the mixer button, the noise gate window button and a
// second one), "setfocus" two (the delay sliders' visibility, then the
// focused field's own step), every other type one.
//
// Match kinds: kEquals (case-sensitive), kPrefix (case-sensitive),
// kEqualsIgnoreCase. A row with a model switch that is off does nothing and
// ends its chain once the name matched; the link-group and delay-link rows
// test their switch first, so a later row may still match. A row marked
// band-locked does nothing for the first four bands of channel 0 on models
// whose first four bands are fixed.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "model/model_config.h"

namespace velmox::ui {

class ChannelEditingHandlers;
class MainWindowHandlers;

// A handler: a channel-editing one (needs only the controller) or one that
// acts on the main window.
using MainPageHandler =
    std::variant<void (MainWindowHandlers::*)(), void (ChannelEditingHandlers::*)()>;

struct DispatchContext {
  int current_channel = 0;
  int index = 0;  // the control's "userdata" read as leading digits
};

// The handlers the notification reaches, one per chain that matched, in
// order. Empty: nothing acts (no row, a switch off, or a locked band).
std::vector<MainPageHandler> MatchMainPageHandlers(std::string_view type, std::string_view name,
                                                   const model::ModelConfig& model,
                                                   const DispatchContext& context);

// A control name the rows match: whole, or as a prefix of numbered controls.
struct DispatchedControl {
  std::string_view name;
  bool prefix = false;
};
// Every control name the rows match, in row order.
std::vector<DispatchedControl> MainPageDispatchedControls();

// The control's "userdata" read as leading decimal digits ("12abc" 12), 0
// when there are none.
int UserDataIndex(std::string_view user_data);

}  // namespace velmox::ui
