// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/program_interface.h"
#include "app/remote_protocol.h"
#include "text/line_ends.h"

namespace stashpad {

// What a request leaves to the desktop once it is answered: the window to
// the front, out of sight, either, the clip list at the mouse pointer, the
// history's answer, or the close.
enum class WindowRequest : std::uint8_t { None, Show, Hide, Toggle, Pick, History, Quit };

struct RemoteExchange {
    std::string request;                         // in: the request's payload, as it came
    RemoteReply reply;                           // out
    WindowRequest window = WindowRequest::None;  // out: to be done once replied
    HistoryQuery history;                        // out: for WindowRequest::History
    bool answered = false;                       // out: the program took it
};

// Runs one command through the program's interface. `input` is standard
// input's bytes (LF line ends) for the verbs that take it.
RemoteReply runRemoteCommand(ProgramInterface& program, const RemoteCommand& command,
                             const std::optional<std::string>& input, WindowRequest& windowRequest);

// Reads a request, runs it once start-up is over, and fills in the reply and
// what the desktop does once it went out.
void answerRemoteRequest(ProgramInterface& program, RemoteExchange& exchange);

// The reply of the history's answer.
RemoteReply historyReply(const HistoryAnswer& answer);

}  // namespace stashpad
