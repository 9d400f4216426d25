// The model selection: when the connected unit reports a firmware model id
// that several models of the table share, the installer picks one. Its
// layout is held by the program (it works before any model's skin loads).
//
// ModelChoices holds the window's decisions, free of any control.
#pragma once

#include <string>
#include <vector>

#include "kit/button.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::dialogs {

using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

struct ModelChoices {
  // The table indexes of the models with firmware model id `fw`, in order.
  static std::vector<int> For(int fw);
  // What confirm returns: the index of the first selected option, else the
  // first listed index, -1 when the list is empty.
  static int Confirmed(const std::vector<int>& indexes, const std::vector<bool>& selected);
  // The title for a language index (plain text, not a key).
  static std::string Title(int language_index);
};

// The layout text the window is built from.
const std::string& ModelSelectLayout();

class CModelSelectWnd : public ui::DialogBase {
 public:
  explicit CModelSelectWnd(int fw_model_id)
      : DialogBase(ui::WindowClass("CModelSelectWnd")), fw_(fw_model_id) {}
  std::string GetSkinFile() override { return ModelSelectLayout(); }
  const std::vector<int>& indexes() const { return indexes_; }
  // The model confirm chose; -1 after any other close (cancel, the close
  // button, the window manager's close, a close from code).
  int chosen() const { return chosen_; }

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;

 private:
  int fw_;
  int chosen_ = -1;
  std::vector<int> indexes_;
  std::vector<kit::COptionUI*> options_;
};

// The chosen model table index, -1 when none.
int ShowModelSelectWindow(HWND parent, int fw_model_id);
UINT OpenModelSelectWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::dialogs
