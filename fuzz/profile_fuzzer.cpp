// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the input is the user profile (stashpad.conf) that the
// real profile store opens at start-up; every value the program reads is read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/settings_record.h"
#include "linux/real_files.h"
#include "qt/base/qt_profile_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stashpad;
    static testing::TempDir dir;
    const std::string path = dir / "stashpad.conf";
    testing::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
    qt::QtProfileStore store(path);
    for (const std::string& key : store.keys(USER_PROFILE, APP_NAME)) {
        store.queryValueSize(USER_PROFILE, APP_NAME, key);
        store.readString(USER_PROFILE, APP_NAME, key);
        store.readData(USER_PROFILE, APP_NAME, key);
    }
    for (const std::string_view key :
         {KEY_SETTINGS, KEY_POS_WINDOW, KEY_POS_LIST, KEY_FONT, KEY_COLOR}) {
        store.readData(USER_PROFILE, APP_NAME, key);
    }
    return 0;
}
