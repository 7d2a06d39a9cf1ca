// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/clip_list.h"

#include "clipboard/clipboard_link.h"
#include "clips/labels.h"
#include "clips/services.h"
#include "common/ids.h"
#include "help/help.h"
#include "persist/settings.h"

namespace stashpad {
namespace {

// Runs the clip list window: it opens beside the main window, shows a line for each clip and makes
// the chosen one active. Its messages go to clipListProc, which returns 0 for those it has dealt
// with and PASS_ON for the others. Choosing, cancelling, closing from the system menu and losing
// the focus all store the window's position before the list goes; MSG_CLOSE and help dismiss it
// without storing. The next MSG_INIT reads the position back.
void storePosition(MainWindow& window, WindowHandle list) {
    Platform& platform = window.platform;
    platform.profile.writeData(USER_PROFILE, APP_NAME, KEY_POS_LIST,
                               platform.windows.windowGeometry(list));
}

void storePositionAndClose(MainWindow& window, WindowHandle list) {
    // The geometry is read from the window itself, so this has to come before the dismissal.
    storePosition(window, list);
    window.platform.dialogs.dismissDialog(list, 0);
}

void close(MainWindow& window, WindowHandle list) {
    window.platform.dialogs.dismissDialog(list, 0);
}

}  // namespace

ProcResult clipListProc(MainWindow& window, WindowHandle list, std::uint32_t msg, MsgParam p1,
                        MsgParam p2) {
    Platform& platform = window.platform;
    MainState& state = *window.state;
    switch (msg) {
        case MSG_INIT: {
            // With no position stored yet, the window stays where it was opened.
            if (const auto position =
                    platform.profile.readData(USER_PROFILE, APP_NAME, KEY_POS_LIST)) {
                platform.windows.setWindowGeometry(list, *position);
            }
            // Lines are added in clip order, so that a line's place in the list box is the clip's
            // index. The selection below and the choice on LN_ENTER rely on this.
            for (std::uint32_t i = 0; i < clipCount(state); ++i) {
                platform.dialogs.addListItem(list, IDC_LIST_BOX, clipListLine(state.clips[i], i));
            }
            platform.dialogs.selectListItem(list, IDC_LIST_BOX, state.activeIndex);
            return PASS_ON;
        }
        case MSG_CONTROL:
            if (lowWord(p1) == IDC_LIST_BOX && lowWord(p2) == LN_ENTER) {
                const auto chosen = platform.dialogs.selectedListItem(list, IDC_LIST_BOX);
                // The lines are filled in only at MSG_INIT, so a chosen line may stand for a clip
                // that has gone since.
                if (chosen && *chosen < clipCount(state)) {
                    switchActiveClip(window, static_cast<std::uint32_t>(*chosen));
                }
                storePositionAndClose(window, list);
                return 0;
            }
            return PASS_ON;
        case MSG_COMMAND:
            if (lowWord(p1) == DID_CANCEL) {
                storePositionAndClose(window, list);
                return 0;
            }
            return PASS_ON;
        case MSG_SYSCOMMAND:
            if (lowWord(p1) == SC_CLOSE) {
                storePositionAndClose(window, list);
                return 0;
            }
            return PASS_ON;
        case MSG_FOCUS_CHANGE:
            becomeClipboardViewer(window);
            // A low word of 0 in `p2` means the list loses the focus, and `p1` is the window that
            // gets it. A move to a control inside the list leaves it open.
            if (lowWord(p2) == 0 && !platform.windows.isDescendant(p1, list)) {
                storePositionAndClose(window, list);
                return 0;
            }
            return PASS_ON;
        case MSG_SAVE_APPLICATION:
            // Stores the position but leaves the list open.
            storePosition(window, list);
            return PASS_ON;
        case MSG_CLOSE:
            close(window, list);
            return 0;
        case MSG_HELP:
            close(window, list);
            // Posted, not sent, so that the help opens only after this handler has returned.
            platform.windows.postMessage(window.handle, UM_SHOW_HELP, HELP_PANEL_LIST, 0);
            return 0;
        default:
            return PASS_ON;
    }
}

MsgResult openClipList(MainWindow& window) {
    openClipListWindow(window);
    return 0;
}

WindowHandle openClipListWindow(MainWindow& window) {
    // The handler keeps a reference to `window` and runs long after this call has returned, so the
    // MainWindow must outlive the list.
    return window.platform.dialogs.openModelessDialog(
        window.handle, IDD_LIST,
        [&window](WindowHandle list, std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return clipListProc(window, list, msg, p1, p2);
        });
}

}  // namespace stashpad
