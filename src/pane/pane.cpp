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

    // Hidden while the text is replaced, so it is redrawn once.
    pane.setShown(false);
    pane.deleteText(0, pane.textLength());
    std::string_view shown = active.text ? std::string_view(*active.text) : std::string_view();
    if (shown.size() >= 3 && shown.ends_with("\r\n")) {
        shown.remove_suffix(2);
    }
    pane.importText(0, shown);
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
    activeClip(state).text = pane.exportText(0, pane.textLength());
    publishActiveClip(window, state);
    updateClipTitles(window, activeClip(state), state.activeIndex);
    if (leaveEditMode && editable) {
        pane.setReadOnly(true);
        pane.setBackColor(state.savedBackColor);
    }
    state.paneChanged = false;
}

}  // namespace stashpad
