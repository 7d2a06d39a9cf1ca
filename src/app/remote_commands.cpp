// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remote_commands.h"

#include <utility>

namespace stashpad {
namespace {

// Runs commands that arrive as bytes against the ProgramInterface and packs each outcome as a
// RemoteReply, a status with its bytes. answerRemoteRequest takes a raw request through a
// readiness check, decoding, parsing and running; the first step that fails sets the reply and
// ends the work. Clip texts change line ends at this border: CR LF on the program's side, LF on
// the caller's. The window, history and quit verbs call nothing on the program here: they leave a
// WindowRequest beside an empty Done reply, for the desktop to carry out afterwards.
RemoteReply done(std::string bytes = {}) {
    return {RemoteStatus::Done, std::move(bytes)};
}

// The program's name is put in front here because a CommandResult's message comes without it.
RemoteReply refused(std::string_view why) {
    return {RemoteStatus::Refused, "stashpad: " + std::string(why)};
}

template <typename T>
RemoteReply refused(const CommandResult<T>& result) {
    return refused(result.message);
}

RemoteReply reply(const Done& result) {
    return result.ok() ? done() : refused(result);
}

std::string listClips(ProgramInterface& program, bool nullSeparated) {
    std::string out;
    // The clips are walked by number because a snapshot holds only one-line labels, not whole
    // texts.
    if (nullSeparated) {
        const std::uint32_t count = program.status().clipCount;
        for (std::uint32_t number = 1; number <= count; ++number) {
            const auto text = program.clipText(ClipChoice::numbered(number));
            // An absent text adds nothing before its NUL, so the record at position n still
            // belongs to clip n: texts "a", absent and "b" give a, NUL, NUL, b, NUL.
            if (text.value) {
                out += toLfLineEnds(*text.value);
            }
            out.push_back('\0');
        }
        return out;
    }
    for (const ClipEntry& clip : program.snapshot().clips) {
        // Both markers are two characters wide, which keeps the labels in one column.
        out += clip.active ? "* " : "  ";
        out += clip.label;
        out.push_back('\n');
    }
    return out;
}

std::string statusText(const ProgramStatus& status) {
    std::string out = "mode: ";
    out += captureModeName(status.mode);
    out += status.paused ? "\npaused: yes" : "\npaused: no";
    out += "\nactive: " + std::to_string(status.activeNumber);
    out += "\nclips: " + std::to_string(status.clipCount) + "\n";
    out += "clipboard: " + status.clipboard + "\n";
    return out;
}

std::string modeLine(CaptureMode mode) {
    return std::string(captureModeName(mode)) + "\n";
}

// The text standard input gave, as a pane edit would store it.
std::optional<std::string> programText(const std::optional<std::string>& input) {
    // Absent input stays absent and is not the same as empty input: create() copies the active
    // clip when no text comes, while an empty text makes an empty clip.
    return input ? std::optional<std::string>(toCrLfLineEnds(*input)) : std::nullopt;
}

}  // namespace

RemoteReply historyReply(const HistoryAnswer& answer) {
    // The answer's bytes go out unchanged in both cases; no program name is added to a refusal
    // here.
    return {answer.answered ? RemoteStatus::Done : RemoteStatus::Refused, answer.bytes};
}

RemoteReply runRemoteCommand(ProgramInterface& program, const RemoteCommand& command,
                             const std::optional<std::string>& input,
                             WindowRequest& windowRequest) {
    // Cleared first, so that a refused command or one without a desktop part leaves no request
    // behind.
    windowRequest = WindowRequest::None;
    switch (command.verb) {
        case Verb::List:
            return done(listClips(program, command.nullSeparated));
        case Verb::Get: {
            const auto text = program.clipText(command.clip);
            if (!text.ok()) {
                return refused(text);
            }
            // An absent text and an empty one both give an empty Done reply.
            return done(text.value ? toLfLineEnds(*text.value) : std::string());
        }
        case Verb::Set:
            return reply(program.setText(command.clip, programText(input)));
        case Verb::Select:
            return reply(program.select(command.clip));
        case Verb::New: {
            const auto created = program.create(programText(input), command.name);
            return created.ok() ? done(std::to_string(created.value) + "\n") : refused(created);
        }
        case Verb::Name:
            return reply(program.rename(command.clip, command.name));
        case Verb::Erase:
            return reply(program.erase(command.clip));
        case Verb::Destroy:
            return reply(program.destroy(command.clip));
        case Verb::Undo:
            return reply(program.undo());
        case Verb::Mode:
            // Three forms, tested in this order: a step to the next mode, which prints the mode it
            // reached; no mode given, which only prints the present one; and a named mode, which
            // is set without output.
            if (command.nextMode) {
                const auto next = program.nextMode();
                return next.ok() ? done(modeLine(next.value)) : refused(next);
            }
            if (!command.mode) {
                return done(modeLine(program.status().mode));
            }
            return reply(program.setMode(*command.mode));
        case Verb::Pause:
        case Verb::Resume:
            // A toggle reads the present state and asks for its opposite, so a paused program gets
            // setPaused(false). Otherwise the verb alone decides: Pause gives true, Resume false.
            return reply(program.setPaused(command.togglePause ? !program.status().paused
                                                               : command.verb == Verb::Pause));
        case Verb::Status:
            return done(statusText(program.status()));
        case Verb::Save: {
            const auto saved = program.save();
            if (!saved.ok()) {
                return refused(saved);
            }
            // Only a save to a file of this instance's own has something to print.
            return done(saved.value.empty() ? std::string() : saved.value + "\n");
        }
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
    // Each case above returns, so only a verb without a case gets here.
    return refused("that verb is not known here");
}

void answerRemoteRequest(ProgramInterface& program, RemoteExchange& exchange) {
    // Set before the checks, since a refusal is an answer too.
    exchange.answered = true;
    exchange.window = WindowRequest::None;
    if (!program.status().ready) {
        exchange.reply = refused("Stashpad is still starting up; try again");
        return;
    }
    // The payload is moved out, so exchange.request must not be read after this.
    std::optional<RemoteRequest> request = decodeRequest(std::move(exchange.request));
    if (!request) {
        exchange.reply = refused("the request could not be read");
        return;
    }
    const ParsedCommand parsed = parseRemoteCommand(request->words);
    if (!parsed.command) {
        // Words that decode but do not form a command get the Usage status, which keeps bad usage
        // apart from a command the program refused.
        exchange.reply = {RemoteStatus::Usage, "stashpad: " + parsed.error};
        return;
    }
    exchange.reply = runRemoteCommand(program, *parsed.command, request->input, exchange.window);
    // Copied whatever the verb was; it has a meaning only when exchange.window is History.
    exchange.history = parsed.command->history;
}

}  // namespace stashpad
