// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>

namespace stashpad {

// Worker threads, and the way back from them to the main thread. Workers
// share the object, so that one still running when the program ends finds it
// there.
class Threads {
public:
    virtual ~Threads() = default;
    // Runs `body` on a new thread with the given stack: 0, or the system's
    // error code (an errno value) when no thread could be started.
    virtual int start(std::size_t stackBytes, std::function<void()> body) = 0;
    // Runs `call` on the main thread, after what it is doing now. Safe to call
    // from any thread. Once the program has shut down, calls are dropped
    // without running.
    virtual void postToMainThread(std::function<void()> call) = 0;
};

}  // namespace stashpad
