// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the loader busy: its constructor tells the victim it runs, by a byte
// on the descriptor named in STASHPAD_LOADER_HELD_FD, and then never returns,
// so the thread that loads it holds the loader's lock to the end.

#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void construct() {
    const char* descriptor = std::getenv("STASHPAD_LOADER_HELD_FD");
    if (descriptor == nullptr) {
        return;
    }
    const char running = 'r';
    if (::write(std::atoi(descriptor), &running, 1) != 1) {
        return;
    }
    for (;;) {
        ::pause();
    }
}

}  // namespace
