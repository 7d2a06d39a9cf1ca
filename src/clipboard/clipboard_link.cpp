// SPDX-License-Identifier: GPL-3.0-or-later
#include "clipboard/clipboard_link.h"

#include "clips/capture.h"
#include "common/ids.h"
#include "pane/pane.h"

namespace stashpad {

// Carries texts between the system clipboard and the clips, in both directions. Inward, a change
// notice becomes the message UM_CLIPBOARD_CHANGED, and processClipboardChange reads the text,
// records it in the history, captures it and tells the previous viewer. Outward, the active clip
// or a loose text is written with state.ignoreNextChange set, so that the program does not capture
// its own write. Reads, writes and changes of viewer sit between an open, which fails while the
// clipboard is busy, and a close.
void becomeClipboardViewer(MainWindow& window) {
    MainState& state = *window.state;
    SystemClipboard& clipboard = window.platform.clipboard;
    const WindowHandle viewer = clipboard.queryViewer();
    if (viewer == window.handle) {
        return;
    }
    // Notices are passed on to this window later. Were it our own handle, which the return above
    // prevents, we would post each notice back to ourselves.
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
    const bool paused = window.capturePaused;
    if (paused) {
        // Nothing of it is kept: not even to put back when its owner leaves.
        clipboard.forgetText();
    }
    ClipText newText;
    std::string ownerClass;
    if (std::shared_ptr<const std::string> text = paused ? nullptr : clipboard.readText()) {
        ownerClass = clipboard.readOwnerClass();
        // Texts end at their first NUL byte; any other text is taken as it
        // is, sharing the clipboard's buffer.
        if (const std::size_t nul = text->find('\0'); nul != std::string::npos) {
            // Copies only the part before the NUL: "ab\0cd" becomes "ab". A text that starts with
            // NUL becomes empty and so counts as no text below.
            text = std::make_shared<const std::string>(*text, 0, nul);
        }
        if (!text->empty()) {
            newText = SharedText(std::move(text));
        }
    }
    // Closed before the capture, since append and rotate modes publish from within captureText and
    // open the clipboard again.
    clipboard.close(window.handle);

    if (!paused) {
        // Recorded before the capture, which moves newText away. The history gets the same buffer,
        // not a copy.
        if (newText && window.platform.history != nullptr) {
            window.platform.history->record(newText.buffer(), std::move(ownerClass));
        }
        captureText(window, state, std::move(newText));
        showActiveClip(window);
    }
    // Passed on while paused too: a pause stops our capture, not the other viewer's.
    if (state.previousViewer != NO_WINDOW) {
        window.platform.windows.postMessage(state.previousViewer, MSG_CLIPBOARD_CHANGE, 0, 0);
    }
}

void publishActiveClip(MainWindow& window, MainState& state, SystemClipboard::Write why) {
    Platform& platform = window.platform;
    const Clip& active = activeClip(state);
    // An absent text is published as an empty one, so writeText gets a buffer either way.
    std::shared_ptr<const std::string> block =
        active.text ? active.text.buffer() : std::make_shared<const std::string>();

    if (platform.clipboard.open(window.handle)) {
        if (state.publishRetries != 0) {
            platform.timers.stopTimer(window.handle, TID_PUBLISH_RETRY);
            state.publishRetries = 0;
        }
        // The flag covers just the write and the close. Clearing it afterwards matters when no
        // notice came in between: left set, it would swallow the next program's copy.
        state.ignoreNextChange = true;
        platform.clipboard.writeText(std::move(block), why);
        platform.clipboard.close(window.handle);
        state.ignoreNextChange = false;
        return;
    }

    // Five failures raise the count from 0 to 5; the sixth finds 5 > 4, stops the timer and resets
    // the count for a later publish.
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

// Tries once and starts no retry timer, so on false the caller has to ask again.
bool publishText(MainWindow& window, std::shared_ptr<const std::string> text) {
    Platform& platform = window.platform;
    MainState& state = *window.state;
    if (!platform.clipboard.open(window.handle)) {
        platform.sounds.errorBeep();
        return false;
    }
    state.ignoreNextChange = true;
    platform.clipboard.writeText(std::move(text), SystemClipboard::Write::Pick);
    platform.clipboard.close(window.handle);
    state.ignoreNextChange = false;
    return true;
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
