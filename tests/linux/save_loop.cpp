// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: saves the clip list over and over, each time with a new
// version of every text, until it is killed.
//   stashpad_save_loop DIR CLIPS BYTES

#include <cstdio>
#include <cstdlib>
#include <string>

#include "real_files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DIR CLIPS BYTES\n", argv[0]);
        return 2;
    }
    stashpad::testing::RealStoreApp app(argv[1]);
    app.load();  // a run saves over the file it loaded
    const int clips = std::atoi(argv[2]);
    const std::size_t bytes = static_cast<std::size_t>(std::atol(argv[3]));
    for (unsigned version = 1;; ++version) {
        std::vector<std::string> texts;
        for (int i = 0; i < clips; ++i) {
            std::string text = "v" + std::to_string(version) + ":";
            text.resize(bytes, static_cast<char>('a' + version % 26));
            texts.push_back(std::move(text));
        }
        app.setTexts(texts);
        if (!app.save()) {
            return 1;
        }
    }
}
