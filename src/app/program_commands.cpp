// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_commands.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/commands.h"
#include "app/main_window.h"
#include "clipboard/clipboard_link.h"
#include "clips/clips.h"
#include "clips/labels.h"
#include "clips/services.h"
#include "common/ids.h"
#include "dialogs/clip_list.h"
#include "dialogs/name_dialog.h"
#include "pane/pane.h"
#include "persist/clip_file.h"
#include "persist/recovery.h"

namespace stashpad {
namespace {

// Carries out the commands that reach the program from outside its own window, on the same state
// the window uses. A clip command checks ready(), turns the caller's choice into a zero-based
// index with findClip, tests its arguments and only then changes anything, so a refusal leaves the
// clips as they were. After a change, changed() schedules the recovery write and tells the
// watchers; changes that arrive as window messages reach them through afterMessage. Commands about
// windows are handed to the desktop and do nothing when there is none.
template <typename T = std::monostate>
CommandResult<T> refused(CommandError error, std::string why) {
    return {error, std::move(why), T{}};
}

// Widened to 64 bits before the addition, so even the largest index cannot wrap to 0. Index 5
// reads "6".
std::string clipNumber(std::uint32_t index) {
    return std::to_string(static_cast<std::uint64_t>(index) + 1);
}

// True for a word of digits, which the commands read as a clip's number: a
// clip of that name could never be reached by it.
bool isNumberWord(std::string_view word) {
    // An empty word is not a number, so it needs its own test: find_first_not_of finds nothing in
    // it either. "2024" is a number word, "2nd" is not.
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// An empty result means the name may be used, and that includes no name at all. Only names made
// wholly of digits are refused.
std::optional<Done> badName(const std::optional<std::string>& name) {
    if (name && isNumberWord(*name)) {
        return refused(CommandError::NameOfDigits,
                       "a clip cannot be named " + *name + ": a word of digits is a clip's number");
    }
    return std::nullopt;
}

// The clip a number or a name picks: a name the user gave wins over the
// first words that name a clip of none, and the first clip so named wins.
CommandResult<std::uint32_t> findClip(const MainState& state, const ClipChoice& choice) {
    // Gives a zero-based index, while the numbers users see start at 1. The active index is
    // returned unchecked, so callers must have passed ready() first.
    switch (choice.kind) {
        case ClipChoice::Kind::Active:
            return {CommandError::None, {}, state.activeIndex};
        case ClipChoice::Kind::Number:
            // Testing for at least 1 also protects the subtraction below: number 0 would wrap to a
            // huge index. With 7 clips, number 7 gives index 6 and number 8 is refused.
            if (choice.number >= 1 && choice.number <= clipCount(state)) {
                return {CommandError::None, {}, choice.number - 1};
            }
            return refused<std::uint32_t>(CommandError::NoSuchClip,
                                          "there is no clip " + std::to_string(choice.number) +
                                              "; there are " + std::to_string(clipCount(state)));
        case ClipChoice::Kind::Name:
            for (std::uint32_t i = 0; i < clipCount(state); ++i) {
                if (state.clips[i].name == choice.name) {
                    return {CommandError::None, {}, i};
                }
            }
            for (std::uint32_t i = 0; i < clipCount(state); ++i) {
                if (clipDisplayName(state.clips[i]) == choice.name) {
                    return {CommandError::None, {}, i};
                }
            }
            return refused<std::uint32_t>(CommandError::NoSuchClip,
                                          "no clip is named '" + choice.name + "'");
        // Steps relative to the active clip are handled by select() before it calls this function;
        // for the other commands they name no single clip and are refused.
        case ClipChoice::Kind::Next:
        case ClipChoice::Kind::Previous:
            break;
    }
    return refused<std::uint32_t>(CommandError::NotOneClip, "that is not one clip");
}

// A line fit for a menu or a terminal: control bytes (a name may hold line
// breaks) show as spaces.
std::string oneLine(std::string line) {
    // The bytes are compared as unsigned. With a signed char, the bytes of UTF-8 letters outside
    // ASCII are negative and would count as below 0x20, turning the letters into spaces. The
    // length stays the same: "a\nb" becomes "a b".
    for (char& c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return line;
}

// Only a missing text is refused, not an empty one. As with badName, an empty result means the
// text may be used.
std::optional<Done> badText(const std::optional<std::string>& text) {
    if (!text) {
        return refused(CommandError::NoText,
                       "the text comes from standard input, and none was sent");
    }
    if (text->find('\0') != std::string::npos) {
        return refused(CommandError::NulInText,
                       "the text holds a NUL byte, which no clip can hold");
    }
    return std::nullopt;
}

// Shared by the commands. Those that return a value cannot return it as it is and copy its error
// and message into their own result type.
const Done NOT_READY{CommandError::NotReady, "Stashpad is still starting up; try again", {}};

// Keeps the text of each failure the program tells while it is installed,
// and still tells it as the program's own notifier would.
class FailureRecorder : public Notifier {
public:
    // Reads the current notifier before putting itself in its place; the initialisers run before
    // the body, so told_ holds the earlier one. The platform must outlive the recorder.
    explicit FailureRecorder(Platform& platform) : platform_(platform), told_(platform.notifier) {
        platform_.notifier = this;
    }
    // Puts the earlier notifier back on each way out of the scope. Recorders that overlap must
    // therefore end in the reverse order of their making.
    ~FailureRecorder() override { platform_.notifier = told_; }
    // A copy would put the old notifier back when it is destroyed, while the first recorder is
    // still meant to listen.
    FailureRecorder(const FailureRecorder&) = delete;
    FailureRecorder& operator=(const FailureRecorder&) = delete;

    NoticeId showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                         NoticeId replaces) override {
        // Copied into a string, since the view need not outlive the call. A later failure replaces
        // an earlier one.
        last = text;
        // The earlier notifier may be null; the text is still kept, and the caller gets NO_NOTICE.
        return told_ != nullptr ? told_->showFailure(owner, urgency, text, replaces) : NO_NOTICE;
    }

    std::string last;

private:
    Platform& platform_;
    Notifier* told_;
};

}  // namespace

// The state is tested first because the other two tests read through it. Once this holds there is
// at least one clip, which the active clip and the modulo in dispatchCommand rely on.
bool ProgramCommands::ready() const {
    return window_.state && window_.state->initDone && !window_.state->clips.empty();
}

void ProgramCommands::tellWatchers() {
    // A watcher may stop watching as it hears.
    const auto watchers = watchers_;
    // Walks a copy, so a callback may add or remove watchers without upsetting the loop. The
    // lookup in the live map skips one that an earlier callback has just removed, and one added
    // during the round is first told in the next.
    for (const auto& [id, hear] : watchers) {
        if (watchers_.contains(id)) {
            hear();
        }
    }
}

// These commands do not pass through mainWindowProc, which schedules the recovery write for window
// messages, so it is asked for here as if a menu command had run.
void ProgramCommands::changed() {
    scheduleRecoveryWrite(window_, MSG_COMMAND, 0);
    tellWatchers();
}

// Called once mainWindowProc has handled the message, so watchers that ask for the status see its
// effect. Only messages that can change the clips or the mode count; timer and focus messages wake
// nobody.
void ProgramCommands::afterMessage(std::uint32_t msg) {
    switch (msg) {
        case MSG_INIT:
        case MSG_COMMAND:
        case MSG_CLIPBOARD_CHANGE:
        case UM_CLIPBOARD_CHANGED:
        case MSG_CLIPBOARD_PASTE:
            tellWatchers();
            break;
        default:
            break;
    }
}

// Before the program is ready this is a default status, whose ready flag snapshot() tests before
// it reads any clip.
ProgramStatus ProgramCommands::status() const {
    if (!ready()) {
        return {};
    }
    const MainState& state = *window_.state;
    return {true,
            static_cast<CaptureMode>(state.settings.mode),
            window_.capturePaused,
            state.activeIndex + 1,
            clipCount(state),
            window_.platform.clipboard.name()};
}

ProgramSnapshot ProgramCommands::snapshot(std::size_t clipsUpTo) const {
    ProgramSnapshot snapshot{status(), {}};
    if (!snapshot.status.ready) {
        return snapshot;
    }
    const MainState& state = *window_.state;
    const auto entry = [&state](std::uint32_t i) {
        return ClipEntry{i + 1, oneLine(clipListLine(state.clips[i], i)), i == state.activeIndex};
    };
    // The limit is applied in the wider type before narrowing, so a huge clipsUpTo means all clips
    // and is not cut to a small number. A limit of 10 with 7 clips shows 7.
    const auto shown = static_cast<std::uint32_t>(
        std::min<std::size_t>(clipsUpTo, static_cast<std::size_t>(clipCount(state))));
    for (std::uint32_t i = 0; i < shown; ++i) {
        snapshot.clips.push_back(entry(i));
    }
    // The active clip is listed even when it lies beyond the limit. With a limit of 5 and active
    // index 7 the list holds clips 1 to 5 and then 8, so read a clip's number from its entry, not
    // from its position.
    if (state.activeIndex >= shown) {
        snapshot.clips.push_back(entry(state.activeIndex));
    }
    return snapshot;
}

// Registering does not call the watcher; it first hears at the next change. The id is what
// unwatch() needs later.
ProgramInterface::WatchId ProgramCommands::watch(std::function<void()> changed) {
    const WatchId id = nextWatch_++;
    watchers_.emplace(id, std::move(changed));
    return id;
}

void ProgramCommands::unwatch(WatchId id) {
    watchers_.erase(id);
}

// A clip without text is a success with no value, so callers must look at the error, not at the
// value, to tell it from a failure. The text is returned as a copy.
CommandResult<std::optional<std::string>> ProgramCommands::clipText(const ClipChoice& clip) {
    if (!ready()) {
        return {NOT_READY.error, NOT_READY.message, std::nullopt};
    }
    const auto index = findClip(*window_.state, clip);
    if (!index.ok()) {
        return {index.error, index.message, std::nullopt};
    }
    const ClipText& text = window_.state->clips[index.value].text;
    return {CommandError::None, {}, text ? std::optional<std::string>(*text) : std::nullopt};
}

Done ProgramCommands::select(const ClipChoice& clip) {
    if (!ready()) {
        return NOT_READY;
    }
    // Steps have no index for findClip to return, so they run the menu's own commands, which wrap
    // around at the ends of the list.
    if (clip.kind == ClipChoice::Kind::Next || clip.kind == ClipChoice::Kind::Previous) {
        dispatchCommand(window_, clip.kind == ClipChoice::Kind::Next ? IDM_NEXT : IDM_PREV,
                        CMDSRC_MENU);
        changed();
        return {};
    }
    const auto index = findClip(*window_.state, clip);
    if (!index.ok()) {
        return {index.error, index.message, {}};
    }
    switchActiveClip(window_, index.value);
    changed();
    return {};
}

Done ProgramCommands::setText(const ClipChoice& clip, const std::optional<std::string>& text) {
    if (!ready()) {
        return NOT_READY;
    }
    MainState& state = *window_.state;
    const auto index = findClip(state, clip);
    if (!index.ok()) {
        return {index.error, index.message, {}};
    }
    // Tested before the first change, so a refused text leaves the clip as it was.
    if (auto bad = badText(text)) {
        return *bad;
    }
    state.clips[index.value].text = *text;
    publishActiveClip(window_, state);
    if (index.value == state.activeIndex) {
        showActiveClip(window_);
    }
    changed();
    return {};
}

// Appends a clip and makes it active. Without a text the new clip starts as a copy of the active
// one, its name included unless another is given.
CommandResult<std::uint32_t> ProgramCommands::create(std::optional<std::string> text,
                                                     const std::optional<std::string>& name) {
    if (!ready()) {
        return {NOT_READY.error, NOT_READY.message, 0};
    }
    const bool given = text.has_value();
    std::optional<Done> bad = badName(name);
    // The text is tested only when one was given: badText refuses a missing text, which here is a
    // valid request for a copy.
    if (!bad && given) {
        bad = badText(text);
    }
    if (bad) {
        return {bad->error, bad->message, 0};
    }
    MainState& state = *window_.state;
    // Copied before appending: the append may move the active clip.
    Clip clip = given ? Clip{std::move(*text), std::nullopt} : activeClip(state);
    if (name) {
        clip.name = clipNameOf(*name);
    }
    appendEmptyClip(state) = std::move(clip);
    // The new clip is the last one. If there were 7 clips, its index is 7 and the caller is told
    // number 8.
    state.activeIndex = clipCount(state) - 1;
    if (given) {
        publishActiveClip(window_, state);  // the clipboard follows the active clip
    }
    showActiveClip(window_);
    changed();
    return {CommandError::None, {}, state.activeIndex + 1};
}

Done ProgramCommands::rename(const ClipChoice& clip, const std::optional<std::string>& name) {
    if (!ready()) {
        return NOT_READY;
    }
    // Tested before the clip is looked up, so a name of digits is reported even when the clip does
    // not exist either. Leaving the name out is valid and clears it.
    if (auto bad = badName(name)) {
        return *bad;
    }
    MainState& state = *window_.state;
    const auto index = findClip(state, clip);
    if (!index.ok()) {
        return {index.error, index.message, {}};
    }
    Clip& named = state.clips[index.value];
    if (name) {
        named.name = clipNameOf(*name);
    } else {
        named.name.reset();  // the dialog's "Default"
    }
    // The titles show the active clip, so renaming another one leaves them alone.
    if (index.value == state.activeIndex) {
        updateClipTitles(window_, named, index.value);
    }
    changed();
    return {};
}

Done ProgramCommands::erase(const ClipChoice& clip) {
    if (!ready()) {
        return NOT_READY;
    }
    MainState& state = *window_.state;
    const auto index = findClip(state, clip);
    if (!index.ok()) {
        return {index.error, index.message, {}};
    }
    // The clip service takes no clip argument and works on the active clip, so another clip is
    // emptied here by hand. Its text must be kept for undo before the reset; the clip and its name
    // stay.
    if (index.value == state.activeIndex) {
        runClipService(window_, IDM_ERASE);
    } else {
        Clip& erased = state.clips[index.value];
        keepUndoText(state, erased);
        erased.text.reset();
    }
    changed();
    return {};
}

Done ProgramCommands::destroy(const ClipChoice& clip) {
    if (!ready()) {
        return NOT_READY;
    }
    MainState& state = *window_.state;
    const auto found = findClip(state, clip);
    if (!found.ok()) {
        return {found.error, found.message, {}};
    }
    const std::uint32_t index = found.value;
    // The permanent clips come first in the list: index 4 is clip 5 and is refused, index 5 is
    // clip 6 and may go. The message spells out "five", so it has to change together with the
    // constant.
    if (index < PERMANENT_CLIP_COUNT) {
        return refused(CommandError::PermanentClip,
                       "clip " + clipNumber(index) +
                           " is one of the five permanent clips, which are never destroyed");
    }
    if (index == state.activeIndex) {
        runClipService(window_, IDM_DESTROY);
    } else {
        // Another clip goes; the active one stays active, perhaps under a
        // new number.
        keepUndoText(state, state.clips[index]);
        state.clips.erase(state.clips.begin() + index);
        // The erase moves the later clips down by one, so the index must follow to stay on the
        // same clip: with active index 7, destroying index 5 makes it 6. When the destroyed clip
        // lies after the active one, nothing shifts.
        if (index < state.activeIndex) {
            --state.activeIndex;
        }
        updateClipTitles(window_, activeClip(state), state.activeIndex);
    }
    changed();
    return {};
}

Done ProgramCommands::undo() {
    if (!ready()) {
        return NOT_READY;
    }
    // Tested here so that the caller gets a reason.
    if (!window_.state->undoText) {
        return refused(CommandError::NothingToUndo, "there is nothing to undo");
    }
    runClipService(window_, IDM_UNDO);
    changed();
    return {};
}

// Reaches the menu command by adding the mode's value to IDM_SLIDING, so the four ids must follow
// the order of CaptureMode: value 2 runs IDM_SLIDING + 2.
Done ProgramCommands::setMode(CaptureMode mode) {
    if (!ready()) {
        return NOT_READY;
    }
    // As from the menu: no beep.
    dispatchCommand(window_, IDM_SLIDING + static_cast<std::uint32_t>(mode), CMDSRC_MENU);
    changed();
    return {};
}

CommandResult<CaptureMode> ProgramCommands::nextMode() {
    if (!ready()) {
        return {NOT_READY.error, NOT_READY.message, CaptureMode::Sliding};
    }
    // Steps through the values 0 to 3 and back: 3 gives (3 + 1) % 4 = 0. setMode schedules the
    // recovery write and tells the watchers, so neither is repeated here.
    const auto next = static_cast<CaptureMode>((window_.state->settings.mode + 1u) % 4u);
    setMode(next);
    return {CommandError::None, {}, next};
}

Done ProgramCommands::setPaused(bool paused) {
    if (!ready()) {
        return NOT_READY;
    }
    // The flag lives in the window record and not in the settings; status() reports it from there.
    window_.capturePaused = paused;
    changed();
    return {};
}

CommandResult<std::string> ProgramCommands::save() {
    if (!ready()) {
        return {NOT_READY.error, NOT_READY.message, {}};
    }
    // Must be in place before saveClips runs, because the reason for a failure arrives through the
    // notifier and not in the return value. It goes out of use on both returns below.
    FailureRecorder recorder(window_.platform);
    if (saveClips(window_, *window_.state)) {
        window_.platform.sounds.noteBeep();
        changed();
        // A save that went to a file of this instance's own says where.
        return {CommandError::None, {}, std::move(recorder.last)};
    }
    window_.platform.sounds.errorBeep();
    // Passes on the last failure told during the save, or a general sentence when none was.
    return {CommandError::SaveFailed,
            recorder.last.empty() ? "the clips could not be saved" : std::move(recorder.last),
            {}};
}

void ProgramCommands::show() {
    if (ProgramDesktop* desktop = window_.platform.desktop) {
        desktop->showWindow();
    }
}

void ProgramCommands::hide() {
    if (ProgramDesktop* desktop = window_.platform.desktop) {
        desktop->hideWindow();
    }
}

void ProgramCommands::toggle() {
    if (ProgramDesktop* desktop = window_.platform.desktop) {
        desktop->toggleWindow();
    }
}

void ProgramCommands::pick() {
    ProgramDesktop* desktop = window_.platform.desktop;
    if (desktop == nullptr || !ready()) {
        return;
    }
    // The desktop decides when this runs, and the callback holds this object by pointer, so the
    // object must still exist then. The watchers are told after the list has opened, and the
    // desktop gets the list's handle back.
    desktop->pickAtPointer([this] {
        const WindowHandle list = openClipListWindow(window_);
        changed();
        return list;
    });
}

void ProgramCommands::quit() {
    if (ProgramDesktop* desktop = window_.platform.desktop) {
        desktop->closeProgram();
    }
}

void ProgramCommands::openSettings() {
    if (ProgramDesktop* desktop = window_.platform.desktop) {
        desktop->openSettings();
    }
}

void ProgramCommands::openHistoryWindow() {
    if (ProgramDesktop* desktop = window_.platform.desktop) {
        desktop->openHistoryWindow();
    }
}

void ProgramCommands::queryHistory(const HistoryQuery& query,
                                   std::function<void(HistoryAnswer)> done) {
    ProgramDesktop* desktop = window_.platform.desktop;
    if (desktop == nullptr) {
        // Without a desktop the answer comes at once, from inside this call, so a caller must be
        // ready for done to run before queryHistory returns.
        done({false, "stashpad: the history is not available"});
        return;
    }
    desktop->answerHistory(query, std::move(done));
}

void ProgramCommands::useHistoryText(std::shared_ptr<const std::string> text, bool intoActiveClip) {
    // No ready() test is needed here: onHistoryPick does nothing when the text is null or there
    // are no clips.
    onHistoryPick(window_, HistoryPick{std::move(text), intoActiveClip});
    changed();
}

}  // namespace stashpad
