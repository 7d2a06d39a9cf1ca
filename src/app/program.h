// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/program_interface.h"
#include "platform/program_host.h"

namespace stashpad {

// The desktop's surfaces that drive the program through its interface (the
// tray, the shortcuts, the command line, the history window): given it once
// the main window has initialised, and null again before the window goes.
class ProgramSurfaces {
public:
    virtual ~ProgramSurfaces() = default;
    virtual void attachProgram(ProgramInterface* program) = 0;
};

// The process exit codes.
inline constexpr int EXIT_CLOSED = 0;             // the main window was closed
inline constexpr int EXIT_ALREADY_ACTIVE = 1;     // another instance holds the lock
inline constexpr int EXIT_UNSAVED_AT_CLOSE = 1;   // the close could not save the clips
inline constexpr int EXIT_NO_WINDOW_SYSTEM = 31;  // the window system is not usable

// The program entry: takes the single-instance lock, creates and initialises
// the main window, attaches help, runs the window until it is closed and tears
// it down again. Returns the process exit code.
int runProgram(ProgramHost& host, ProgramSurfaces* surfaces = nullptr);

}  // namespace stashpad
