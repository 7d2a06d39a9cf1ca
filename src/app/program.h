#pragma once

#include "platform/program_host.h"

namespace stashpad {

// The process exit codes.
inline constexpr int EXIT_CLOSED = 0;             // the main window was closed
inline constexpr int EXIT_ALREADY_ACTIVE = 1;     // another instance holds the lock
inline constexpr int EXIT_UNSAVED_AT_CLOSE = 1;   // the close could not save the clips
inline constexpr int EXIT_NO_WINDOW_SYSTEM = 31;  // the window system is not usable

// The program entry: takes the single-instance lock, creates and initialises
// the main window, attaches help, runs the window until it is closed and tears
// it down again. Returns the process exit code.
int runProgram(ProgramHost& host);

}  // namespace stashpad
