#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/remote_protocol.h"
#include "common/ids.h"
#include "common/main_window.h"
#include "text/line_ends.h"

namespace stashpad {

// What only the desktop can do for a request: the window to the front, out
// of sight, either, the clip list at the mouse pointer, or closed as its
// Close does.
enum class WindowRequest : std::uint8_t { None, Show, Hide, Toggle, Pick, History, Quit };

struct RemoteExchange {
    std::string request;                         // in: the request's payload, as it came
    RemoteReply reply;                           // out
    WindowRequest window = WindowRequest::None;  // out: to be done once replied
    HistoryQuery history;                        // out: for WindowRequest::History
    bool answered = false;                       // out: the main window took it
};

// Runs one command against the main window, as its menu command or key
// would, refusals included. `input` is standard input's bytes (LF line
// ends) for the verbs that take it.
RemoteReply runRemoteCommand(MainWindow& window, const RemoteCommand& command,
                             const std::optional<std::string>& input, WindowRequest& windowRequest);

// UM_REMOTE_COMMAND: reads the request, runs it once start-up is over, and
// fills in the reply.
MsgResult onRemoteCommand(MainWindow& window, RemoteExchange& exchange);

}  // namespace stashpad
