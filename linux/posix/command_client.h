// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote_protocol.h"

namespace stashpad::posix {

// The exit codes of `stashpad VERB ...`.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_REFUSED = 1;  // refused or failed; the reason is on standard error
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_NOT_RUNNING = 3;

// `stashpad VERB ...` as a client of the instance running for the X server
// `server` (as the instance lock names it; empty when DISPLAY is not set):
// checks the words after the program's name, sends them with standard
// input's bytes for the verbs that read it, writes the reply to standard
// output or its reason to standard error, and returns the exit code. Also
// --help and --version, which need no instance. `quit` waits up to
// `endTimeout` for the instance to end (its close saves the clips), and
// fails when it has not.
int runCommandLine(const std::vector<std::string>& words, const std::string& server,
                   std::string_view version,
                   std::chrono::milliseconds endTimeout = std::chrono::seconds(60));

// Sends one request to the instance running for `server` and returns its
// reply; nothing when none runs there or it gives no answer in `timeoutMs`.
std::optional<RemoteReply> askRunningInstance(const std::string& server,
                                              const RemoteRequest& request, int timeoutMs);

}  // namespace stashpad::posix
