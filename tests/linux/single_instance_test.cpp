/*
 * Checks the lock that allows one instance per display server: how a display name becomes a server
 * name, which directory gets the lock file, and what a failed attempt reports. The lock tests hand
 * a list of candidate directories and a server name to acquireSingleInstanceLock, then read the
 * outcome, path and error of the result. Their directories lie under a root that the fixture
 * creates and removes for each test.
 */
#include "posix/single_instance.h"

#include <unistd.h>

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

struct Spelling {
    const char* display;
    const char* server;
};

class ServerOfDisplayTest : public ::testing::TestWithParam<Spelling> {};

TEST_P(ServerOfDisplayTest, EverySpellingOfOneServerGivesOneName) {
    EXPECT_EQ(x11::serverOfDisplay(GetParam().display), GetParam().server);
}

// The screen number and a "unix" host are dropped, so "unix:212.1" becomes ":212". A remote host
// stays, which keeps "far.example:212" apart from the local server.
INSTANTIATE_TEST_SUITE_P(Cases, ServerOfDisplayTest,
                         ::testing::Values(Spelling{":212", ":212"}, Spelling{":212.0", ":212"},
                                           Spelling{"unix:212", ":212"},
                                           Spelling{"unix:212.1", ":212"}, Spelling{":213", ":213"},
                                           Spelling{"far.example:212.0", "far.example:212"}));

class SingleInstanceLockTest : public ::testing::Test {
protected:
    SingleInstanceLockTest() {
        // The process id separates test runs going on at once, the counter separates tests within
        // one process.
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

    // Both attempts come from one process, so a lock owned by the process, such as a classic fcntl
    // record lock, would be granted twice and fail this test.
    const LockAttempt second = posix::acquireSingleInstanceLock({dir("a")}, ":7");
    EXPECT_EQ(second.outcome, LockAttempt::Outcome::HeldElsewhere);

    EXPECT_EQ(posix::acquireSingleInstanceLock({dir("a")}, ":8").outcome,
              LockAttempt::Outcome::Held)
        << "another server has a lock of its own";
}

TEST_F(SingleInstanceLockTest, ADirectoryThatCannotHoldTheFileIsPassedOver) {
    // New files cannot be created in /proc, and "missing" is never created, so the third candidate
    // has to win.
    const LockAttempt attempt =
        posix::acquireSingleInstanceLock({"/proc", dir("missing"), dir("b")}, ":7");
    EXPECT_EQ(attempt.outcome, LockAttempt::Outcome::Held);
    EXPECT_EQ(attempt.path, dir("b") + "/Stashpad.V3.Active.:7");
}

TEST_F(SingleInstanceLockTest, WithNoUsableDirectoryTheAttemptSaysWhy) {
    const LockAttempt attempt = posix::acquireSingleInstanceLock({"/proc", dir("missing")}, ":7");
    EXPECT_EQ(attempt.outcome, LockAttempt::Outcome::Unusable);
    // The path reported is that of the last candidate. ENOENT also shows that the attempt does not
    // create a missing directory.
    EXPECT_EQ(attempt.path, dir("missing") + "/Stashpad.V3.Active.:7");
    EXPECT_EQ(attempt.error, ENOENT);
}

TEST_F(SingleInstanceLockTest, TheRuntimeDirectoryComesFirstAndTheCacheLast) {
    ::setenv("XDG_RUNTIME_DIR", dir("a").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", dir("b").c_str(), 1);
    // The environment is shared by the whole process, so both variables are unset before the first
    // assertion that could leave the test early.
    const std::vector<std::string> dirs = posix::lockDirectories();
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_EQ(dirs.front(), dir("a"));
    EXPECT_EQ(dirs.back(), dir("b") + "/stashpad");
    // The fixture creates only "b", so lockDirectories itself must have made "stashpad" below it,
    // open to the owner alone.
    EXPECT_EQ(fs::status(dirs.back()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace stashpad::testing
