// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/clips.h"

namespace stashpad {

// Basic edits of the clip list: one clip added at the end, the active one removed, a text kept for
// Undo.
Clip& appendEmptyClip(MainState& state) {
    return state.clips.emplace_back();
}

void deleteActiveClip(MainState& state) {
    if (state.activeIndex >= clipCount(state)) {
        return;
    }
    state.clips.erase(state.clips.begin() + state.activeIndex);
    // When clip 0 goes, index 0 stays, and the clip that slides into its place becomes active.
    if (state.activeIndex != 0) {
        --state.activeIndex;
    }
}

void keepUndoText(MainState& state, const Clip& clip) {
    if (!isEmptyClip(clip)) {
        state.undoText = clip.text;
    }
}

}  // namespace stashpad
