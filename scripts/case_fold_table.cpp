// SPDX-License-Identifier: GPL-3.0-or-later
// Prints src/history/case_fold_table.inc: Unicode simple case folding as Qt
// knows it, in runs of code points that fold by the same distance, every
// point or every other one. Build and run against the Qt the program uses:
//   g++ -std=c++20 -fPIC scripts/case_fold_table.cpp $(pkg-config --cflags --libs Qt6Core) \
//       -o /tmp/case_fold_table && /tmp/case_fold_table > src/history/case_fold_table.inc
// The desktop test of the folding compares every code point with Qt's.

#include <cstdio>
#include <vector>

#include <QChar>

int main() {
    struct Run {
        char32_t first, last;
        long delta;
        unsigned stride;
    };
    std::vector<Run> runs;
    for (char32_t point = 0x80; point <= 0x10FFFF; ++point) {
        const char32_t to = QChar::toCaseFolded(point);
        if (to == point) {
            continue;
        }
        const long delta = static_cast<long>(to) - static_cast<long>(point);
        if (!runs.empty()) {
            Run& run = runs.back();
            const char32_t step = point - run.last;
            if (run.delta == delta &&
                ((run.first == run.last && step <= 2) || step == run.stride)) {
                run.stride = step;
                run.last = point;
                continue;
            }
        }
        runs.push_back({point, point, delta, 1});
    }
    std::printf("// Made by scripts/case_fold_table.cpp from Qt %s; do not edit.\n", qVersion());
    std::printf("// {first, last, distance, stride}\n");
    for (const Run& run : runs) {
        std::printf("{0x%X, 0x%X, %ld, %u},\n", static_cast<unsigned>(run.first),
                    static_cast<unsigned>(run.last), run.delta, run.stride);
    }
    return 0;
}
