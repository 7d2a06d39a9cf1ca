// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace stashpad::posix {

// What became of an attempt to take the single-instance lock.
struct LockAttempt {
    enum class Outcome {
        Held,           // this process holds it until it ends
        HeldElsewhere,  // another process holds it
        Unusable,       // no candidate directory could hold a lock file
    };
    Outcome outcome = Outcome::Unusable;
    std::string path;       // the lock file taken or found held; the last one tried otherwise
    std::string directory;  // Held, HeldElsewhere: the lock file's directory
    int error = 0;          // errno of the last failure when Unusable
};

// Where the lock of one X server may live, in order of preference:
// $XDG_RUNTIME_DIR (only when it is the user's and 0700), then
// /tmp/stashpad-<uid> (made private; passed over when someone else owns it),
// then $XDG_CACHE_HOME/stashpad (~/.cache/stashpad).
std::vector<std::string> lockDirectories();
// $XDG_RUNTIME_DIR/stashpad, made 0700 when missing, when $XDG_RUNTIME_DIR is
// the user's own and 0700 and the folder is the user's alone; else "".
std::string privateRuntimeDirectory();
// The same places as far as they exist already, and nothing made: where a
// client looks for the instance's command socket.
std::vector<std::string> existingLockDirectories();

// The lock file of one X server in `directory`, and the command socket of the
// instance that holds that lock, beside it: "Stashpad.V3.Active.<server>" and
// "Stashpad.V3.<server>.sock", any '/' of the server's name made '_'. A
// socket path too long for an AF_UNIX address is made in /tmp/stashpad-<uid>
// instead, when that folder exists and is private.
std::string lockFilePath(const std::string& directory, const std::string& server);
std::string commandSocketPath(const std::string& directory, const std::string& server);
// True when one of existingLockDirectories() holds a command socket for
// `server`, live or not.
bool hasCommandSocket(const std::string& server);

// Takes the lock that allows one Stashpad per X server: flock on
// "Stashpad.V3.Active.<server>" in the first of `directories` that can hold
// the file. A directory that cannot (missing, not writable, no locks) is
// passed over for the next. Held until the process ends.
LockAttempt acquireSingleInstanceLock(const std::vector<std::string>& directories,
                                      const std::string& server);

}  // namespace stashpad::posix
