// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/pane.h"

#include <string_view>

#include "clipboard/clipboard_link.h"
#include "clips/labels.h"
#include "persist/settings.h"

namespace stashpad {

void setUpPane(MainWindow& window) {
    restorePaneState(window);
}

void showActiveClip(MainWindow& window) {
    MainState& state = *window.state;
    TextPane& pane = *window.pane;
    const Clip& active = activeClip(state);

    // Hidden while the text is replaced, so it is redrawn once. The pane
    // gets the clip's own buffer and shows all of it but a final CR LF.
    pane.setShown(false);
    const std::string_view text = active.text.view();
    const bool hidesBreak = text.size() >= 3 && text.ends_with("\r\n");
    pane.showText(active.text, hidesBreak ? text.size() - 2 : text.size());
    pane.setShown(true);

    updateClipTitles(window, active, state.activeIndex);
}

void commitPaneEdits(MainWindow& window, bool leaveEditMode) {
    MainState& state = *window.state;
    TextPane& pane = *window.pane;
    const bool editable = !pane.isReadOnly();
    if (!editable && !state.paneChanged) {
        return;
    }
    // Leaving edit mode first makes the edited text the pane's own buffer,
    // which the clip then shares.
    if (leaveEditMode && editable) {
        pane.setReadOnly(true);
        pane.setBackColor(state.savedBackColor);
    }
    activeClip(state).text = pane.sharedText();
    publishActiveClip(window, state);
    updateClipTitles(window, activeClip(state), state.activeIndex);
    state.paneChanged = false;
}

}  // namespace stashpad
