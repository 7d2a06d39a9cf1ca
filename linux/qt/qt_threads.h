#pragma once

#include "platform/threads.h"

namespace stashpad::qt {

// POSIX threads with a chosen stack; the way back is Qt's event loop.
class QtThreads : public Threads {
public:
    bool start(std::size_t stackBytes, std::function<void()> body) override;
    void postToMainThread(std::function<void()> call) override;
};

}  // namespace stashpad::qt
