// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the input is a clip file that a start-up loads through
// the real profile store, as Stashpad.INI in the save directory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "linux/real_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static stashpad::testing::TempDir dir;
    static stashpad::testing::RealStoreApp app(dir.path());
    stashpad::testing::writeFile(app.clipFile(),
                                 std::string(reinterpret_cast<const char*>(data), size));
    app.load();
    return 0;
}
