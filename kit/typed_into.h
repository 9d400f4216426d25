// Whether the user typed into an edit: the one definition every window's
// value edits ask (the main page's step and commit, the effect windows'
// fields, the mixer's input delays), so "typed" means the same thing
// everywhere.
#pragma once

namespace velmox::kit {

class CEditUI;

// The edit shows another text than the one last written into it from code
// (CEditUI::SetText): the user typed into it since, whether the typing
// still goes on or was ended by a key that the window now handles. An edit
// whose text is only the value the window wrote is not typed into, however
// the focus came and went.
bool IsTypedInto(const CEditUI& edit);

}  // namespace velmox::kit
