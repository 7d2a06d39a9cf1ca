// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line's requests to the running program and the program's
// replies, as bytes on the command socket, and the verbs the requests spell.
// Shared by the client, which checks a command line before it sends it, and
// the program, which trusts nothing it receives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_interface.h"
#include "common/main_state.h"

namespace stashpad {

// A request: the verb and its arguments as typed, and standard input's bytes
// for the verbs that read it.
struct RemoteRequest {
    std::vector<std::string> words;
    std::optional<std::string> input;
};

enum class RemoteStatus : std::uint8_t {
    Done = 0,     // the bytes go to standard output
    Refused = 1,  // refused or failed; the bytes are the one-line reason
    Usage = 2,    // not a request the program knows; the bytes say why
};

struct RemoteReply {
    RemoteStatus status = RemoteStatus::Done;
    std::string bytes;
};

// Each message on the socket is a frame: its payload's length as 8 bytes,
// least significant first, then the payload.
inline constexpr std::size_t FRAME_HEADER_SIZE = 8;
std::string frameHeader(std::uint64_t payloadSize);
std::uint64_t frameLength(std::string_view header);  // the first FRAME_HEADER_SIZE bytes

// A request's payload: the number of words, each word's length and bytes (4
// bytes each for the numbers), then one byte that says whether input follows,
// and the input up to the end.
std::string encodeRequest(const RemoteRequest& request);
// Nothing when the payload is not a request's; words never hold a NUL.
std::optional<RemoteRequest> decodeRequest(std::string payload);

// A reply's payload is its status byte followed by its bytes. The reply's
// frame header and status byte, which the bytes follow as they are.
std::string replyPrefix(const RemoteReply& reply);
inline constexpr std::size_t REPLY_PREFIX_SIZE = FRAME_HEADER_SIZE + 1;

// What a request may hold beyond its text: its words.
inline constexpr std::uint64_t REMOTE_WORDS_ALLOWANCE = std::uint64_t{1} << 20;
// The largest MaxTransferBytes the program takes, and so the largest text a
// request may carry.
inline constexpr std::uint64_t REMOTE_LARGEST_TEXT = std::uint64_t{1} << 50;
// A reply is never as large as this: no request the program would take is.
// A header that claims it is not a reply.
inline constexpr std::uint64_t REMOTE_REPLY_LIMIT = REMOTE_LARGEST_TEXT + REMOTE_WORDS_ALLOWANCE;

enum class Verb : std::uint8_t {
    List,
    Get,
    Set,
    Select,
    New,
    Name,
    Erase,
    Destroy,
    Undo,
    Mode,
    Pause,
    Resume,
    Status,
    Save,
    Show,
    Hide,
    Toggle,
    Pick,
    History,
    Quit,
};

struct RemoteCommand {
    Verb verb = Verb::Status;
    ClipChoice clip;
    std::optional<std::string> name;  // New, Name: the name to give
    std::optional<CaptureMode> mode;  // Mode: the mode to set
    bool nextMode = false;            // Mode: the mode after the present one
    bool togglePause = false;         // Pause: resume when paused
    bool nullSeparated = false;       // List: whole texts, NUL-terminated
    HistoryQuery history;             // History
};

// What the words of a command line spell: a command, or why they spell none.
struct ParsedCommand {
    std::optional<RemoteCommand> command;
    std::string error;  // one line, without the program's name
};
ParsedCommand parseRemoteCommand(const std::vector<std::string>& words);

// How a command uses standard input: `set` always reads it, `new` when it is
// not a terminal.
enum class InputUse : std::uint8_t { None, Always, UnlessTerminal };
InputUse inputUse(Verb verb);

std::string_view captureModeName(CaptureMode mode);

// The usage text, for --help.
extern const std::string_view REMOTE_USAGE;
// The line after a usage error's own, which says where the usage is.
extern const std::string_view REMOTE_USAGE_HINT;

}  // namespace stashpad
