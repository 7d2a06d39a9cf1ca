// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

inline constexpr std::uint32_t HELP_PANEL_GENERAL = 100;
inline constexpr std::uint32_t HELP_PANEL_KEYS = 126;
inline constexpr std::uint32_t HELP_PANEL_LIST = 32776;
inline constexpr std::uint32_t HELP_PANEL_SETTINGS = 141;
inline constexpr std::uint32_t HELP_PANEL_HISTORY = 142;

// Shows a help panel; nothing happens when there is no help.
void showHelpPanel(MainWindow& window, std::uint32_t panel);

}  // namespace stashpad
