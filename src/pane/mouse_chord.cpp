// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/mouse_chord.h"

#include "common/ids.h"

namespace stashpad {

// Records in the window's state which mouse buttons are down and whether a chord was reported, one
// message at a time, and posts IDM_LIST when both buttons are up again after a chord.
void trackMouseChord(MainWindow& window, std::uint32_t msg) {
    MainState& state = *window.state;
    WindowSystem& windows = window.platform.windows;
    switch (msg) {
        case MSG_CHORD:
            state.chordSeen = true;
            return;
        case MSG_BUTTON1_DOWN:
            state.button1Down = true;
            break;
        case MSG_BUTTON2_DOWN:
            state.button2Down = true;
            break;
        case MSG_BUTTON1_UP:
            state.button1Down = false;
            break;
        case MSG_BUTTON2_UP:
            state.button2Down = false;
            break;
        default:
            return;
    }
    const bool down = msg == MSG_BUTTON1_DOWN || msg == MSG_BUTTON2_DOWN;
    if (down && state.button1Down && state.button2Down) {
        // The window system reports chords over a window that shows; over
        // the minimised window the program reports it itself.
        if (windows.isMinimized(window.handle)) {
            windows.sendMessage(window.handle, MSG_CHORD, 0, 0);
        }
    } else if (!down && state.chordSeen && !state.button1Down && !state.button2Down) {
        // The flag outlives the release of the first button, so the command goes out once, at the
        // second; cleared here, it keeps later single clicks from opening the list.
        state.chordSeen = false;
        windows.postMessage(window.handle, MSG_COMMAND, IDM_LIST, CMDSRC_ACCELERATOR);
    }
}

}  // namespace stashpad
