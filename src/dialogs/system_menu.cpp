// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/system_menu.h"

namespace stashpad {

// The position advances only past an item that is kept; advancing after a deletion too would skip
// the item that moved up. The loop ends when a position has no command.
void trimSystemMenu(Dialogs& dialogs, WindowHandle dialog) {
    std::size_t position = 0;
    while (const std::optional<std::uint32_t> command =
               dialogs.systemMenuCommand(dialog, position)) {
        if (*command == SC_MOVE || *command == SC_CLOSE || *command == SC_TASKMANAGER) {
            ++position;
        } else {
            dialogs.deleteSystemMenuItem(dialog, position);  // the next item moves up
        }
    }
}

}  // namespace stashpad
