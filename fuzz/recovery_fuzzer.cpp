// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the input is a recovery record's file, which a start-up
// opens and reads the record from; a damaged one is moved aside, then the
// new file is written to once, as the run would.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "linux/real_files.h"
#include "qt/history/recovery_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stashpad;
    static int argc = 1;
    static char name[] = "stashpad_fuzz_recovery";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static testing::TempDir dir;
    const std::string folder = dir / "data";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/recovery.default.sqlite";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    qt::RecoveryDatabase db(path);
    db.open();
    if (const auto read = db.readRecovery()) {
        // What the start would restore: a clip for each row, the active among them.
        if (!read->clips.empty() && read->activeIndex >= read->clips.size()) {
            __builtin_trap();
        }
    }
    db.takeReplacement();
    RecoveryUpdate update;
    update.count = 5;
    for (std::uint32_t i = 0; i < update.count; ++i) {
        update.changed.push_back({i, {std::make_shared<const std::string>("text"), nullptr}});
    }
    db.writeRecovery(update, 1);
    db.readRecovery();
    return 0;
}
