// SPDX-License-Identifier: GPL-3.0-or-later
#include "real_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace stashpad::testing {

// Gives tests real files to work on: a temporary directory that goes away with its object,
// whole-file byte helpers, a maker of deeply nested setting values, and a main window joined to a
// real profile store and real files. The window's constructor makes the clip directory and records
// it in the profile before a test saves or loads. A test then sets texts, saves them, and loads to
// get a new list from disk.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/stashpad-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable buffer and holds the
    // real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Emptying a directory needs write and search permission on it, so a test that removed them
    // would otherwise leave it behind. The error code keeps both calls from throwing out of a
    // destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int fileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
}

std::string nestedVariantValue(int depth) {
    // Each level: type 9 (a list of variants), one element; at the bottom a
    // null string (type 10). Big-endian 32-bit numbers, escaped as QSettings
    // escapes them.
    const std::string level = "\\0\\0\\0\\t\\0\\0\\0\\x1";
    std::string value = "@Variant(";
    // Each level is 17 characters of escaped text, so 30,000 levels take 510,000; the spare 64
    // cover the 25-character tail.
    value.reserve(value.size() + level.size() * static_cast<std::size_t>(depth) + 64);
    for (int i = 0; i < depth; ++i) {
        value += level;
    }
    value += "\\0\\0\\0\\n\\xff\\xff\\xff\\xff)";
    return value;
}

RealStoreApp::RealStoreApp(const std::string& directory)
    : dir(directory),
      profile(directory + "/config/stashpad.conf"),
      platform{fakes.windows, fakes.clipboard, fakes.timers, fakes.sounds,
               fakes.dialogs, profile,         files,        fakes.clock},
      window{fakes::MAIN_WINDOW, platform, &fakes.pane, std::make_unique<MainState>()} {
    // Messages to the main window reach this window, not the fakes' own.
    fakes.windows.procs[fakes::MAIN_WINDOW] = [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
        // The handler keeps this object's address, so the object must stay where it was built. A
        // message without a result is answered with 0.
        return mainWindowProc(window, msg, p1, p2).value_or(0);
    };
    files.makePrivateDirectory(clipDirectory());
    profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, clipDirectory());
    window.state->clips.resize(PERMANENT_CLIP_COUNT);
}

void RealStoreApp::setTexts(const std::vector<std::string>& texts) {
    window.state->clips.clear();
    for (const std::string& t : texts) {
        window.state->clips.push_back(Clip{t, std::nullopt});
    }
    window.state->activeIndex = 0;
}

bool RealStoreApp::load() {
    // Must run before window.state is dereferenced, because it sets up the state that the clips
    // are loaded into.
    createInstanceData(window);
    return loadClips(window, *window.state);
}

}  // namespace stashpad::testing
