// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/export.h"

#include "text/line_ends.h"

namespace stashpad {

// Gives exported text its line ends; exportActiveClip passes the clip through here just before
// writing, so the clip in the list keeps its own.
std::string toUnixLineEnds(std::string_view text) {
    return toLfLineEnds(text);
}

void exportActiveClip(MainWindow& window, MainState& state) {
    Platform& platform = window.platform;
    const std::optional<std::string> path =
        platform.dialogs.chooseSaveFile(window.handle, "Stashpad: Save current clipboard", "Save");
    // Cancelling the file dialog is no failure: no sound and no notice.
    if (!path) {
        return;
    }
    // Looked up after the dialog has closed, so the clip written is the one active at that moment.
    const Clip& active = activeClip(state);
    // An empty clip leaves any file of that name untouched.
    if (isEmptyClip(active)) {
        platform.sounds.errorBeep();
        window.failureNotices.failed(
            platform.notifier, FailureKind::Export, NoticeUrgency::Normal, window.handle,
            "Nothing was saved to " + *path + ": the active clip is empty.");
        return;
    }
    // The clip's text is dereferenced here, so the empty check has to come first.
    if (platform.files.writeFile(*path, toUnixLineEnds(*active.text))) {
        platform.sounds.noteBeep();
        // Success is reported under the same kind as the two failures, Export.
        window.failureNotices.succeeded(FailureKind::Export);
        return;
    }
    platform.sounds.errorBeep();
    window.failureNotices.failed(
        platform.notifier, FailureKind::Export, NoticeUrgency::Normal, window.handle,
        describeFailure("Could not save the active clip to " + *path, platform.files.lastError()));
}

}  // namespace stashpad
