// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "common/ids.h"  // the controls IDC_LOCATION_*
#include "common/main_window.h"

namespace stashpad {

inline constexpr std::uint32_t HELP_PANEL_LOCATION = 77;

// The refusal of a directory that others can change, `directory` written
// without a trailing '/'.
std::string othersCanChangeText(const std::string& directory);

// Lets the user edit `directory` in the modal save-location dialog, owned by
// the main window. On return `directory` holds what the caller is to store:
// the accepted text after OK, the text it came with after Escape or Close.
// OK refuses a directory that others can change.
void runLocationDialog(MainWindow& window, std::string& directory);

// The dialog's procedure, for the dialog window `dialog`.
ProcResult locationDialogProc(MainWindow& window, std::string& directory, WindowHandle dialog,
                              std::uint32_t msg, MsgParam p1, MsgParam p2);

}  // namespace stashpad
