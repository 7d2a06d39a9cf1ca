#include "clipboard/clipboard_link.h"

#include "clips/capture.h"
#include "common/ids.h"
#include "pane/pane.h"

namespace stashpad {

void becomeClipboardViewer(MainWindow& window) {
    MainState& state = *window.state;
    SystemClipboard& clipboard = window.platform.clipboard;
    const WindowHandle viewer = clipboard.queryViewer();
    if (viewer == window.handle) {
        return;
    }
    state.previousViewer = viewer;
    if (!clipboard.open(window.handle)) {
        return;  // tried again on the next focus change
    }
    clipboard.setViewer(window.handle);
    clipboard.close(window.handle);
}

void onClipboardChange(MainWindow& window) {
    MainState& state = *window.state;
    if (state.ignoreNextChange) {
        state.ignoreNextChange = false;
        return;
    }
    WindowSystem& windows = window.platform.windows;
    if (state.initDone) {
        windows.postMessage(window.handle, UM_CLIPBOARD_CHANGED, 0, 0);
    } else {
        // Start-up needs the text in the list before it goes on.
        windows.sendMessage(window.handle, UM_CLIPBOARD_CHANGED, 0, 0);
    }
}

void processClipboardChange(MainWindow& window) {
    MainState& state = *window.state;
    SystemClipboard& clipboard = window.platform.clipboard;
    if (!clipboard.open(window.handle)) {
        window.platform.sounds.errorBeep();
        return;
    }
    ClipText newText;
    if (const auto text = clipboard.readText()) {
        // Texts end at their first NUL byte.
        const std::string_view bytes = text->substr(0, text->find('\0'));
        if (!bytes.empty()) {
            newText.emplace(bytes);
        }
    }
    clipboard.close(window.handle);

    captureText(window, state, std::move(newText));
    showActiveClip(window);
    if (state.previousViewer != NO_WINDOW) {
        window.platform.windows.postMessage(state.previousViewer, MSG_CLIPBOARD_CHANGE, 0, 0);
    }
}

void publishActiveClip(MainWindow& window, MainState& state, SystemClipboard::Write why) {
    Platform& platform = window.platform;
    const Clip& active = activeClip(state);
    std::string block = active.text ? *active.text : std::string();

    if (platform.clipboard.open(window.handle)) {
        if (state.publishRetries != 0) {
            platform.timers.stopTimer(window.handle, TID_PUBLISH_RETRY);
            state.publishRetries = 0;
        }
        state.ignoreNextChange = true;
        platform.clipboard.writeText(std::move(block), why);
        platform.clipboard.close(window.handle);
        state.ignoreNextChange = false;
        return;
    }

    if (state.publishRetries > PUBLISH_RETRY_LIMIT) {
        state.publishRetries = 0;
        platform.timers.stopTimer(window.handle, TID_PUBLISH_RETRY);
        platform.sounds.errorBeep();
        return;
    }
    if (state.publishRetries == 0) {
        platform.timers.startTimer(window.handle, TID_PUBLISH_RETRY, PUBLISH_RETRY_PERIOD_MS);
    }
    ++state.publishRetries;
}

void restorePreviousViewer(MainWindow& window) {
    MainState& state = *window.state;
    SystemClipboard& clipboard = window.platform.clipboard;
    if (state.previousViewer == NO_WINDOW) {
        return;
    }
    if (!clipboard.open(window.handle)) {
        return;
    }
    clipboard.setViewer(state.previousViewer);
    clipboard.close(window.handle);
}

}  // namespace stashpad
