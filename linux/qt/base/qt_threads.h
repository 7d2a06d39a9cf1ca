// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "platform/threads.h"

namespace stashpad::qt {

// POSIX threads with a chosen stack; the way back is Qt's event loop. Made on
// the main thread once the application object exists.
class QtThreads : public Threads {
public:
    QtThreads();
    ~QtThreads() override;

    int start(std::size_t stackBytes, std::function<void()> body) override;
    void postToMainThread(std::function<void()> call) override;

    // The program has shut down: calls posted from now on, and those still
    // waiting in the event queue, are dropped. On the main thread, before the
    // application object goes away.
    void shutDown();

private:
    struct WayBack;
    std::shared_ptr<WayBack> wayBack_;
};

}  // namespace stashpad::qt
