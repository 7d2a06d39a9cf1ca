// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the crash box: records how it was started into box.txt in
// the current directory and exits, as if the user pressed Cancel at once or,
// with FAKE_BOX_DELAY_MS set, after that many milliseconds.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool reportExists() {
    return ::access("STASHPAD.DBG", F_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool existedAtStart = reportExists();
    if (const char* delay = std::getenv("FAKE_BOX_DELAY_MS")) {
        const long milliseconds = std::atol(delay);
        timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
        ::nanosleep(&pause, nullptr);
    }
    const bool existedAtEnd = reportExists();
    std::FILE* out = std::fopen("box.txt", "w");
    if (out == nullptr) {
        return 1;
    }
    std::fprintf(out, "arguments=%d\nreport-at-start=%d\nreport-at-end=%d\ntext=%s\n", argc - 1,
                 existedAtStart ? 1 : 0, existedAtEnd ? 1 : 0, argc > 1 ? argv[1] : "");
    return std::fclose(out) == 0 ? 0 : 1;
}
