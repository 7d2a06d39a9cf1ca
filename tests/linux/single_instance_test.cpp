// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/single_instance.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "x11/display_name.h"

namespace stashpad::testing {
namespace {

namespace fs = std::filesystem;
using posix::LockAttempt;

// Tests the rule of one running instance per X server: display names are reduced to a server name,
// and a lock file carrying that name is taken in the first directory that can hold it. The lock
// fixture gives each test its own directories "a" and "b" under the system's temporary directory
// and deletes them afterwards. Tests of the directory search set the XDG variables just before the
// call and unset them right after, since the environment is shared by the whole process.
struct Spelling {
    const char* display;
    const char* server;
};

class ServerOfDisplayTest : public ::testing::TestWithParam<Spelling> {};

TEST_P(ServerOfDisplayTest, EverySpellingOfOneServerGivesOneName) {
    EXPECT_EQ(x11::serverOfDisplay(GetParam().display), GetParam().server);
}

// The screen number and the "unix" host are dropped, but another host name stays: "unix:212.1"
// gives ":212", while "far.example:212.0" gives "far.example:212".
INSTANTIATE_TEST_SUITE_P(Cases, ServerOfDisplayTest,
                         ::testing::Values(Spelling{":212", ":212"}, Spelling{":212.0", ":212"},
                                           Spelling{"unix:212", ":212"},
                                           Spelling{"unix:212.1", ":212"}, Spelling{":213", ":213"},
                                           Spelling{"far.example:212.0", "far.example:212"}));

class SingleInstanceLockTest : public ::testing::Test {
protected:
    SingleInstanceLockTest() {
        // The process id separates test programs running at once, and the counter separates
        // fixtures within one process.
        root_ = fs::temp_directory_path() / ("stashpad-lock-test-" + std::to_string(::getpid()) +
                                             "-" + std::to_string(counter_++));
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
    }
    ~SingleInstanceLockTest() override { fs::remove_all(root_); }

    std::string dir(const char* name) const { return (root_ / name).string(); }

    fs::path root_;
    static inline int counter_ = 0;
};

TEST_F(SingleInstanceLockTest, ASecondAttemptFindsTheLockHeld) {
    const LockAttempt first = posix::acquireSingleInstanceLock({dir("a")}, ":7");
    ASSERT_EQ(first.outcome, LockAttempt::Outcome::Held);
    EXPECT_EQ(first.path, dir("a") + "/Stashpad.V3.Active.:7");
    EXPECT_EQ(fs::status(first.path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Both attempts come from one process. A classic fcntl record lock belongs to the process and
    // would let the second one through, so the lock must also conflict between two attempts made
    // here.
    const LockAttempt second = posix::acquireSingleInstanceLock({dir("a")}, ":7");
    EXPECT_EQ(second.outcome, LockAttempt::Outcome::HeldElsewhere);

    EXPECT_EQ(posix::acquireSingleInstanceLock({dir("a")}, ":8").outcome,
              LockAttempt::Outcome::Held)
        << "another server has a lock of its own";
}

TEST_F(SingleInstanceLockTest, ADirectoryThatCannotHoldTheFileIsPassedOver) {
    // Two kinds of failure come before "b": /proc exists but takes no new files, even from root,
    // and "missing" was never created.
    const LockAttempt attempt =
        posix::acquireSingleInstanceLock({"/proc", dir("missing"), dir("b")}, ":7");
    EXPECT_EQ(attempt.outcome, LockAttempt::Outcome::Held);
    EXPECT_EQ(attempt.path, dir("b") + "/Stashpad.V3.Active.:7");
}

TEST_F(SingleInstanceLockTest, WithNoUsableDirectoryTheAttemptSaysWhy) {
    const LockAttempt attempt = posix::acquireSingleInstanceLock({"/proc", dir("missing")}, ":7");
    EXPECT_EQ(attempt.outcome, LockAttempt::Outcome::Unusable);
    // With several failures, the path and the error are those of the last directory tried.
    EXPECT_EQ(attempt.path, dir("missing") + "/Stashpad.V3.Active.:7");
    EXPECT_EQ(attempt.error, ENOENT);
}

TEST_F(SingleInstanceLockTest, TheRuntimeDirectoryComesFirstAndTheCacheLast) {
    // A directory made under a usual umask is open to others, and such a runtime directory would
    // be refused, so it is narrowed to 0700 first.
    fs::permissions(dir("a"), fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", dir("a").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", dir("b").c_str(), 1);
    const std::vector<std::string> dirs = posix::lockDirectories();
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    // Only the two ends of the list are fixed; other directories may stand between them.
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_EQ(dirs.front(), dir("a"));
    EXPECT_EQ(dirs.back(), dir("b") + "/stashpad");
    // "b" starts out empty, so the call itself must have created the subdirectory, with mode 0700.
    EXPECT_EQ(fs::status(dirs.back()).permissions() & fs::perms::all, fs::perms::owner_all);
}

struct RuntimeFolder {
    const char* what;
    fs::perms mode;
    bool nobodys;  // owned by another user
    bool used;
};

// The runtime directory holds the lock and the command socket only when
// nobody else could have put anything there: this user's, 0700.
TEST_F(SingleInstanceLockTest, TheRuntimeDirectoryIsUsedOnlyWhenItIsPrivate) {
    const std::vector<RuntimeFolder> cases = {
        {"private", fs::perms::owner_all, false, true},
        {"shared 1777", fs::perms::all | fs::perms::sticky_bit, false, false},
        {"readable 0755",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         false, false},
        {"another user's 0700", fs::perms::owner_all, true, false},
    };
    for (const RuntimeFolder& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.nobodys && ::geteuid() != 0) {
            continue;  // only root can give a folder away
        }
        const std::string runtime = dir("a") + "/runtime";
        fs::create_directory(runtime);
        // Set explicitly because create_directory applies the umask, which would turn the 1777
        // case into something narrower.
        fs::permissions(runtime, c.mode);
        if (c.nobodys) {
            ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::vector<std::string> made = posix::lockDirectories();
        const std::vector<std::string> existing = posix::existingLockDirectories();
        ::unsetenv("XDG_RUNTIME_DIR");
        // Both lists must agree about the runtime folder. Checking the front alone would miss a
        // refused folder that turns up later in the list, hence the count.
        for (const auto& dirs : {made, existing}) {
            ASSERT_FALSE(dirs.empty());
            EXPECT_EQ(dirs.front() == runtime, c.used);
            EXPECT_EQ(std::count(dirs.begin(), dirs.end(), runtime), c.used ? 1 : 0);
        }
        // The next case needs a new folder, owned by this user again. The removal is not recursive
        // and throws if anything was left inside.
        fs::remove(runtime);
    }
}

}  // namespace
}  // namespace stashpad::testing
