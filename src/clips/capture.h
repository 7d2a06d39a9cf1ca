// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/main_state.h"
#include "common/main_window.h"

namespace stashpad {

// Takes a new clipboard text into the list according to the capture mode.
// `newText` is absent or non-empty.
void captureText(MainWindow& window, MainState& state, ClipText newText);

void captureSliding(MainState& state, ClipText newText);
void captureFixed(MainState& state, ClipText newText);
void captureAppend(MainWindow& window, MainState& state, ClipText newText);
void captureRotate(MainWindow& window, MainState& state);

// Another program pasted the active clip: in Rotate, when the clipboard
// tells pastes, the next clip is published for the next paste.
void stepOnPaste(MainWindow& window, MainState& state);

}  // namespace stashpad
