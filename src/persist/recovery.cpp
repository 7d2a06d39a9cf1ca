// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/recovery.h"

#include <algorithm>
#include <string>

#include "common/failure_notices.h"
#include "common/ids.h"

namespace stashpad {
namespace {

// The same text or name: the same buffer, since texts are never changed in
// place, or two absent ones.
bool sameClip(const Clip& a, const Clip& b) {
    return a.text.buffer() == b.text.buffer() && a.name.buffer() == b.name.buffer();
}

RecoveryClip recoveryClipOf(const Clip& clip) {
    return {clip.text.buffer(), clip.name.buffer()};
}

}  // namespace

std::optional<RecoveryUpdate> takeRecoveryChanges(RecoverySeen& seen, const MainState& state) {
    RecoveryUpdate update;
    update.count = clipCount(state);
    update.activeIndex = state.activeIndex;
    update.mode = state.settings.mode;
    for (std::uint32_t i = 0; i < update.count; ++i) {
        if (!seen.taken || i >= seen.clips.size() || !sameClip(seen.clips[i], state.clips[i])) {
            update.changed.push_back({i, recoveryClipOf(state.clips[i])});
        }
    }
    const bool changed = !seen.taken || !update.changed.empty() ||
                         update.count != seen.clips.size() ||
                         update.activeIndex != seen.activeIndex || update.mode != seen.mode;
    if (!changed) {
        return std::nullopt;
    }
    seen.taken = true;
    seen.clips = state.clips;  // shares the buffers
    seen.activeIndex = update.activeIndex;
    seen.mode = update.mode;
    return update;
}

void scheduleRecoveryWrite(MainWindow& window, std::uint32_t msg, MsgParam p1) {
    if (window.platform.recovery == nullptr || !window.state || !window.state->initDone ||
        window.recovery.seen.due) {
        return;
    }
    // The write's own tick changes nothing.
    if (msg == MSG_TIMER && lowWord(p1) == TID_RECOVERY) {
        return;
    }
    window.recovery.seen.due = true;
    window.platform.timers.startTimer(window.handle, TID_RECOVERY, RECOVERY_DELAY_MS);
}

void writeRecoveryChanges(MainWindow& window) {
    window.platform.timers.stopTimer(window.handle, TID_RECOVERY);
    if (!window.state) {
        return;
    }
    window.recovery.seen.due = false;
    if (window.platform.recovery == nullptr || window.state->clips.empty() ||
        window.recovery.undecided) {
        return;
    }
    if (auto update = takeRecoveryChanges(window.recovery.seen, *window.state)) {
        window.platform.recovery->write(std::move(*update));
    }
}

bool offerRecoveredClips(MainWindow& window) {
    Platform& platform = window.platform;
    if (platform.recovery == nullptr || !window.state) {
        return false;
    }
    std::optional<RecoveryRecord> record = platform.recovery->read();
    // A record of fewer clips than always exist is not one to restore.
    if (!record || record->clips.size() < PERMANENT_CLIP_COUNT) {
        return false;
    }
    // A close that could not save is told as what it was, not as a crash.
    const std::string question =
        record->unsavedTo.empty()
            ? "Stashpad did not close normally. Restore the clips as they were at " +
                  record->writtenAt + "?"
            : "The clips of the last run were not saved: they would have gone to " +
                  record->unsavedTo + ". Restore the clips as they were at " + record->writtenAt +
                  "?";
    MainState& state = *window.state;
    const MessageBoxAnswer answer = platform.dialogs.messageBox(
        window.handle, question, MessageBoxKind::Warning, MessageBoxButtons::YesNo);
    if (answer == MessageBoxAnswer::Dismissed) {
        // Closed before the user chose: the next start asks again.
        window.recovery.undecided = true;
        return false;
    }
    if (answer != MessageBoxAnswer::Yes) {
        return false;
    }
    state.clips.clear();
    state.clips.reserve(record->clips.size());
    for (RecoveryClip& clip : record->clips) {
        state.clips.push_back({ClipText(std::move(clip.text)), ClipText(std::move(clip.name))});
    }
    state.activeIndex = std::min(record->activeIndex, clipCount(state) - 1);
    if (record->mode <= static_cast<std::uint8_t>(CaptureMode::Rotate)) {
        state.settings.mode = record->mode;
    }
    return true;
}

void noteUnsavedClips(MainWindow& window) {
    if (window.platform.recovery == nullptr || !window.state || window.recovery.undecided) {
        return;
    }
    const RecoveryWritten written = window.platform.recovery->noteUnsaved(window.saves.unsavedTo);
    if (written.ok) {
        window.failureNotices.succeeded(FailureKind::Recovery);
        return;
    }
    // The clips are in no file now but the copy kept beside the runtime
    // files, if that was written: the user hears it before the program ends.
    window.failureNotices.failed(
        window.platform.notifier, FailureKind::Recovery, NoticeUrgency::Critical, window.handle,
        "Could not keep the clips in the recovery record: " + written.reason);
}

void closeRecoveryRecord(MainWindow& window) {
    if (window.platform.recovery != nullptr && !(window.state && window.recovery.undecided)) {
        window.platform.timers.stopTimer(window.handle, TID_RECOVERY);
        window.platform.recovery->clear();
    }
}

}  // namespace stashpad
