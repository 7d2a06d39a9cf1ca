#include "app/remote_commands.h"

#include <utility>

#include "app/commands.h"
#include "clipboard/clipboard_link.h"
#include "clips/clips.h"
#include "clips/labels.h"
#include "clips/services.h"
#include "common/ids.h"
#include "dialogs/name_dialog.h"
#include "pane/pane.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

RemoteReply done(std::string bytes = {}) {
    return {RemoteStatus::Done, std::move(bytes)};
}

RemoteReply refused(std::string_view why) {
    return {RemoteStatus::Refused, "stashpad: " + std::string(why)};
}

std::string clipNumber(std::uint32_t index) {
    return std::to_string(static_cast<std::uint64_t>(index) + 1);
}

// True for a word of digits, which the verbs read as a clip's number: a clip
// of that name could never be reached by it.
bool isNumberWord(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// The clip a number or a name picks: a name the user gave wins over the
// first words that name a clip of none, and the first clip so named wins.
std::optional<std::uint32_t> findClip(const MainState& state, const ClipChoice& choice,
                                      std::string& error) {
    switch (choice.kind) {
        case ClipChoice::Kind::Active:
            return state.activeIndex;
        case ClipChoice::Kind::Number:
            if (choice.number <= clipCount(state)) {
                return choice.number - 1;
            }
            error = "there is no clip " + std::to_string(choice.number) + "; there are " +
                    std::to_string(clipCount(state));
            return std::nullopt;
        case ClipChoice::Kind::Name:
            for (std::uint32_t i = 0; i < clipCount(state); ++i) {
                if (state.clips[i].name == choice.name) {
                    return i;
                }
            }
            for (std::uint32_t i = 0; i < clipCount(state); ++i) {
                if (clipDisplayName(state.clips[i]) == choice.name) {
                    return i;
                }
            }
            error = "no clip is named '" + choice.name + "'";
            return std::nullopt;
        case ClipChoice::Kind::Next:
        case ClipChoice::Kind::Previous:
            break;
    }
    error = "that is not one clip";
    return std::nullopt;
}

// A list line fit for a terminal: control bytes (a name may hold line
// breaks) show as spaces.
std::string terminalLine(std::string line) {
    for (char& c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return line;
}

std::string listClips(const MainState& state, bool nullSeparated) {
    std::string out;
    for (std::uint32_t i = 0; i < clipCount(state); ++i) {
        const Clip& clip = state.clips[i];
        if (nullSeparated) {
            if (clip.text) {
                out += toLfLineEnds(*clip.text);
            }
            out.push_back('\0');
        } else {
            out += i == state.activeIndex ? "* " : "  ";
            out += terminalLine(clipListLine(clip, i));
            out.push_back('\n');
        }
    }
    return out;
}

std::string statusText(const MainState& state, bool paused) {
    std::string out = "mode: ";
    out += captureModeName(static_cast<CaptureMode>(state.settings.mode));
    out += paused ? "\npaused: yes" : "\npaused: no";
    out += "\nactive: " + clipNumber(state.activeIndex);
    out += "\nclips: " + std::to_string(clipCount(state)) + "\n";
    return out;
}

// Keeps the text of each failure the program tells while it is installed,
// and still tells it as the program's own notifier would.
class FailureRecorder : public Notifier {
public:
    explicit FailureRecorder(Platform& platform) : platform_(platform), told_(platform.notifier) {
        platform_.notifier = this;
    }
    ~FailureRecorder() override { platform_.notifier = told_; }
    FailureRecorder(const FailureRecorder&) = delete;
    FailureRecorder& operator=(const FailureRecorder&) = delete;

    NoticeId showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                         NoticeId replaces) override {
        last = text;
        return told_ != nullptr ? told_->showFailure(owner, urgency, text, replaces) : NO_NOTICE;
    }

    std::string last;

private:
    Platform& platform_;
    Notifier* told_;
};

// "Save Clipboards > Now", with the reason of a failure for the reply.
RemoteReply save(MainWindow& window) {
    FailureRecorder recorder(window.platform);
    if (saveClips(window, *window.state)) {
        window.platform.sounds.noteBeep();
        // A save that went to a file of this instance's own says where.
        return done(recorder.last.empty() ? std::string() : recorder.last + "\n");
    }
    window.platform.sounds.errorBeep();
    return refused(recorder.last.empty() ? "the clips could not be saved" : recorder.last);
}

// The text standard input gave, as a pane edit would store it.
std::optional<std::string> inputText(const std::optional<std::string>& input, std::string& error) {
    if (!input) {
        error = "the text comes from standard input, and none was sent";
        return std::nullopt;
    }
    if (input->find('\0') != std::string::npos) {
        error = "the text holds a NUL byte, which no clip can hold";
        return std::nullopt;
    }
    return toCrLfLineEnds(*input);
}

RemoteReply setText(MainWindow& window, std::uint32_t index, std::string text) {
    MainState& state = *window.state;
    state.clips[index].text = std::move(text);
    publishActiveClip(window, state);
    if (index == state.activeIndex) {
        showActiveClip(window);
    }
    return done();
}

RemoteReply select(MainWindow& window, const ClipChoice& clip) {
    std::string error;
    if (clip.kind == ClipChoice::Kind::Next || clip.kind == ClipChoice::Kind::Previous) {
        dispatchCommand(window, clip.kind == ClipChoice::Kind::Next ? IDM_NEXT : IDM_PREV,
                        CMDSRC_MENU);
        return done();
    }
    const auto index = findClip(*window.state, clip, error);
    if (!index) {
        return refused(error);
    }
    switchActiveClip(window, *index);
    return done();
}

// Create without its name dialog: the new clip holds standard input's text,
// or a copy of the active clip when none came, and the name asked for.
RemoteReply create(MainWindow& window, const RemoteCommand& command,
                   const std::optional<std::string>& input) {
    MainState& state = *window.state;
    std::string error;
    std::optional<std::string> text;
    if (input) {
        text = inputText(input, error);
        if (!text) {
            return refused(error);
        }
    }
    // Copied before appending: the append may move the active clip.
    Clip clip = text ? Clip{std::move(*text), std::nullopt} : activeClip(state);
    if (command.name) {
        clip.name = clipNameOf(*command.name);
    }
    appendEmptyClip(state) = std::move(clip);
    state.activeIndex = clipCount(state) - 1;
    if (input) {
        publishActiveClip(window, state);  // the clipboard follows the active clip
    }
    showActiveClip(window);
    return done(clipNumber(state.activeIndex) + "\n");
}

RemoteReply name(MainWindow& window, std::uint32_t index, const std::optional<std::string>& to) {
    MainState& state = *window.state;
    Clip& clip = state.clips[index];
    if (to) {
        clip.name = clipNameOf(*to);
    } else {
        clip.name.reset();  // the dialog's "Default"
    }
    if (index == state.activeIndex) {
        updateClipTitles(window, clip, index);
    }
    return done();
}

RemoteReply erase(MainWindow& window, std::uint32_t index) {
    MainState& state = *window.state;
    if (index == state.activeIndex) {
        runClipService(window, IDM_ERASE);
        return done();
    }
    Clip& clip = state.clips[index];
    keepUndoText(state, clip);
    clip.text.reset();
    return done();
}

RemoteReply destroy(MainWindow& window, std::uint32_t index) {
    MainState& state = *window.state;
    if (index < PERMANENT_CLIP_COUNT) {
        return refused("clip " + clipNumber(index) +
                       " is one of the five permanent clips, which are never destroyed");
    }
    if (index == state.activeIndex) {
        runClipService(window, IDM_DESTROY);
        return done();
    }
    // Another clip goes; the active one stays active, perhaps under a new
    // number.
    keepUndoText(state, state.clips[index]);
    state.clips.erase(state.clips.begin() + index);
    if (index < state.activeIndex) {
        --state.activeIndex;
    }
    updateClipTitles(window, activeClip(state), state.activeIndex);
    return done();
}

}  // namespace

RemoteReply runRemoteCommand(MainWindow& window, const RemoteCommand& command,
                             const std::optional<std::string>& input,
                             WindowRequest& windowRequest) {
    MainState& state = *window.state;
    windowRequest = WindowRequest::None;
    std::string error;
    // The clip the verb acts on, for the verbs that name one.
    const auto target = [&]() { return findClip(state, command.clip, error); };
    if (command.name && isNumberWord(*command.name)) {
        return refused("a clip cannot be named " + *command.name +
                       ": a word of digits is a clip's number");
    }
    switch (command.verb) {
        case Verb::List:
            return done(listClips(state, command.nullSeparated));
        case Verb::Get: {
            const auto index = target();
            if (!index) {
                return refused(error);
            }
            const auto& text = state.clips[*index].text;
            return done(text ? toLfLineEnds(*text) : std::string());
        }
        case Verb::Set: {
            const auto index = target();
            auto text = index ? inputText(input, error) : std::nullopt;
            if (!text) {
                return refused(error);
            }
            return setText(window, *index, std::move(*text));
        }
        case Verb::Select:
            return select(window, command.clip);
        case Verb::New:
            return create(window, command, input);
        case Verb::Name: {
            const auto index = target();
            return index ? name(window, *index, command.name) : refused(error);
        }
        case Verb::Erase: {
            const auto index = target();
            return index ? erase(window, *index) : refused(error);
        }
        case Verb::Destroy: {
            const auto index = target();
            return index ? destroy(window, *index) : refused(error);
        }
        case Verb::Undo:
            if (!state.undoText) {
                return refused("there is nothing to undo");
            }
            runClipService(window, IDM_UNDO);
            return done();
        case Verb::Mode:
            if (command.nextMode) {
                const auto next = (state.settings.mode + 1u) % 4u;
                dispatchCommand(window, IDM_SLIDING + next, CMDSRC_MENU);
                return done(std::string(captureModeName(static_cast<CaptureMode>(next))) + "\n");
            }
            if (!command.mode) {
                return done(
                    std::string(captureModeName(static_cast<CaptureMode>(state.settings.mode))) +
                    "\n");
            }
            // As from the menu: no beep.
            dispatchCommand(window, IDM_SLIDING + static_cast<std::uint32_t>(*command.mode),
                            CMDSRC_MENU);
            return done();
        case Verb::Pause:
        case Verb::Resume:
            window.capturePaused =
                command.togglePause ? !window.capturePaused : command.verb == Verb::Pause;
            return done();
        case Verb::Status:
            return done(statusText(state, window.capturePaused));
        case Verb::Save:
            return save(window);
        case Verb::Show:
            windowRequest = WindowRequest::Show;
            return done();
        case Verb::Hide:
            windowRequest = WindowRequest::Hide;
            return done();
        case Verb::Toggle:
            windowRequest = WindowRequest::Toggle;
            return done();
        case Verb::Pick:
            windowRequest = WindowRequest::Pick;
            return done();
        case Verb::History:
            // The history is the desktop's: it answers.
            windowRequest = WindowRequest::History;
            return done();
        case Verb::Quit:
            windowRequest = WindowRequest::Quit;
            return done();
    }
    return refused("that verb is not known here");
}

MsgResult onRemoteCommand(MainWindow& window, RemoteExchange& exchange) {
    exchange.answered = true;
    exchange.window = WindowRequest::None;
    if (!window.state || !window.state->initDone || window.state->clips.empty()) {
        exchange.reply = refused("Stashpad is still starting up; try again");
        return 0;
    }
    std::optional<RemoteRequest> request = decodeRequest(std::move(exchange.request));
    if (!request) {
        exchange.reply = refused("the request could not be read");
        return 0;
    }
    const ParsedCommand parsed = parseRemoteCommand(request->words);
    if (!parsed.command) {
        exchange.reply = {RemoteStatus::Usage, "stashpad: " + parsed.error};
        return 0;
    }
    exchange.reply = runRemoteCommand(window, *parsed.command, request->input, exchange.window);
    exchange.history = parsed.command->history;
    return 0;
}

}  // namespace stashpad
