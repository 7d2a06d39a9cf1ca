#pragma once

#include <cstddef>
#include <functional>

namespace stashpad {

// Worker threads, and the way back from them to the main thread.
class Threads {
public:
    virtual ~Threads() = default;
    // Runs `body` on a new thread with the given stack; false when the thread
    // could not be started.
    virtual bool start(std::size_t stackBytes, std::function<void()> body) = 0;
    // Runs `call` on the main thread, after what it is doing now. Safe to call
    // from any thread.
    virtual void postToMainThread(std::function<void()> call) = 0;
};

}  // namespace stashpad
