// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ids.h"  // the controls IDC_NAME_*
#include "common/main_window.h"

namespace stashpad {

inline constexpr std::size_t CLIP_NAME_MAX_CHARS = 49;
inline constexpr std::uint32_t HELP_PANEL_NAME = 71;

// A name as the dialog keeps it: its first CLIP_NAME_MAX_CHARS characters of
// UTF-8 (other bytes count one each).
std::string clipNameOf(std::string name);

// Names the active clip in the modal name dialog, owned by the main window.
MsgResult runNameDialog(MainWindow& window);

ProcResult nameDialogProc(MainWindow& window, WindowHandle dialog, std::uint32_t msg, MsgParam p1,
                          MsgParam p2);

}  // namespace stashpad
