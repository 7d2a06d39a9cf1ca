// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/services.h"

#include "clipboard/clipboard_link.h"
#include "clips/clips.h"
#include "common/ids.h"
#include "dialogs/name_dialog.h"
#include "pane/pane.h"

namespace stashpad {
namespace {

// Carries out the clip commands and the switch to another clip. Each of them changes the clips or
// the active index in the window's state and then shows the active clip. All but Create publish it
// in between; Create's new clip starts with the same text as the one before it. Destroy and Erase
// keep the old text first, and Undo brings it back as a new clip.
void create(MainWindow& window) {
    MainState& state = *window.state;
    // Copy before appending: the append may move the active clip.
    Clip copy = activeClip(state);
    appendEmptyClip(state) = std::move(copy);
    state.activeIndex = clipCount(state) - 1;
    showActiveClip(window);
    // Name the new clip at once; the command handler runs only commands from
    // the menu or an accelerator.
    window.platform.windows.sendMessage(window.handle, MSG_COMMAND, IDM_SETNAME,
                                        CMDSRC_ACCELERATOR);
}

void destroy(MainWindow& window) {
    MainState& state = *window.state;
    // With clips 0 to 4 kept, there is always a clip before the destroyed one to become active.
    if (state.activeIndex < PERMANENT_CLIP_COUNT) {
        return;  // the permanent clips are never destroyed
    }
    // Has to come before the deletion, which takes the text away with the clip.
    keepUndoText(state, activeClip(state));
    deleteActiveClip(state);
    publishActiveClip(window, state);
    showActiveClip(window);
}

void erase(MainWindow& window) {
    MainState& state = *window.state;
    keepUndoText(state, activeClip(state));
    // The name stays in the clip, but its label shows none while the text is absent.
    activeClip(state).text.reset();
    publishActiveClip(window, state);
    showActiveClip(window);
}

void undo(MainWindow& window) {
    MainState& state = *window.state;
    if (!state.undoText) {
        return;
    }
    // `undoText` is not cleared, so a second Undo adds another clip with the same text.
    appendEmptyClip(state) = Clip{state.undoText, std::string(UNDONE_CLIP_NAME)};
    state.activeIndex = clipCount(state) - 1;
    publishActiveClip(window, state);
    showActiveClip(window);
}

}  // namespace

void switchActiveClip(MainWindow& window, std::uint32_t index) {
    MainState& state = *window.state;
    if (index >= clipCount(state)) {
        return;
    }
    // The edits belong to the clip that is still active, so they are committed before the index
    // moves.
    commitPaneEdits(window, true);
    state.activeIndex = index;
    publishActiveClip(window, *window.state);
    showActiveClip(window);
}

MsgResult runClipService(MainWindow& window, std::uint32_t command) {
    switch (command) {
        case IDM_SETNAME:
            // Only the name dialog has a result to hand back; the other commands return 0.
            return runNameDialog(window);
        case IDM_CREATE:
            create(window);
            break;
        case IDM_DESTROY:
            destroy(window);
            break;
        case IDM_ERASE:
            erase(window);
            break;
        case IDM_UNDO:
            undo(window);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace stashpad
