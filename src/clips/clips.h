// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/main_state.h"

namespace stashpad {

// Adds a clip with text and name absent at the end; the active index stays.
Clip& appendEmptyClip(MainState& state);
// Removes the active clip; the clip before it becomes active.
void deleteActiveClip(MainState& state);
// Keeps a copy of the clip's text for Undo when that text is not empty.
void keepUndoText(MainState& state, const Clip& clip);

}  // namespace stashpad
