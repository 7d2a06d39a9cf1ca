// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands.h"

#include <string_view>

#include "clips/services.h"
#include "common/ids.h"
#include "dialogs/clip_list.h"
#include "help/help.h"
#include "persist/clip_file.h"
#include "persist/export.h"
#include "print/print_job.h"

namespace stashpad {
namespace {

// Carries out one command from the menu or the keyboard. dispatchCommand first drops other
// sources, then picks the action by id: modes, printer port and save switches are written straight
// into the settings in window.state, while clip, file, help and dialog work goes to the functions
// of other modules. A capture mode set by key also beeps, one set from the menu does not. Most
// commands return 0, and a few pass on the result of the function they call.
void setCaptureMode(MainWindow& window, CaptureMode mode, std::uint32_t source) {
    window.state->settings.mode = static_cast<std::uint8_t>(mode);
    if (source == CMDSRC_ACCELERATOR) {
        window.platform.sounds.noteBeep();
    }
}

constexpr std::string_view ABOUT_TEXT =
    "Stashpad Version 3.3\n"
    "\n"
    "A multiple-clipboard manager for the Linux desktop.\n"
    "Written by the Stashpad developers.";

// Any nonzero value counts as on, so the flag is 0 or 1 afterwards: 5 becomes 0, and the next call
// makes it 1.
void toggle(std::uint32_t& flag) {
    flag = flag == 0 ? 1 : 0;
}

}  // namespace

// Needs window.state to be set, and at least one clip for IDM_PREV and IDM_NEXT, whose modulo by
// the clip count would otherwise divide by zero.
MsgResult dispatchCommand(MainWindow& window, std::uint32_t command, std::uint32_t source) {
    if (source != CMDSRC_MENU && source != CMDSRC_ACCELERATOR) {
        return 0;
    }
    MainState& state = *window.state;
    switch (command) {
        case IDM_CLIP1:
        case IDM_CLIP2:
        case IDM_CLIP3:
        case IDM_CLIP4:
        case IDM_CLIP5:
            // The five ids must be consecutive, since the clip's zero-based index is the distance
            // from the first: IDM_CLIP3 gives 2.
            switchActiveClip(window, command - IDM_CLIP1);
            break;
        case IDM_PREV:
            switchActiveClip(window, (state.activeIndex + 1) % clipCount(state));
            break;
        case IDM_NEXT:
            // Adding the count before taking one away keeps the unsigned index from wrapping below
            // zero: with 5 clips, index 0 gives (0 + 5 - 1) % 5 = 4.
            switchActiveClip(window, (state.activeIndex + clipCount(state) - 1) % clipCount(state));
            break;
        case IDM_SLIDING:
            setCaptureMode(window, CaptureMode::Sliding, source);
            break;
        case IDM_FIXED:
            setCaptureMode(window, CaptureMode::Fixed, source);
            break;
        case IDM_APPEND:
            setCaptureMode(window, CaptureMode::Append, source);
            break;
        case IDM_ROTATE:
            setCaptureMode(window, CaptureMode::Rotate, source);
            break;
        case IDM_SETNAME:
        case IDM_CREATE:
        case IDM_DESTROY:
        case IDM_ERASE:
        case IDM_UNDO:
            return runClipService(window, command);
        case IDM_LPT1:
        case IDM_LPT2:
        case IDM_LPT3:
            // Ports are stored from 1, so IDM_LPT2 stores 2; updateMenuState compares against the
            // same numbering.
            state.settings.printerPort = command - IDM_LPT1 + 1;
            break;
        case IDM_SAVENOW:
            if (saveClips(window, state)) {
                window.platform.sounds.noteBeep();
            } else {
                window.platform.sounds.errorBeep();
            }
            break;
        case IDM_SAVEASFILE:
            exportActiveClip(window, state);
            break;
        case IDM_SETLOCATION:
            resolveSaveDirectory(window, true);
            break;
        case IDM_GENERALHELP:
            showHelpPanel(window, HELP_PANEL_GENERAL);
            break;
        case IDM_KEYSHELP:
            showHelpPanel(window, HELP_PANEL_KEYS);
            break;
        case IDM_ABOUT:
            window.platform.dialogs.messageBox(window.handle, ABOUT_TEXT,
                                               MessageBoxKind::Information, MessageBoxButtons::Ok);
            break;
        case IDM_LIST:
            return openClipList(window);
        case IDM_PRINTNOW:
            return printActiveClip(window);
        case IDM_SETTINGS:
            // Without a desktop the command does nothing and stays silent, unlike an id that has
            // no case here.
            if (window.platform.desktop != nullptr) {
                window.platform.desktop->openSettings();
            }
            break;
        case IDM_HISTORY:
            if (window.platform.desktop != nullptr) {
                window.platform.desktop->openHistoryWindow();
            }
            break;
        case IDM_SAVEONCLOSE:
            toggle(state.settings.saveOnClose);
            break;
        case IDM_SAVENIGHTLY:
            toggle(state.settings.saveNightly);
            break;
        default:
            // Ids without a case end here, such as the pane menu's IDM_LOCALCOPY: an error beep,
            // and still a result of 0.
            window.platform.sounds.errorBeep();
            break;
    }
    return 0;
}

}  // namespace stashpad
