// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/emergency_copy.h"

#include <algorithm>

#include "clips/clips.h"
#include "common/failure_notices.h"
#include "persist/clip_file.h"

namespace stashpad {

// Builds the one path that both writeEmergencyCopy and offerEmergencyCopy use, so a copy is found
// again only while the runtime directory and the display name stay the same. A display named ":0"
// gives "Stashpad-unsaved.:0.INI", and an empty name gives "default" in its place.
std::string emergencyCopyPath(MainWindow& window) {
    const std::string directory = window.platform.files.privateRuntimeDirectory();
    if (directory.empty()) {
        return {};
    }
    std::string display = window.platform.files.displayName();
    // A '/' would split the file name into directories: "a/b" becomes "a_b".
    std::replace(display.begin(), display.end(), '/', '_');
    return directory + "/Stashpad-unsaved." + (display.empty() ? "default" : display) + ".INI";
}

// Succeeds only when the path exists and the open, the writing and the close all work. Whichever
// of them fails, the single notice at the end tells the user.
bool writeEmergencyCopy(MainWindow& window, MainState& state) {
    ProfileStore& profile = window.platform.profile;
    const std::string path = emergencyCopyPath(window);
    bool ok = false;
    int error = 0;
    if (!path.empty()) {
        const ProfileHandle file = profile.openPrivateProfile(path);
        if (file == NO_PROFILE) {
            error = profile.lastError();
        } else {
            ok = writeClipValues(profile, file, state);
            // The close runs even after a failed write, so the handle is given back, and a failing
            // close turns a good write into a failure.
            if (!profile.closePrivateProfile(file)) {
                ok = false;
                error = profile.lastError();
            }
        }
    }
    if (!ok) {
        window.failureNotices.failed(
            window.platform.notifier, FailureKind::Save, NoticeUrgency::Critical, window.handle,
            path.empty() ? std::string("No safe place was found to keep a copy of the clips.")
                         : describeFailure("Could not keep a copy of the clips in " + path, error));
    }
    return ok;
}

bool offerEmergencyCopy(MainWindow& window) {
    Platform& platform = window.platform;
    MainState& state = *window.state;
    const std::string path = emergencyCopyPath(window);
    // Without a stamp there is no copy to offer. False leaves the caller free to ask about the
    // recovery record instead.
    if (path.empty() || !platform.files.fileStamp(path)) {
        return false;
    }
    const ProfileHandle file = platform.profile.openPrivateProfile(path);
    if (file == NO_PROFILE) {
        return false;
    }
    // Read into a state of its own, so the live list stays as it is unless the user answers Yes.
    MainState copy;
    readClipValues(platform.profile, file, copy);
    platform.profile.closePrivateProfile(file);
    if (copy.clips.empty()) {
        return false;
    }
    const std::string question =
        "The clips of the last run could not be saved when it closed; a copy was kept in " + path +
        ". Restore the clips from that copy?";
    const MessageBoxAnswer answer = platform.dialogs.messageBox(
        window.handle, question, MessageBoxKind::Warning, MessageBoxButtons::YesNo);
    if (answer == MessageBoxAnswer::Dismissed) {
        // Closed before the user chose: the copy, and the recovery record,
        // stay for the next start.
        window.recovery.undecided = true;
        return true;
    }
    // Set for Yes and No alike, which hands the file to dropEmergencyCopy. A dismissed question
    // returns before this, so a later save does not remove that copy.
    window.saves.emergencyCopy = path;
    if (answer != MessageBoxAnswer::Yes) {
        return true;
    }
    // The copy replaces the loaded clips rather than joining them.
    state.clips = std::move(copy.clips);
    while (state.clips.size() < PERMANENT_CLIP_COUNT) {
        appendEmptyClip(state);
    }
    // The old index could lie past the end of the new list, while clip 0 exists because an empty
    // copy was turned away above.
    state.activeIndex = 0;
    return true;
}

// The path is forgotten only once the file is gone, so a failed removal is tried again at the next
// call.
void dropEmergencyCopy(MainWindow& window) {
    if (!window.saves.emergencyCopy.empty() &&
        window.platform.files.removeFile(window.saves.emergencyCopy)) {
        window.saves.emergencyCopy.clear();
    }
}

}  // namespace stashpad
