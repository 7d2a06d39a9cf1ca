// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/pane_proc.h"

#include "clips/services.h"
#include "common/ids.h"
#include "help/help.h"
#include "pane/mouse_chord.h"
#include "pane/pane.h"
#include "persist/recovery.h"
#include "persist/settings.h"

namespace stashpad {
namespace {

// Handles the pane's messages before the control gets them: menu commands, keys, mouse buttons and
// the popup menu. paneProc sends each message through dispatchPaneMessage, whose result says
// whether the control still sees it, and then lets the recovery write be scheduled. A popup asked
// for with the mouse waits on a timer, with `popupPending` set, so that a double-click or a chord
// can still cancel it. The local copy, cut and paste share `localBuffer`, and cut and paste set
// `paneChanged`, which commitPaneEdits later reads to store the text.
bool hasSelection(const TextPane& pane) {
    const auto [first, last] = pane.selection();
    return first != last;
}

// Clears the flag as well as the timer: a timer message that is already queued then finds nothing
// pending and is passed on.
void cancelPendingPopup(MainWindow& window, WindowHandle pane) {
    MainState& state = *window.state;
    if (state.popupPending) {
        state.popupPending = false;
        window.platform.timers.stopTimer(pane, TID_POPUP_DELAY);
    }
}

// Runs each time a menu is about to open, so the items follow the mode, the selection and the
// buffer of that moment.
void updatePaneMenu(MainWindow& window, WindowHandle menu) {
    WindowSystem& windows = window.platform.windows;
    const TextPane& pane = *window.pane;
    windows.checkMenuItem(menu, IDM_EDIT, !pane.isReadOnly());
    windows.enableMenuItem(menu, IDM_LOCALCOPY, hasSelection(pane));
    windows.enableMenuItem(menu, IDM_LOCALCUT, hasSelection(pane));
    windows.enableMenuItem(menu, IDM_LOCALPASTE, window.state->localBuffer.has_value());
}

}  // namespace

void localCopy(MainWindow& window) {
    const TextPane& pane = *window.pane;
    const auto [first, last] = pane.selection();
    // The selection is given by its two ends, so the count is their difference, 0 when nothing is
    // selected.
    window.state->localBuffer = pane.exportText(first, last - first);
}

void localCut(MainWindow& window) {
    // The copy has to come first: it reads the same selection that is deleted below.
    localCopy(window);
    TextPane& pane = *window.pane;
    const auto [first, last] = pane.selection();
    pane.deleteText(first, last - first);
    // Lets commitPaneEdits store the text even when the pane is read-only, where it would
    // otherwise return early.
    window.state->paneChanged = true;
}

void localPaste(MainWindow& window) {
    MainState& state = *window.state;
    // With nothing copied yet there is only a beep; the text and `paneChanged` stay as they are.
    if (!state.localBuffer) {
        window.platform.sounds.errorBeep();
        return;
    }
    window.pane->replaceSelection(*state.localBuffer);
    state.paneChanged = true;
}

void runPaneCommand(MainWindow& window, std::uint32_t command) {
    TextPane& pane = *window.pane;
    switch (command) {
        case IDM_EDIT:
            if (pane.isReadOnly()) {
                pane.setReadOnly(false);
                // The value returned here is what commitPaneEdits sets as the background when edit
                // mode ends.
                window.state->savedBackColor = pane.setBackColor(EDIT_MODE_COLOR);
            } else {
                commitPaneEdits(window, true);
            }
            break;
        case IDM_LOCALCOPY:
            localCopy(window);
            break;
        case IDM_LOCALCUT:
            localCut(window);
            break;
        case IDM_LOCALPASTE:
            localPaste(window);
            break;
        default:
            break;
    }
}

bool handlePaneKey(MainWindow& window, std::uint32_t flags, std::uint32_t key) {
    // Key releases and keys without a virtual key code are left to the control, so a shortcut acts
    // once, on the press.
    if ((flags & KC_KEYUP) != 0 || (flags & KC_VIRTUALKEY) == 0) {
        return false;
    }
    const bool ctrl = (flags & KC_CTRL) != 0;
    const bool shift = (flags & KC_SHIFT) != 0;
    // Ctrl is tested before Shift, so Ctrl+Shift+Insert copies.
    if (key == VK_INSERT && ctrl) {
        localCopy(window);
        return true;
    }
    if (key == VK_INSERT && shift) {
        localPaste(window);
        return true;
    }
    if (key == VK_DELETE && shift) {
        localCut(window);
        return true;
    }
    return false;
}

// Opens the popup at the pointer, or at a third of the pane's width and
// height from its lower-left corner when the pointer has left the pane.
void showPaneMenu(MainWindow& window) {
    WindowSystem& windows = window.platform.windows;
    const WindowHandle pane = window.paneHandle;
    const Point pointer = windows.pointerPosition(window.handle);
    const Rect area = windows.childRect(pane, window.handle);
    const bool inside = pointer.x >= area.x && pointer.x < area.x + area.cx &&
                        pointer.y >= area.y && pointer.y < area.y + area.cy;
    // A pane at (10, 20) of 300 by 150 gives (110, 120) when the pointer is outside.
    const Point at = inside ? pointer : Point{area.x + area.cx / 3, area.y + area.cy - area.cy / 3};
    windows.setFocus(pane);
    windows.popupMenu(window.state->paneMenu, window.handle, at);
}

// Opens the popup at the text cursor, kept within the pane.
void showPaneMenuAtCursor(MainWindow& window) {
    WindowSystem& windows = window.platform.windows;
    const WindowHandle pane = window.paneHandle;
    const Rect area = windows.childRect(pane, window.handle);
    const Point cursor = window.pane->cursorPoint();
    // Clamps to 0 .. size - 1: with a size of 100, -5 becomes 0 and 100 becomes 99. A pane without
    // any extent gives 0.
    const auto within = [](int value, int size) {
        return size <= 0 ? 0 : value < 0 ? 0 : value >= size ? size - 1 : value;
    };
    // The cursor point is relative to the pane, the popup's position to the main window, hence the
    // sum.
    const Point at{area.x + within(cursor.x, area.cx), area.y + within(cursor.y, area.cy)};
    windows.setFocus(pane);
    windows.popupMenu(window.state->paneMenu, window.handle, at);
}

namespace {

ProcResult dispatchPaneMessage(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2) {
    if (!window.state) {
        return PASS_ON;
    }
    MainState& state = *window.state;
    const WindowHandle pane = window.paneHandle;
    switch (msg) {
        case MSG_COMMAND:
            // Commands from sources other than a menu are not run here.
            if (lowWord(p2) == CMDSRC_MENU) {
                runPaneCommand(window, lowWord(p1));
            }
            return PASS_ON;
        case MSG_HELP:
            showHelpPanel(window, HELP_PANEL_GENERAL);
            return 0;
        case MSG_TIMER:
            if (state.popupPending && lowWord(p1) == TID_POPUP_DELAY) {
                // Stopping the timer makes it fire once; the flag is cleared before the menu
                // opens, so a further timer message does not open another.
                state.popupPending = false;
                window.platform.timers.stopTimer(pane, TID_POPUP_DELAY);
                showPaneMenu(window);
                return 0;
            }
            return PASS_ON;
        case MSG_INIT_MENU:
            updatePaneMenu(window, p2);
            return PASS_ON;
        case MSG_SAVE_APPLICATION:
            savePaneState(window);
            return PASS_ON;
        case MSG_BUTTON1_DOWN:
        case MSG_BUTTON1_UP:
        case MSG_BUTTON2_DOWN:
        case MSG_BUTTON2_UP:
            trackMouseChord(window, msg);
            return PASS_ON;
        case MSG_CHORD:
            // A chord opens the list: the popup asked for by its right press
            // must not follow it.
            cancelPendingPopup(window, pane);
            trackMouseChord(window, msg);
            return PASS_ON;
        case MSG_BUTTON1_DBLCLK:
            cancelPendingPopup(window, pane);
            // Button 1 goes to the next clip and wraps from the last to the first.
            switchActiveClip(window, (state.activeIndex + 1) % clipCount(state));
            return 0;
        case MSG_BUTTON2_DBLCLK:
            cancelPendingPopup(window, pane);
            // Adding the count before taking 1 away keeps the sum from going below zero: with 5
            // clips, index 0 gives (0 + 5 - 1) % 5 = 4.
            switchActiveClip(window, (state.activeIndex + clipCount(state) - 1) % clipCount(state));
            return 0;
        case MSG_KEY:
            return handlePaneKey(window, lowWord(p1), lowWord(p2)) ? ProcResult(0) : PASS_ON;
        case MSG_CONTEXT_MENU:
            if (p1 == CONTEXT_MENU_KEYBOARD) {
                // A key asks: no double-click can follow, so no delay.
                cancelPendingPopup(window, pane);
                showPaneMenuAtCursor(window);
                return 0;
            }
            // Covers the other order of events: the request comes after the chord was seen, when
            // there was no pending popup to cancel yet.
            if (state.chordSeen) {
                return 0;
            }
            // Waits for the double-click time, so that a second press arrives as a double-click
            // and cancels the popup before it opens.
            window.platform.timers.startTimer(pane, TID_POPUP_DELAY,
                                              window.platform.windows.doubleClickTime());
            state.popupPending = true;
            return 0;
        default:
            return PASS_ON;
    }
}

}  // namespace

ProcResult paneProc(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2) {
    const ProcResult result = dispatchPaneMessage(window, msg, p1, p2);
    // Comes after the dispatch, so it sees the state as the message left it, and runs whether or
    // not the message was handled.
    scheduleRecoveryWrite(window, msg, p1);
    return result;
}

}  // namespace stashpad
