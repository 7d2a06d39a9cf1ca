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
    std::string path;  // the lock file taken or found held; the last one tried otherwise
    int error = 0;     // errno of the last failure when Unusable
};

// Where the lock of one X server may live, in order of preference:
// $XDG_RUNTIME_DIR, then /tmp/stashpad-<uid> (made private; passed over when
// someone else owns it), then $XDG_CACHE_HOME/stashpad (~/.cache/stashpad).
std::vector<std::string> lockDirectories();

// Takes the lock that allows one Stashpad per X server: flock on
// "Stashpad.V3.Active.<server>" in the first of `directories` that can hold
// the file. A directory that cannot (missing, not writable, no locks) is
// passed over for the next. Held until the process ends.
LockAttempt acquireSingleInstanceLock(const std::vector<std::string>& directories,
                                      const std::string& server);

}  // namespace stashpad::posix
