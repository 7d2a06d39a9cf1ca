// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "posix/linux_files.h"

namespace stashpad::posix {
namespace {

// Runs LinuxFiles against the real file system: whether others can change a directory, how a file
// is stamped, how a lock file is taken, and where the display name comes from. The fixture gives
// each test a new directory under /tmp and deletes it afterwards, so fixed file names do not
// collide between tests. The directory check runs once per row of a table, and rows that need
// another owner are skipped unless the tests run as root.
constexpr uid_t NOBODY = 65534;

class LinuxFilesTest : public ::testing::Test {
protected:
    LinuxFilesTest() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array; root_
        // keeps its own copy of the result.
        char pattern[] = "/tmp/stashpad-files-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    ~LinuxFilesTest() override { std::filesystem::remove_all(root_); }

    std::string directory(const std::string& name, mode_t mode) {
        const std::string path = root_ + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        // The mode given to mkdir is cut by the umask (0777 under 022 becomes 0755), so chmod sets
        // the exact bits.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string root_;
    LinuxFiles files;
};

struct AccessCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* what;
    mode_t mode;
    bool own;  // owned by the user, else by another one
    bool othersCanChange;
};

class DirectoryAccessTest : public LinuxFilesTest,
                            public ::testing::WithParamInterface<AccessCase> {};

TEST_P(DirectoryAccessTest, TellsWhetherOthersCanPlantFiles) {
    const AccessCase& c = GetParam();
    const std::string path = directory("d", c.mode);
    if (!c.own) {
        // Only the superuser can give a directory away.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to make a directory of another user";
        }
        // A group of -1 leaves the group as it was; only the owner changes.
        ASSERT_EQ(::chown(path.c_str(), NOBODY, static_cast<gid_t>(-1)), 0);
    }
    EXPECT_EQ(files.othersCanChange(path), c.othersCanChange);
    // A symlink to it answers for the directory it leads to.
    const std::string link = root_ + "/link";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // On Linux a symlink's own mode reads 0777, so the private case would fail here if the link
    // itself were examined.
    EXPECT_EQ(files.othersCanChange(link), c.othersCanChange);
}

// The owner decides how the same bits count: 0770 and 01777 are expected to be harmless on the
// user's own directory, but open on another user's. 0702 shows that write permission for others is
// enough, even without search permission.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryAccessTest,
    ::testing::Values(AccessCase{"private", 0700, true, false},
                      AccessCase{"own_group_writable", 0770, true, false},
                      AccessCase{"own_sticky_world_writable", 01777, true, false},
                      AccessCase{"own_world_writable", 0777, true, true},
                      AccessCase{"own_world_writable_for_others_only", 0702, true, true},
                      AccessCase{"others_read_only", 0755, false, false},
                      AccessCase{"others_group_writable", 0770, false, true},
                      AccessCase{"others_sticky_like_tmp", 01777, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LinuxFilesTest, NoDirectoryIsNotOpenToOthers) {
    const std::string file = root_ + "/file";
    write(file, "x");
    ::chmod(file.c_str(), 0777);
    // The mode is 0777, so the bits alone would say yes; the answer has to come from this not
    // being a directory.
    EXPECT_FALSE(files.othersCanChange(file));
    EXPECT_FALSE(files.othersCanChange(root_ + "/missing"));
    EXPECT_FALSE(files.othersCanChange(""));
}

TEST_F(LinuxFilesTest, AStampTellsSizeTimeAndWhichFile) {
    const std::string path = root_ + "/Stashpad.INI";
    EXPECT_FALSE(files.fileStamp(path));

    write(path, "12345");
    // The access time is left alone and the modification time gets a nanosecond part, so a stamp
    // cut to whole seconds would fail below.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto stamp = files.fileStamp(path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_EQ(stamp->modifiedNs, 1'700'000'000'123'456'789);
    EXPECT_EQ(stamp->inode, st.st_ino);

    // Another writer's file renamed over it, with the same size and time.
    const std::string other = root_ + "/other";
    write(other, "abcde");
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    // Both files exist until the rename, so their inodes must differ; with 5 bytes and the same
    // time in each, only the inode can tell them apart.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    const auto replaced = files.fileStamp(path);
    ASSERT_TRUE(replaced);
    EXPECT_NE(*replaced, *stamp);
    EXPECT_EQ(replaced->size, stamp->size);
    EXPECT_EQ(replaced->modifiedNs, stamp->modifiedNs);
}

TEST_F(LinuxFilesTest, AStampOfASymlinkIsTheLinksOwn) {
    const std::string target = root_ + "/target";
    const std::string link = root_ + "/Stashpad.INI";
    write(target, "target bytes");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    const auto stamp = files.fileStamp(link);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->inode, st.st_ino);
    EXPECT_NE(stamp->inode, files.fileStamp(target)->inode);
}

// The saves' lock: one holder at a time, a lock file of the user's alone,
// given up when the wait is over, let go with the lock; never a symlink's
// target nor a FIFO.
TEST_F(LinuxFilesTest, ALockFileIsPrivateHeldOnceAndNeverFollowed) {
    const std::string path = root_ + "/.Stashpad.INI.lock";
    // With the umask cleared, the 0600 checked below must come from lockFile itself and not from
    // the caller's umask.
    const mode_t umask = ::umask(0);
    auto lock = files.lockFile(path, std::chrono::milliseconds(0));
    ::umask(umask);
    ASSERT_TRUE(lock) << std::strerror(files.lastError());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const auto start = std::chrono::steady_clock::now();
    // The holder is this same process, so the lock must also exclude a second attempt from within
    // it.
    EXPECT_FALSE(files.lockFile(path, std::chrono::milliseconds(200)));
    EXPECT_EQ(files.lastError(), EWOULDBLOCK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    lock.reset();
    EXPECT_TRUE(files.lockFile(path, std::chrono::milliseconds(0)));

    const std::string target = root_ + "/target";
    write(target, "target bytes");
    ::chmod(target.c_str(), 0644);
    const std::string link = root_ + "/linked.lock";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(files.lockFile(link, std::chrono::milliseconds(0)));
    EXPECT_EQ(files.lastError(), ELOOP);
    // The target's mode must still be 0644, which shows that the refused attempt did not tighten
    // the file behind the link.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    const std::string fifo = root_ + "/fifo.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of a FIFO for one direction waits for the other end, so the call has to return
    // as well as refuse.
    EXPECT_FALSE(files.lockFile(fifo, std::chrono::milliseconds(0)));
}

TEST_F(LinuxFilesTest, TheDisplayComesFromTheEnvironment) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer only
    // tells whether the variable was set, which an empty copy could not.
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("DISPLAY", ":7.0", 1);
    EXPECT_EQ(files.displayName(), ":7.0");
    ::unsetenv("DISPLAY");
    EXPECT_EQ(files.displayName(), "");
    if (saved != nullptr) {
        ::setenv("DISPLAY", before.c_str(), 1);
    }
}

}  // namespace
}  // namespace stashpad::posix
