// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <cstdio>

#include "app/commands.h"
#include "app/menu_state.h"
#include "app/startup.h"
#include "clipboard/clipboard_link.h"
#include "clips/capture.h"
#include "common/ids.h"
#include "help/help.h"
#include "pane/mouse_chord.h"
#include "pane/pane.h"
#include "persist/clip_file.h"
#include "persist/emergency_copy.h"
#include "persist/recovery.h"
#include "persist/settings.h"

namespace stashpad {
namespace {

// Every focus change takes the viewer role back; a loss of focus commits the
// pane, ending edit mode unless the focus stays inside the main window or
// moves to the pane's popup menu.
void onFocusChange(MainWindow& window, WindowHandle other, bool gained) {
    // The focus can move while there is no state or no clip yet, and then there is no active clip
    // to commit the pane to.
    if (!window.state || window.state->clips.empty()) {
        return;
    }
    becomeClipboardViewer(window);
    if (gained) {
        return;
    }
    // The test against NO_WINDOW matters when paneMenu is NO_WINDOW too: focus that goes to no
    // window at all would otherwise equal it, and edit mode would stay on.
    const bool staysInside = window.platform.windows.isDescendant(other, window.handle) ||
                             (other != NO_WINDOW && other == window.state->paneMenu);
    commitPaneEdits(window, !staysInside);
}

// Serves three timers told apart by id; another id does nothing here, and the caller passes the
// message on in each case.
void onTimer(MainWindow& window, std::uint32_t id) {
    if (!window.state) {
        return;
    }
    // A retry tick that arrives when no retries are left is ignored, so the clip is not published
    // again.
    if (id == TID_PUBLISH_RETRY && window.state->publishRetries != 0) {
        publishActiveClip(window, *window.state);
    } else if (id == TID_NIGHTLY) {
        onNightlyTick(window);
    } else if (id == TID_RECOVERY) {
        writeRecoveryChanges(window);
    }
}

// The text fits the buffer for any code: 13 characters before the digits, at most 8 hex digits and
// the final NUL make 22 of 32 bytes.
void showHelpError(MainWindow& window, std::uint32_t code) {
    char text[32];
    std::snprintf(text, sizeof text, "Help error 0x%x", code);
    window.platform.dialogs.messageBox(window.handle, text, MessageBoxKind::Error,
                                       MessageBoxButtons::Ok);
}

}  // namespace

// The viewer role goes back first, so that happens whether or not the save works. After that there
// are two ends: a failed save returns early and leaves the recovery record unclosed, anything else
// closes it.
void onMainWindowDestroy(MainWindow& window) {
    if (!window.state) {
        return;
    }
    restorePreviousViewer(window);
    // The order of the test matters: with saveOnClose at 0 saveClips is not called, and the close
    // counts as a normal one.
    if (window.state->settings.saveOnClose != 0 && !saveClips(window, *window.state)) {
        window.platform.sounds.errorBeep();
        // runProgram reads this flag after the window is gone and returns EXIT_UNSAVED_AT_CLOSE in
        // place of the loop's exit code.
        window.closeLostSave = true;
        // A copy on another file system than the clip file's, for the next
        // start to offer; the clips also stay in the recovery record, with
        // where they would have gone.
        writeEmergencyCopy(window, *window.state);
        // Written here directly, because mainWindowProc schedules no recovery write for
        // MSG_DESTROY.
        writeRecoveryChanges(window);
        noteUnsavedClips(window);
        return;
    }
    closeRecoveryRecord(window);
}

void onHistoryPick(MainWindow& window, const HistoryPick& pick) {
    if (!window.state || window.state->clips.empty() || !pick.text) {
        return;
    }
    if (!pick.intoActiveClip) {
        publishText(window, pick.text);
        return;
    }
    // The pane is committed before the capture, so text typed there reaches the clip first and a
    // later commit cannot put it over the picked text. Publishing and showing come last because
    // both work from the clip that captureFixed has just changed.
    commitPaneEdits(window, true);
    captureFixed(*window.state, ClipText(pick.text));
    publishActiveClip(window, *window.state);
    showActiveClip(window);
}

namespace {

// Returns 0 for messages that end here and PASS_ON for those that also need the default handling.
// Messages can arrive before the state exists, so the cases that use it test for it, here or in
// their handler; a new case must do the same.
ProcResult dispatchMainWindowMessage(MainWindow& window, std::uint32_t msg, MsgParam p1,
                                     MsgParam p2) {
    switch (msg) {
        case MSG_INIT:
            onMainWindowInit(window);
            return 0;
        case MSG_INIT_MENU:
            if (!window.state) {
                return 0;
            }
            return updateMenuState(window, lowWord(p1), p2);
        case MSG_COMMAND:
            if (!window.state) {
                return 0;
            }
            return dispatchCommand(window, lowWord(p1), lowWord(p2));
        case MSG_CLIPBOARD_CHANGE:
            if (window.state) {
                onClipboardChange(window);
            }
            return 0;
        case UM_CLIPBOARD_CHANGED:
            // Stricter than the case above: processing a change also needs a clip to work on, not
            // just the state.
            if (window.state && !window.state->clips.empty()) {
                processClipboardChange(window);
            }
            return 0;
        case MSG_CLIPBOARD_PASTE:
            if (window.state && window.state->initDone) {
                stepOnPaste(window, *window.state);
                showActiveClip(window);
            }
            return 0;
        case MSG_FOCUS_CHANGE:
            onFocusChange(window, p1, lowWord(p2) != 0);
            return PASS_ON;
        case MSG_TIMER:
            onTimer(window, lowWord(p1));
            return PASS_ON;
        case MSG_SAVE_APPLICATION:
            if (window.state) {
                saveMainWindowState(window);
            }
            return PASS_ON;
        case MSG_DESTROY:
            onMainWindowDestroy(window);
            return PASS_ON;
        case MSG_BUTTON1_DOWN:
        case MSG_BUTTON1_UP:
        case MSG_BUTTON2_DOWN:
        case MSG_BUTTON2_UP:
        case MSG_CHORD:
            if (window.state) {
                trackMouseChord(window, msg);
            }
            return PASS_ON;
        case MSG_HELP_SUBITEM_NOT_FOUND:
            // An item the help subtable does not list still gets help, from the general panel.
            showHelpPanel(window, HELP_PANEL_GENERAL);
            return PASS_ON;
        case MSG_HELP_ERROR:
            showHelpError(window, static_cast<std::uint32_t>(p1));
            return PASS_ON;
        case UM_SHOW_HELP:
            showHelpPanel(window, lowWord(p1));
            return PASS_ON;
        default:
            return PASS_ON;
    }
}

}  // namespace

ProcResult mainWindowProc(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2) {
    const ProcResult result = dispatchMainWindowMessage(window, msg, p1, p2);
    // onMainWindowDestroy settles the recovery record itself, so nothing may be scheduled after
    // it. For other messages the call follows the handler, so it sees the state that the message
    // left behind.
    if (msg != MSG_DESTROY) {
        scheduleRecoveryWrite(window, msg, p1);
    }
    return result;
}

}  // namespace stashpad
