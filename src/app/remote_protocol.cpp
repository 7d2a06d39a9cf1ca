// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remote_protocol.h"

#include <array>
#include <charconv>
#include <utility>

namespace stashpad {
namespace {

// Packs a command line and its optional standard input into bytes, unpacks them again, and turns
// the words into a RemoteCommand. Numbers travel at a fixed width with the lowest byte first, so
// both ends agree whatever their own byte order. decodeRequest checks each length against the
// bytes that remain and gives up on the whole request at the first misfit. parseRemoteCommand then
// looks up the first word in VERBS and leaves the others to parseArguments, which checks their
// form only; whether a clip exists is for the program to say. No state is kept between calls.
constexpr std::size_t WORD_LENGTH_SIZE = 4;

// Writes the low byte first: 258 in four bytes is 02 01 00 00. The value must fit in `bytes`
// bytes, as higher bits are not written.
void appendNumber(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The inverse of appendNumber. `in` must hold at least `bytes` bytes, since nothing is checked
// here.
std::uint64_t readNumber(std::string_view in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        // The cast to unsigned char matters: where char is signed, a byte from 0x80 up would
        // otherwise widen to a negative number and set all the higher bits.
        value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
    }
    return value;
}

struct VerbShape {
    std::string_view word;
    Verb verb;
};
// Searched from front to back by the whole word, so the order is free. A new verb needs an entry
// here, a case in parseArguments and one in runRemoteCommand.
constexpr std::array<VerbShape, 20> VERBS{{
    {"list", Verb::List},       {"get", Verb::Get},         {"set", Verb::Set},
    {"select", Verb::Select},   {"new", Verb::New},         {"name", Verb::Name},
    {"erase", Verb::Erase},     {"destroy", Verb::Destroy}, {"undo", Verb::Undo},
    {"mode", Verb::Mode},       {"pause", Verb::Pause},     {"resume", Verb::Resume},
    {"status", Verb::Status},   {"save", Verb::Save},       {"show", Verb::Show},
    {"hide", Verb::Hide},       {"toggle", Verb::Toggle},   {"pick", Verb::Pick},
    {"history", Verb::History}, {"quit", Verb::Quit},
}};

// The index is the CaptureMode's value: parseArguments casts an index to a mode and
// captureModeName goes the other way, so the order must match the enum.
constexpr std::array<std::string_view, 4> MODE_NAMES{"sliding", "fixed", "append", "rotate"};

// A word quoted in a message of one line: control bytes show as '?'.
std::string quoted(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        // Compared as unsigned, bytes from 0x80 up pass through and UTF-8 letters stay whole; as
        // signed chars they would count as below 0x20 and turn into '?'.
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    out.push_back('\'');
    return out;
}

// A clip number ("3") or a clip's name; the error when the word is neither.
std::optional<ClipChoice> parseClip(std::string_view word, std::string& error) {
    if (word.empty()) {
        error = "a clip's name cannot be empty";
        return std::nullopt;
    }
    // A single character that is no digit makes the word a name, so "3a" and "-1" are names. A
    // word of digits is never looked up as a name.
    if (word.find_first_not_of("0123456789") != std::string_view::npos) {
        return ClipChoice{ClipChoice::Kind::Name, 0, std::string(word)};
    }
    std::uint32_t number = 0;
    const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), number);
    // Refuses 0 and numbers too large for 32 bits, such as 4294967296. Leading zeros are accepted:
    // "007" is clip 7.
    if (failure != std::errc() || end != word.data() + word.size() || number == 0) {
        error = "there is no clip " + std::string(word) + "; clips count from 1";
        return std::nullopt;
    }
    return ClipChoice{ClipChoice::Kind::Number, number, {}};
}

// history [--null] [--limit N] [TEXT], history clear, history --window.
bool parseHistoryQuery(const std::vector<std::string>& args, HistoryQuery& query,
                       std::string& error) {
    // These two words have their special meaning only when they stand alone: "history --null
    // clear" looks for the text "clear".
    if (args.size() == 1 && (args[0] == "clear" || args[0] == "--window")) {
        query.kind = args[0] == "clear" ? HistoryQuery::Kind::Clear : HistoryQuery::Kind::Window;
        return true;
    }
    // A flag rather than a test of query.filter, because an empty argument also counts as the one
    // text allowed.
    bool filterGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--null") {
            query.nullSeparated = true;
        } else if (arg == "--limit") {
            // Takes the next argument as the value and steps over it. With none left the view is
            // empty, and the check below refuses it.
            const std::string_view number =
                i + 1 < args.size() ? std::string_view(args[++i]) : std::string_view();
            const auto [end, failure] =
                std::from_chars(number.data(), number.data() + number.size(), query.limit);
            // The end test refuses trailing characters: "12x" reads as 12 but stops before the x.
            if (number.empty() || failure != std::errc() || end != number.data() + number.size() ||
                query.limit == 0) {
                error = "'history --limit' takes a number from 1";
                return false;
            }
        } else if (arg == "--") {
            // Exactly one word must follow the "--", and it may itself begin with "--". For
            // --null, --, --x the index is 1 of 3 arguments, and 1 + 2 = 3 fits.
            if (i + 2 != args.size() || filterGiven) {
                error = "'history' takes one text to look for";
                return false;
            }
            query.filter = args[++i];
            filterGiven = true;
        } else if (arg.starts_with("--") || filterGiven) {
            error = "'history' takes [--null] [--limit N] [TEXT], clear or --window";
            return false;
        } else {
            query.filter = arg;
            filterGiven = true;
        }
    }
    return true;
}

// The verb's arguments into `command`; false, with the error, when they do
// not fit the verb.
bool parseArguments(std::string_view verbWord, const std::vector<std::string>& args,
                    RemoteCommand& command, std::string& error) {
    // Both helpers below write the error before they return false, so the cases can hand that
    // false straight on.
    const auto atMost = [&](std::size_t count, std::string_view what) {
        if (args.size() <= count) {
            return true;
        }
        error = "'" + std::string(verbWord) + "' takes " + std::string(what);
        return false;
    };
    // The index must be within the arguments, so each case checks their number first. command.clip
    // changes only when the word parses.
    const auto clipAt = [&](std::size_t index) {
        if (const auto clip = parseClip(args[index], error)) {
            command.clip = *clip;
            return true;
        }
        return false;
    };
    switch (command.verb) {
        case Verb::List:
            if (!atMost(1, "only --null")) {
                return false;
            }
            if (!args.empty() && args[0] != "--null") {
                error = "'list' takes only --null, not " + quoted(args[0]);
                return false;
            }
            // The checks above leave either no argument or a single --null, so having one is
            // enough to set the flag.
            command.nullSeparated = !args.empty();
            return true;
        case Verb::Get:
        case Verb::Set:
        case Verb::Erase:
            // With no argument clipAt is not called and command.clip keeps its initial value,
            // which the usage text gives as the active clip.
            return atMost(1, "at most one clip, N or NAME") && (args.empty() || clipAt(0));
        case Verb::Destroy:
            // Unlike Erase, there is no default clip here: the one to remove must be named.
            if (args.size() != 1) {
                error = "'destroy' takes one clip, N or NAME";
                return false;
            }
            return clipAt(0);
        case Verb::Select:
            if (args.size() != 1) {
                error = "'select' takes one clip: N, NAME, next or prev";
                return false;
            }
            // "next" and "prev" are steps for this verb only; elsewhere parseClip reads them as
            // names. A clip that bears such a name has to be selected by its number.
            if (args[0] == "next") {
                command.clip.kind = ClipChoice::Kind::Next;
                return true;
            }
            if (args[0] == "prev") {
                command.clip.kind = ClipChoice::Kind::Previous;
                return true;
            }
            return clipAt(0);
        case Verb::New:
            if (!atMost(1, "at most a NAME")) {
                return false;
            }
            if (!args.empty()) {
                // Passed on as given, without parseClip: the program decides whether a name will
                // do, and has NameOfDigits for a word of digits.
                command.name = args[0];
            }
            return true;
        case Verb::Name:
            if (args.empty() || args.size() > 2) {
                error = "'name' takes a clip, N or NAME, and then perhaps its new NAME";
                return false;
            }
            // Without a second word command.name stays absent, which rename() takes as going back
            // to the default name.
            if (args.size() == 2) {
                command.name = args[1];
            }
            return clipAt(0);
        case Verb::Mode:
            if (!atMost(1, "at most one of sliding, fixed, append, rotate and next")) {
                return false;
            }
            // Neither nextMode nor mode is set, and runRemoteCommand reads that as a question for
            // the present mode.
            if (args.empty()) {
                return true;
            }
            if (args[0] == "next") {
                command.nextMode = true;
                return true;
            }
            for (std::size_t i = 0; i < MODE_NAMES.size(); ++i) {
                if (args[0] == MODE_NAMES[i]) {
                    command.mode = static_cast<CaptureMode>(i);
                    return true;
                }
            }
            error = "there is no mode " + quoted(args[0]) +
                    "; say sliding, fixed, append, rotate or next";
            return false;
        case Verb::History:
            return parseHistoryQuery(args, command.history, error);
        case Verb::Pause:
            if (!atMost(1, "no arguments, or toggle")) {
                return false;
            }
            if (!args.empty() && args[0] != "toggle") {
                error = "'pause' takes no arguments, or toggle";
                return false;
            }
            // "pause toggle" stays Verb::Pause with this flag set; "resume" takes no such
            // argument.
            command.togglePause = !args.empty();
            return true;
        case Verb::Undo:
        case Verb::Resume:
        case Verb::Status:
        case Verb::Save:
        case Verb::Show:
        case Verb::Hide:
        case Verb::Toggle:
        case Verb::Pick:
        case Verb::Quit:
            return atMost(0, "no arguments");
    }
    return false;
}

}  // namespace

// The size is that of the payload alone; the header's own bytes are not counted.
std::string frameHeader(std::uint64_t payloadSize) {
    std::string header;
    appendNumber(header, payloadSize, FRAME_HEADER_SIZE);
    return header;
}

// The header must hold at least FRAME_HEADER_SIZE bytes.
std::uint64_t frameLength(std::string_view header) {
    return readNumber(header, FRAME_HEADER_SIZE);
}

// The layout is the word count, each word behind its length, one byte that tells whether input
// follows, and then the input. The input has no length of its own and runs to the payload's end,
// so it must stay last. The words "get" and "3" without input take 4 + (4 + 3) + (4 + 1) + 1 = 17
// bytes.
std::string encodeRequest(const RemoteRequest& request) {
    // Adds up the exact size beforehand, so that a large input does not make the string grow step
    // by step. The 1 is the input flag.
    std::size_t size = WORD_LENGTH_SIZE + 1 + (request.input ? request.input->size() : 0);
    for (const std::string& word : request.words) {
        size += WORD_LENGTH_SIZE + word.size();
    }
    std::string payload;
    payload.reserve(size);
    appendNumber(payload, request.words.size(), WORD_LENGTH_SIZE);
    for (const std::string& word : request.words) {
        appendNumber(payload, word.size(), WORD_LENGTH_SIZE);
        payload += word;
    }
    payload.push_back(request.input ? '\1' : '\0');
    if (request.input) {
        payload += *request.input;
    }
    return payload;
}

// Takes the payload by value so that its buffer can become the request's input in the end.
std::optional<RemoteRequest> decodeRequest(std::string payload) {
    std::string_view rest = payload;
    // Cuts `count` bytes off the front of `rest`, or leaves it as it was when fewer remain. Each
    // read of the payload goes through here, which keeps a false length from reaching past the
    // end.
    const auto take = [&rest](std::size_t count) -> std::optional<std::string_view> {
        if (rest.size() < count) {
            return std::nullopt;
        }
        const std::string_view taken = rest.substr(0, count);
        rest.remove_prefix(count);
        return taken;
    };
    const auto count = take(WORD_LENGTH_SIZE);
    if (!count) {
        return std::nullopt;
    }
    RemoteRequest request;
    // Each word takes at least its length: a count beyond what the payload
    // can hold is not believed.
    const std::uint64_t words = readNumber(*count, WORD_LENGTH_SIZE);
    // With 8 bytes left, for example, a count of 3 is refused before the loop starts, as 8 / 4 is
    // 2.
    if (words > rest.size() / WORD_LENGTH_SIZE) {
        return std::nullopt;
    }
    for (std::uint64_t i = 0; i < words; ++i) {
        const auto length = take(WORD_LENGTH_SIZE);
        const auto word = length ? take(readNumber(*length, WORD_LENGTH_SIZE)) : std::nullopt;
        // A command-line argument cannot contain a NUL, so a word with one is malformed.
        if (!word || word->find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        request.words.emplace_back(*word);
    }
    const auto hasInput = take(1);
    // The length is given for the zero byte because a plain "\0" literal would convert to an empty
    // view. Flag bytes other than 0 and 1 are refused.
    if (!hasInput || (*hasInput != std::string_view("\0", 1) && *hasInput != "\1")) {
        return std::nullopt;
    }
    if (*hasInput == "\1") {
        // `rest` is now the input at the payload's tail, so dropping what precedes it and moving
        // the string avoids a second buffer for a large input. The views into the payload must not
        // be used after the erase; the words are already copies of their own.
        payload.erase(0, payload.size() - rest.size());
        request.input = std::move(payload);
    } else if (!rest.empty()) {
        // Without input the flag must be the last byte.
        return std::nullopt;
    }
    return request;
}

// Gives only the header and the status byte; reply.bytes must be sent right after them. The 1
// counts the status byte, so a reply of 5 bytes announces 6.
std::string replyPrefix(const RemoteReply& reply) {
    std::string prefix = frameHeader(1 + std::uint64_t{reply.bytes.size()});
    prefix.push_back(static_cast<char>(reply.status));
    return prefix;
}

ParsedCommand parseRemoteCommand(const std::vector<std::string>& words) {
    ParsedCommand parsed;
    if (words.empty()) {
        parsed.error = "no verb";
        return parsed;
    }
    const std::string& verbWord = words.front();
    for (const VerbShape& shape : VERBS) {
        if (shape.word != verbWord) {
            continue;
        }
        RemoteCommand command;
        command.verb = shape.verb;
        const std::vector<std::string> args(words.begin() + 1, words.end());
        // The command is handed over only when all its arguments fit, so one filled in halfway
        // never leaves this function. Otherwise parsed.command stays empty and parsed.error has
        // the reason.
        if (parseArguments(shape.word, args, command, parsed.error)) {
            parsed.command = std::move(command);
        }
        return parsed;
    }
    parsed.error = "unknown verb " + quoted(verbWord);
    return parsed;
}

// Tells which verbs read standard input. New leaves a terminal alone, and the absent input then
// makes it copy the active clip.
InputUse inputUse(Verb verb) {
    switch (verb) {
        case Verb::Set:
            return InputUse::Always;
        case Verb::New:
            return InputUse::UnlessTerminal;
        default:
            return InputUse::None;
    }
}

std::string_view captureModeName(CaptureMode mode) {
    const auto index = static_cast<std::size_t>(mode);
    // A value beyond the names gives "unknown" instead of an index past the array.
    return index < MODE_NAMES.size() ? MODE_NAMES[index] : std::string_view("unknown");
}

// Written by hand, so a change to VERBS or parseArguments needs its counterpart here.
const std::string_view REMOTE_USAGE =
    "usage: stashpad [VERB [ARGUMENTS]]\n"
    "With no verb, starts Stashpad on this display; with --hidden alone, starts it\n"
    "with the window hidden while a tray shows its icon. A verb goes to the\n"
    "Stashpad running on this display; N is a clip's number (1 is the first),\n"
    "NAME its name.\n"
    "  list [--null]              the clips, one line each, * before the active one;\n"
    "                             --null: each clip's whole text, ended by a NUL\n"
    "  get [N|NAME]               a clip's text to standard output (default: active)\n"
    "  set [N|NAME]               standard input becomes a clip's text (default: active)\n"
    "  select N|NAME|next|prev    makes a clip active and puts it on the clipboard\n"
    "  new [NAME]                 adds a clip holding standard input, or a copy of the\n"
    "                             active clip when standard input is a terminal\n"
    "  name N [NAME]              names a clip; without NAME, its first words name it\n"
    "  erase [N]                  empties a clip (default: active)\n"
    "  destroy N                  removes a clip after the first five\n"
    "  undo                       brings back the last text erased or destroyed\n"
    "  mode [sliding|fixed|append|rotate|next]\n"
    "                             prints or sets the capture mode; next: the one\n"
    "                             after the present one, Rotate followed by Sliding\n"
    "  pause, resume              stops capturing copies, and starts again\n"
    "  pause toggle               pauses, or resumes when paused\n"
    "  status                     the mode, pause, active clip and number of clips\n"
    "  save                       saves the clips now\n"
    "  show, hide, toggle         brings the window to the front, hides it, or either\n"
    "  pick                       shows the clip list at the mouse pointer\n"
    "  history [--null] [--limit N] [TEXT]\n"
    "                             the copies in the history that hold TEXT (in any\n"
    "                             case), newest first; --null: whole texts, each\n"
    "                             ended by a NUL (\"history -- clear\" looks for clear)\n"
    "  history clear              empties the history\n"
    "  history --window           opens the history window\n"
    "  quit                       closes Stashpad as its window's Close does\n"
    "  --help, --version          this text, or the version\n"
    "Exit status: 0 done, 1 refused or failed, 2 bad usage, 3 not running.\n";

const std::string_view REMOTE_USAGE_HINT = "Try 'stashpad --help' for the usage.\n";

}  // namespace stashpad
