// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stashpad::posix {

// Turns SIGTERM and SIGHUP (logout) into a readable byte on a pipe, so that
// the event loop can close the program as a close request does. Returns the
// pipe's read end, or -1 when the pipe cannot be made (the signals then keep
// their default action).
int watchCloseSignals();

// Reads every byte the signals have written so far.
void drainCloseSignals(int fd);

}  // namespace stashpad::posix
