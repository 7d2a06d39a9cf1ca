// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace stashpad {

// The fatal exception report: a handler for SIGSEGV and SIGBUS that shows a
// box (through the helper program boxProgramPath, waited for), writes
// STASHPAD.DBG in the current directory with the time, the exception
// address and the call chain, and ends the process with exit code 1.
//
// The handler takes no lock, so that a fault while the loader runs (in a
// library's constructor, or beside another thread inside dlopen) is reported
// too: the working directory, which the box names and the report goes into,
// and the modules loaded so far are taken at install; a module loaded later
// is found in /proc/self/maps at the fault.
//
// Call it first thing on the main thread: the alternate signal stack it sets
// up, on which a stack overflow is still reported, belongs to that thread.
// A second install while installed does nothing. boxProgramPath may be null
// or empty: the report is then written without a box.
void installFatalExceptionHandler(const char* boxProgramPath);

// Restores the dispositions of SIGSEGV and SIGBUS and the alternate signal
// stack found at install, and frees the handler's stack. Call it on the
// thread that installed; does nothing when not installed.
void removeFatalExceptionHandler();

// Installs for the lifetime of the object, so every return path removes.
class FatalExceptionGuard {
public:
    explicit FatalExceptionGuard(const char* boxProgramPath) {
        installFatalExceptionHandler(boxProgramPath);
    }
    ~FatalExceptionGuard() { removeFatalExceptionHandler(); }
    FatalExceptionGuard(const FatalExceptionGuard&) = delete;
    FatalExceptionGuard& operator=(const FatalExceptionGuard&) = delete;
};

// The box helper's full path: "stashpad-crash-box" in the directory of the
// running executable, or an empty string when /proc/self/exe is unreadable.
std::string crashBoxBesideExecutable();

}  // namespace stashpad
