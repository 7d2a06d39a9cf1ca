// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Real files for the tests of the Linux store: a private temporary directory
// and a main window whose profile store and files are the real ones.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fakes/harness.h"
#include "persist/clip_file.h"
#include "posix/linux_files.h"
#include "qt/base/qt_profile_store.h"

namespace stashpad::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// The permission bits of a file, or -1 when it does not exist.
int fileMode(const std::string& path);

// A value as QSettings writes a QVariant (its "@Variant(...)" form): a list
// holding a list, `depth` deep, which a loader without a depth limit recurses
// into until the stack overflows. 30,000 deep it is 510 KB.
std::string nestedVariantValue(int depth);

// A main window on fakes, except for the profile store and the files, which
// are real and live in `dir`: the user profile is dir/config/stashpad.conf,
// the clip file dir/clips/Stashpad.INI.
struct RealStoreApp {
    explicit RealStoreApp(const std::string& dir);

    std::string clipDirectory() const { return dir + "/clips"; }
    std::string clipFile() const { return clipDirectory() + "/Stashpad.INI"; }
    void setTexts(const std::vector<std::string>& texts);
    bool save() { return saveClips(window, *window.state); }
    bool load();  // into a fresh list

    std::string dir;
    fakes::AppHarness fakes;
    qt::QtProfileStore profile;
    posix::LinuxFiles files;
    Platform platform;
    MainWindow window;
};

}  // namespace stashpad::testing
