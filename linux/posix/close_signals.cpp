// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/close_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace stashpad::posix {
namespace {

// Static because a signal handler can be handed no context; a read end of -1 means no pipe exists
// yet.
int closeSignalPipe[2] = {-1, -1};

void onCloseSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(closeSignalPipe[1], &byte, 1);
}

}  // namespace

int watchCloseSignals() {
    if (closeSignalPipe[0] >= 0) {
        return closeSignalPipe[0];
    }
    // Made before the handlers are installed, since they write to it. O_NONBLOCK keeps a full pipe
    // from blocking the handler.
    if (::pipe2(closeSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    return closeSignalPipe[0];
}

void drainCloseSignals(int fd) {
    char buffer[16];
    // An empty non-blocking pipe gives -1, which ends the loop.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace stashpad::posix
