// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_program.h"

#include <algorithm>
#include <utility>

namespace stashpad::fakes {
namespace {

// Turns each command into a short list of words, appends it to ran and hands back a canned result.
// Commands leave state as it is: after a select, a snapshot still marks the old active clip until
// the test edits state and calls tellChanged. Snapshots are built afresh from state and labels on
// every call, and takeCommands empties the log between checks.
std::string modeWord(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::Sliding:
            return "sliding";
        case CaptureMode::Fixed:
            return "fixed";
        case CaptureMode::Append:
            return "append";
        case CaptureMode::Rotate:
            break;
    }
    return "rotate";
}

}  // namespace

std::string choiceWord(const ClipChoice& clip) {
    switch (clip.kind) {
        case ClipChoice::Kind::Active:
            return "active";
        case ClipChoice::Kind::Number:
            return std::to_string(clip.number);
        case ClipChoice::Kind::Name:
            return clip.name;
        case ClipChoice::Kind::Next:
            return "next";
        // Previous leaves the switch for the final return, so a value outside the enumeration also
        // reads "prev".
        case ClipChoice::Kind::Previous:
            break;
    }
    return "prev";
}

FakeProgram::FakeProgram() = default;

// Clip numbers start at 1, so number 1 reads labels[0]; numbers past the end of labels get a
// made-up label.
std::string FakeProgram::labelOf(std::uint32_t number) const {
    if (number <= labels.size()) {
        return labels[number - 1];
    }
    return "(" + std::to_string(number) + ") " + (number == 2 ? "Tom & Jerry" : "clip");
}

ProgramSnapshot FakeProgram::snapshot(std::size_t clipsUpTo) const {
    // Counted before the ready check, so a snapshot of a program that is not ready counts too.
    ++snapshotsTaken;
    ProgramSnapshot snapshot{state, {}};
    if (!state.ready) {
        return snapshot;
    }
    // The minimum is taken before narrowing, so the default SIZE_MAX becomes clipCount instead of
    // being cut off by the cast.
    const auto shown =
        static_cast<std::uint32_t>(std::min<std::size_t>(clipsUpTo, state.clipCount));
    for (std::uint32_t number = 1; number <= shown; ++number) {
        snapshot.clips.push_back({number, labelOf(number), number == state.activeNumber});
    }
    // The active clip is listed even beyond the limit: with 5 clips, clip 5 active and a limit of
    // 3, the list holds 1, 2, 3, 5.
    if (state.activeNumber > shown) {
        snapshot.clips.push_back({state.activeNumber, labelOf(state.activeNumber), true});
    }
    return snapshot;
}

ProgramInterface::WatchId FakeProgram::watch(std::function<void()> changed) {
    watchers_.emplace_back(nextWatch_, std::move(changed));
    return nextWatch_++;
}

void FakeProgram::unwatch(WatchId id) {
    std::erase_if(watchers_, [id](const auto& watcher) { return watcher.first == id; });
}

void FakeProgram::tellChanged() {
    // Works on a copy, because a watcher may call watch or unwatch while it runs. One removed
    // during the round is therefore still called in that round.
    const auto watchers = watchers_;
    for (const auto& watcher : watchers) {
        watcher.second();
    }
}

CommandResult<std::optional<std::string>> FakeProgram::clipText(const ClipChoice& clip) {
    log({"get", choiceWord(clip)});
    return {};
}

Done FakeProgram::select(const ClipChoice& clip) {
    log({"select", choiceWord(clip)});
    return {};
}

// The text is not logged, so setting and clearing leave the same words.
Done FakeProgram::setText(const ClipChoice& clip, const std::optional<std::string>&) {
    log({"set", choiceWord(clip)});
    return {};
}

CommandResult<std::uint32_t> FakeProgram::create(std::optional<std::string>,
                                                 const std::optional<std::string>&) {
    log({"new"});
    // clipCount is not raised, so a second create returns the same number unless the test changes
    // state.
    return {CommandError::None, {}, state.clipCount + 1};
}

Done FakeProgram::rename(const ClipChoice& clip, const std::optional<std::string>& name) {
    log(name ? Words{"name", choiceWord(clip), *name} : Words{"name", choiceWord(clip)});
    return {};
}

Done FakeProgram::erase(const ClipChoice& clip) {
    log({"erase", choiceWord(clip)});
    return {};
}

Done FakeProgram::destroy(const ClipChoice& clip) {
    log({"destroy", choiceWord(clip)});
    return {};
}

Done FakeProgram::undo() {
    log({"undo"});
    return {};
}

Done FakeProgram::setMode(CaptureMode mode) {
    log({"mode", modeWord(mode)});
    return {};
}

CommandResult<CaptureMode> FakeProgram::nextMode() {
    log({"mode", "next"});
    // Returns the mode the test set, without stepping to another.
    return {CommandError::None, {}, state.mode};
}

Done FakeProgram::setPaused(bool paused) {
    log({paused ? "pause" : "resume"});
    return {};
}

CommandResult<std::string> FakeProgram::save() {
    log({"save"});
    return {};
}

void FakeProgram::queryHistory(const HistoryQuery&, std::function<void(HistoryAnswer)> done) {
    log({"history"});
    // Answers before queryHistory returns, so the caller must be ready for done by then.
    done({});
}

void FakeProgram::useHistoryText(std::shared_ptr<const std::string> text, bool intoActiveClip) {
    // A null text is logged as an empty second word, so the entry has two words either way.
    log({intoActiveClip ? "history-into-clip" : "history-to-clipboard", text ? *text : ""});
}

std::vector<FakeProgram::Words> FakeProgram::takeCommands() {
    return std::exchange(ran, {});
}

}  // namespace stashpad::fakes
