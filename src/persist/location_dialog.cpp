// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/location_dialog.h"

#include <algorithm>

#include "common/ids.h"
#include "dialogs/system_menu.h"
#include "help/help.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

// The entry's text as OK takes it: one trailing '/' removed, except from the
// root directory itself.
std::string takenDirectory(Dialogs& dialogs, WindowHandle dialog) {
    // Cut to DIRECTORY_MAX (259) before the slash is looked at, so a '/' that the cut leaves at
    // the end is removed too.
    std::string text = dialogs.controlText(dialog, IDC_LOCATION_ENTRY);
    text.resize(std::min(text.size(), DIRECTORY_MAX));
    // "/home/u/" becomes "/home/u", "/" stays because its size is 1, and "/a//" loses one slash
    // and becomes "/a/".
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string othersCanChangeText(const std::string& directory) {
    return directory + " can be changed by other users.  Choose a folder of your own.";
}

// Returns 0 for what it has dealt with and PASS_ON for the rest. `directory` is the caller's
// string and is changed only by an accepted OK, so each way of cancelling leaves it as it came.
ProcResult locationDialogProc(MainWindow& window, std::string& directory, WindowHandle dialog,
                              std::uint32_t msg, MsgParam p1, MsgParam) {
    Platform& platform = window.platform;
    Dialogs& dialogs = platform.dialogs;
    switch (msg) {
        case MSG_INIT:
            trimSystemMenu(dialogs, dialog);
            // The same limit takenDirectory cuts to, so the entry does not take more than OK would
            // keep.
            dialogs.setTextLimit(dialog, IDC_LOCATION_ENTRY, DIRECTORY_MAX);
            dialogs.setControlText(dialog, IDC_LOCATION_ENTRY, directory);
            return PASS_ON;
        case MSG_COMMAND:
            switch (lowWord(p1)) {
                case IDC_LOCATION_OK: {
                    std::string text = takenDirectory(dialogs, dialog);
                    // A path that is not a directory may still be kept on Yes, since a save makes
                    // a missing directory first. The check for other users' access applies to a
                    // directory that exists.
                    if (!platform.files.isDirectory(text)) {
                        const std::string question =
                            text + " is not a valid directory.  Save anyway?";
                        if (dialogs.messageBox(dialog, question, MessageBoxKind::Warning,
                                               MessageBoxButtons::YesNo) != MessageBoxAnswer::Yes) {
                            // Anything but Yes, a dismissed question included, leaves the dialog
                            // open with the typed text still in the entry.
                            return 0;
                        }
                    } else if (platform.files.othersCanChange(text)) {
                        // Others could plant files there that block or redirect
                        // every save: refused, the dialog stays open.
                        dialogs.messageBox(dialog, othersCanChangeText(text),
                                           MessageBoxKind::Warning, MessageBoxButtons::Ok);
                        return 0;
                    }
                    // The text goes to the caller's string before the dialog is dismissed, and
                    // without the trailing '/' that takenDirectory removed.
                    directory = std::move(text);
                    dialogs.dismissDialog(dialog, IDC_LOCATION_OK);
                    return 0;
                }
                case IDC_LOCATION_DEFAULT:
                    // Puts back the directory the dialog was opened with: `directory` still holds
                    // it, as only OK changes it.
                    dialogs.setControlText(dialog, IDC_LOCATION_ENTRY, directory);
                    return 0;
                case DID_CANCEL:
                    dialogs.dismissDialog(dialog, DID_CANCEL);
                    return 0;
                default:
                    return PASS_ON;
            }
        case MSG_SYSCOMMAND:
            // Closing from the window frame counts as Cancel; other system commands are passed on.
            if (lowWord(p1) == SC_CLOSE) {
                dialogs.dismissDialog(dialog, DID_CANCEL);
                return 0;
            }
            return PASS_ON;
        case MSG_HELP:
            showHelpPanel(window, HELP_PANEL_LOCATION);  // the dialog stays open
            return 0;
        default:
            return PASS_ON;
    }
}

// The callback holds `window` and `directory` by reference, which relies on the dialog being
// modal: both must outlive every message it receives.
void runLocationDialog(MainWindow& window, std::string& directory) {
    window.platform.dialogs.runModalDialog(
        window.handle, IDD_LOCATION,
        [&window, &directory](WindowHandle dialog, std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return locationDialogProc(window, directory, dialog, msg, p1, p2);
        });
}

}  // namespace stashpad
