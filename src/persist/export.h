// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "common/main_window.h"

namespace stashpad {

// "Save as file...": writes the active clip to a file the user chooses.
void exportActiveClip(MainWindow& window, MainState& state);

// The text as Linux programs expect it: each CR LF becomes LF.
std::string toUnixLineEnds(std::string_view text);

}  // namespace stashpad
