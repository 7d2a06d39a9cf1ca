// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/name_dialog.h"

#include <string>
#include <string_view>

#include "clips/labels.h"
#include "common/ids.h"
#include "dialogs/system_menu.h"
#include "help/help.h"

namespace stashpad {
namespace {

// The first `maxChars` characters of UTF-8 text (other bytes count one each).
std::string firstChars(std::string text, std::size_t maxChars) {
    // With maxChars 2, "aéb" is the bytes 61 C3 A9 62: 61 and C3 raise the count to 2, A9 is
    // passed over, and 62 finds the limit reached, so the text is cut to 3 bytes. The cut falls
    // where a further character starts, so the last one kept still has its continuation bytes.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation && chars++ == maxChars) {
            text.resize(i);
            break;
        }
    }
    return text;
}

}  // namespace

std::string clipNameOf(std::string name) {
    return firstChars(std::move(name), CLIP_NAME_MAX_CHARS);
}

namespace {

void closeDialog(MainWindow& window, WindowHandle dialog, MsgResult result) {
    window.platform.dialogs.dismissDialog(dialog, result);
}

}  // namespace

// The active clip is looked up anew for each message, so OK and Default act on the clip that is
// active at that moment.
ProcResult nameDialogProc(MainWindow& window, WindowHandle dialog, std::uint32_t msg, MsgParam p1,
                          MsgParam) {
    MainState& state = *window.state;
    Dialogs& dialogs = window.platform.dialogs;
    switch (msg) {
        case MSG_INIT:
            trimSystemMenu(dialogs, dialog);
            dialogs.setTextLimit(dialog, IDC_NAME_ENTRY, CLIP_NAME_MAX_CHARS);
            // OK stores whatever the entry holds, so pressing it without typing makes the text
            // shown here the clip's name.
            dialogs.setControlText(dialog, IDC_NAME_ENTRY, clipDisplayName(activeClip(state)));
            return PASS_ON;
        case MSG_COMMAND:
            switch (lowWord(p1)) {
                // The text is cut again on its way out, so the stored name keeps the limit counted
                // in UTF-8 characters, however the control counts its own.
                case IDC_NAME_OK:
                    // An empty entry gives a present, empty name.
                    activeClip(state).name = firstChars(dialogs.controlText(dialog, IDC_NAME_ENTRY),
                                                        CLIP_NAME_MAX_CHARS);
                    updateClipTitles(window, activeClip(state), state.activeIndex);
                    closeDialog(window, dialog, IDC_NAME_OK);
                    return 0;
                case IDC_NAME_DEFAULT:
                    // Default leaves the name absent, which is not the same as the empty name that
                    // OK can store.
                    activeClip(state).name.reset();
                    updateClipTitles(window, activeClip(state), state.activeIndex);
                    closeDialog(window, dialog, IDC_NAME_DEFAULT);
                    return 0;
                case DID_CANCEL:
                    closeDialog(window, dialog, DID_CANCEL);
                    return 0;
                default:
                    return PASS_ON;
            }
        case MSG_SYSCOMMAND:
            // Close from the system menu gives the same result as Cancel and leaves the name as it
            // was.
            if (lowWord(p1) == SC_CLOSE) {
                closeDialog(window, dialog, DID_CANCEL);
                return 0;
            }
            return PASS_ON;
        case MSG_HELP:
            showHelpPanel(window, HELP_PANEL_NAME);  // the dialog stays open
            return 0;
        default:
            return PASS_ON;
    }
}

MsgResult runNameDialog(MainWindow& window) {
    // The callback holds a reference, so the window must outlive the dialog.
    return window.platform.dialogs.runModalDialog(
        window.handle, IDD_NAME,
        [&window](WindowHandle dialog, std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return nameDialogProc(window, dialog, msg, p1, p2);
        });
}

}  // namespace stashpad
