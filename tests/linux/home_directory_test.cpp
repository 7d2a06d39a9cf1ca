// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "posix/linux_files.h"

namespace stashpad::testing {
namespace {

// Sets or unsets an environment variable for the life of the object.
class ScopedVariable {
public:
    // The name pointer is kept, not copied, so it must outlive the object, as the string literals
    // passed here do. The old value is copied because a later setenv may leave getenv's pointer
    // stale.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An empty old_ means the variable was unset, which is not the same as set to "": the first is
    // unset again, the second gets its "" back.
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string passwordHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_dir : "";
}

class HomeDirectoryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HomeDirectoryTest, WithoutAUsableHomeThePasswordDatabaseTells) {
    ASSERT_FALSE(passwordHome().empty());
    ScopedVariable home("HOME", GetParam());
    // Unset, so that the save directory has to be derived from the home directory.
    ScopedVariable data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(posix::homeDirectory(), passwordHome());
    EXPECT_EQ(posix::LinuxFiles().defaultSaveDirectory(),
              passwordHome() + "/.local/share/stashpad");
}

INSTANTIATE_TEST_SUITE_P(Unset, HomeDirectoryTest, ::testing::Values(nullptr));
INSTANTIATE_TEST_SUITE_P(EmptyOrRelative, HomeDirectoryTest, ::testing::Values("", "relative"));

TEST(XdgBaseDirectoryTest, AnAbsoluteVariableWinsOverTheHome) {
    ScopedVariable home("HOME", "/home/someone");
    ScopedVariable config("XDG_CONFIG_HOME", "/elsewhere/config");
    EXPECT_EQ(posix::xdgBaseDirectory("XDG_CONFIG_HOME", "/.config"), "/elsewhere/config");
    // This second guard on the same name saves "/elsewhere/config". Destructors run in reverse, so
    // the first guard still has the last word and restores the value from before the test.
    ScopedVariable relative("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(posix::xdgBaseDirectory("XDG_CONFIG_HOME", "/.config"), "/home/someone/.config");
}

}  // namespace
}  // namespace stashpad::testing
