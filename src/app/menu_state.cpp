// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/menu_state.h"

#include "common/ids.h"

namespace stashpad {

// Brings a pull-down up to date with the program's state as it opens, so code that changes a
// setting need not touch the menu. The submenu id picks which items are set; other pull-downs wait
// until they open. Check marks are found by counting up from a group's first id, which needs
// consecutive ids. window.state must be set and hold an active clip, because that clip is read
// before the switch.
MsgResult updateMenuState(MainWindow& window, std::uint32_t submenu, WindowHandle pulldown) {
    const MainState& state = *window.state;
    WindowSystem& windows = window.platform.windows;
    const Settings& settings = state.settings;
    const bool activeEmpty = isEmptyClip(activeClip(state));
    switch (submenu) {
        case IDM_CLIPBOARDS:
            // With an active clip beyond the permanent ones no item matches, and the loop clears
            // all the marks.
            for (std::uint32_t i = 0; i < PERMANENT_CLIP_COUNT; ++i) {
                windows.checkMenuItem(pulldown, IDM_CLIP1 + i, state.activeIndex == i);
            }
            break;
        case IDM_MODE:
            // The ids must follow the numbering of the modes: mode 2 checks IDM_SLIDING + 2 and
            // clears the other three.
            for (std::uint32_t mode = 0; mode <= 3; ++mode) {
                windows.checkMenuItem(pulldown, IDM_SLIDING + mode, settings.mode == mode);
            }
            break;
        case IDM_SERVICES:
            windows.enableMenuItem(pulldown, IDM_DESTROY,
                                   state.activeIndex >= PERMANENT_CLIP_COUNT);
            windows.enableMenuItem(pulldown, IDM_UNDO, state.undoText.has_value());
            windows.enableMenuItem(pulldown, IDM_ERASE, !activeEmpty);
            break;
        case IDM_PRINT:
            for (std::uint32_t port = 1; port <= 3; ++port) {
                // Ports count from 1 and ids from IDM_LPT1, hence the minus one: port 3 is
                // IDM_LPT1 + 2.
                windows.checkMenuItem(pulldown, IDM_LPT1 + port - 1, settings.printerPort == port);
            }
            break;
        case IDM_SAVE:
            windows.checkMenuItem(pulldown, IDM_SAVEONCLOSE, settings.saveOnClose != 0);
            windows.checkMenuItem(pulldown, IDM_SAVENIGHTLY, settings.saveNightly != 0);
            windows.enableMenuItem(pulldown, IDM_SAVEASFILE, !activeEmpty);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace stashpad
