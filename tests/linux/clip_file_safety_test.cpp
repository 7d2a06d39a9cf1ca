// SPDX-License-Identifier: GPL-3.0-or-later
// The clip file on real files: whatever happens during a save, the file on
// disk stays whole, and whatever a file holds, loading it is safe.

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <QLockFile>
#include <QString>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "real_files.h"

namespace stashpad::testing {
namespace {

using fakes::FakeSounds;

// Runs `body` in a child process and returns its exit code.
int inChildProcess(const std::function<int()>& body) {
    // The body runs in a forked copy of the process, so the limits, user ids and signal settings
    // it changes end with the child. A failed gtest check in there would not reach the parent
    // either, so a body reports through its return value.
    const pid_t pid = ::fork();
    // _exit skips static destructors and exit handlers, which belong to the parent's run of the
    // tests.
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus the signal's number, as shells do: SIGALRM, 14 on
    // Linux, comes back as 142. Bodies return small codes, so the two ranges stay apart.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Spells an absent text as "<absent>", so that a comparison can tell it from an empty one.
std::vector<std::string> textsOf(const MainState& state) {
    std::vector<std::string> out;
    for (const Clip& clip : state.clips) {
        out.push_back(clip.text.value_or("<absent>"));
    }
    return out;
}

class ClipFileSafetyTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(ClipFileSafetyTest, AListSurvivesASaveAndALoadInPrivateFiles) {
    std::string all;
    // Starts at 1, so the text holds every byte value but NUL: line ends, quotes, backslashes and
    // sequences that are not valid UTF-8.
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    RealStoreApp app(dir.path());
    app.setTexts({"first\r\nline", all, "", "caf\xC3\xA9", "five", "six"});
    app.window.state->clips[1].name = "bytes";
    ASSERT_TRUE(app.save());

    // A second app on the same directory has its own state, so what it shows can only have come
    // from the files.
    RealStoreApp again(dir.path());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(textsOf(*again.window.state), textsOf(*app.window.state));
    EXPECT_EQ(again.window.state->clips[1].name, "bytes");
    EXPECT_EQ(fileMode(app.clipFile()), 0600);
    EXPECT_EQ(fileMode(dir / "config/stashpad.conf"), 0600);
}

TEST_F(ClipFileSafetyTest, TheDefaultDirectoryIsMadePrivate) {
    posix::LinuxFiles files;
    // Two levels are missing here, as nothing has made `data` yet.
    const std::string target = dir / "data/stashpad";
    EXPECT_TRUE(files.makePrivateDirectory(target));
    EXPECT_EQ(fileMode(target), 0700);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    EXPECT_EQ(files.defaultSaveDirectory(), target);
}

struct DamagedFile {
    const char* what;
    std::string contents;
};

class DamagedFileTest : public ClipFileSafetyTest,
                        public ::testing::WithParamInterface<DamagedFile> {};

// Loading never crashes nor builds a huge list, and the next save writes a
// file that loads back to the same list.
TEST_P(DamagedFileTest, LoadsWhatItCanAndTheNextSaveIsSound) {
    RealStoreApp app(dir.path());
    writeFile(app.clipFile(), GetParam().contents);

    // The result is not checked, since a damaged file may be refused or read in part. What counts
    // is the state it leaves.
    app.load();
    const MainState& loaded = *app.window.state;
    EXPECT_GE(clipCount(loaded), PERMANENT_CLIP_COUNT);
    // The longest sound list among the cases has seven clips, while "absurd Number" claims
    // 0xffffffff of them. The bound catches a loader that believes such a count.
    EXPECT_LE(clipCount(loaded), 16u);
    // Copied before the save, because `loaded` refers to the app's live state.
    const std::vector<std::string> texts = textsOf(loaded);

    ASSERT_TRUE(app.save());
    RealStoreApp again(dir.path());
    again.load();
    std::vector<std::string> reloaded = textsOf(*again.window.state);
    // Stops at the shorter list, so a difference in length fails the comparison below instead of
    // reading past the end.
    for (std::size_t i = 0; i < texts.size() && i < reloaded.size(); ++i) {
        if (texts[i] == "<absent>") {
            reloaded[i] = "<absent>";  // an absent text is saved as an empty one
        }
    }
    EXPECT_EQ(reloaded, texts);
}

// The fixed seed gives the same bytes on every run, so a failing case can be repeated.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(random());
    }
    return out;
}

// A well-formed file in the QSettings INI format, where %20 stands for a space. Number is a
// four-byte little-endian count: \a is byte 7, matching the seven texts.
const std::string SOUND =
    "[Stashpad%20V3]\nNumber=@ByteArray(\\a\\0\\0\\0)\nText1=one\nName1=\nText2=two\nName2=\n"
    "Text3=three\nName3=\nText4=four\nName4=\nText5=five\nName5=\nText6=six\nName6=\n"
    "Text7=seven\nName7=\n";

// Tests are named by position, case0 onwards, because gtest names allow no spaces and `what` has
// them. A case added in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFileTest,
    ::testing::Values(
        DamagedFile{"sound", SOUND}, DamagedFile{"truncated", SOUND.substr(0, SOUND.size() / 2)},
        DamagedFile{"binary garbage", randomBytes(64 * 1024, 1)},
        DamagedFile{"garbage after a sound start", SOUND + randomBytes(4096, 2)},
        DamagedFile{"absurd Number",
                    "[Stashpad%20V3]\nNumber=@ByteArray(\\xff\\xff\\xff\\xff)\nText1=a\nText2=b\n"},
        DamagedFile{"Number as text", "[Stashpad%20V3]\nNumber=seven\nText1=a\n"},
        DamagedFile{"keys missing", "[Stashpad%20V3]\nNumber=@ByteArray(\\x6\\0\\0\\0)\nText2=b\n"},
        DamagedFile{"invalid UTF-8",
                    "[Stashpad%20V3]\nNumber=@ByteArray(\\x1\\0\\0\\0)\nText1=\xff\xfe\xc3(\n"},
        DamagedFile{"broken escapes",
                    "[Stashpad%20V3]\nText1=@ByteArray(\\x\nText2=\"open quote\nText3=\\\n"},
        DamagedFile{"hostile key", "[Stashpad%20V3]\nText4294967295=far\nText1=near\n"},
        DamagedFile{"nested variant", "[Stashpad%20V3]\nNumber=@ByteArray(\\x2\\0\\0\\0)\nText1=" +
                                          nestedVariantValue(30000) + "\nText2=two\n"},
        DamagedFile{"other kinds", "[Stashpad%20V3]\nNumber=@Rect(1 2 3 4)\nText1=@Size(1 2)\n"},
        DamagedFile{"empty file", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ClipFileSafetyTest, AHundredMegabyteTextInTheFileLoads) {
    RealStoreApp app(dir.path());
    // 100 << 20 is 104,857,600 bytes, all in one value on one line of the file.
    const std::string huge(100u << 20, 'h');
    writeFile(app.clipFile(),
              "[Stashpad%20V3]\nNumber=@ByteArray(\\x1\\0\\0\\0)\nText1=" + huge + "\n");
    ASSERT_TRUE(app.load());
    EXPECT_EQ(app.window.state->clips[0].text, huge);
}

// A save directory chosen before it existed is made at the save, with its
// missing parents, each for the user alone; one that cannot be made fails
// the save with the system's reason.
TEST_F(ClipFileSafetyTest, ASaveMakesTheMissingDirectoryWithItsParentsPrivate) {
    RealStoreApp app(dir.path());
    app.load();
    writeFile(dir / "a file", "x");
    const struct {
        std::string directory;
        bool saves;
    } cases[] = {
        {dir / "new/deeper/clips", true},
        {dir / "new/other", true},  // "new" exists already
        {dir / "a file/clips", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        fakes::FakeNotifier notifier;
        app.platform.notifier = &notifier;
        app.profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, c.directory);
        app.setTexts({"into " + c.directory});
        EXPECT_EQ(app.save(), c.saves);
        if (c.saves) {
            EXPECT_TRUE(notifier.shown.empty());
            EXPECT_EQ(fileMode(c.directory + "/Stashpad.INI"), 0600);
        } else {
            EXPECT_EQ(notifier.texts(),
                      std::vector<std::string>{"Could not make the folder " + c.directory +
                                               " for the clips: Not a directory"});
        }
    }
    for (const std::string made : {"new", "new/deeper", "new/deeper/clips", "new/other"}) {
        EXPECT_EQ(fileMode(dir / made), 0700) << made;
    }
    EXPECT_EQ(readFile(dir / "a file"), "x");
}

// Whatever stops a save, the old file stays as it was.
class FailedSaveTest : public ClipFileSafetyTest {
protected:
    void SetUp() override {
        RealStoreApp app(dir.path());
        app.setTexts({"old 1", "old 2", "old 3", "old 4", "old 5"});
        ASSERT_TRUE(app.save());
        // The raw bytes are kept, so a later check notices a rewrite even if it would load as the
        // same list.
        oldFile = readFile(app.clipFile());
    }
    void expectOldFileWhole() {
        RealStoreApp app(dir.path());
        // The bytes are compared before the load, so nothing the load does can influence that
        // check.
        EXPECT_EQ(readFile(app.clipFile()), oldFile);
        app.load();
        EXPECT_EQ(textsOf(*app.window.state),
                  (std::vector<std::string>{"old 1", "old 2", "old 3", "old 4", "old 5"}));
    }
    static std::vector<std::string> bigList() {
        // 20 texts of 10,000 bytes make 200,000 bytes, well over the 65,536-byte limit that the
        // full-disk test sets.
        return std::vector<std::string>(20, std::string(10000, 'n'));
    }

    std::string oldFile;
};

TEST_F(FailedSaveTest, AFullDiskFailsTheSaveWithAnErrorBeep) {
    const int result = inChildProcess([&] {
        RealStoreApp app(dir.path());
        app.load();
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};  // files stop growing here
        ::setrlimit(RLIMIT_FSIZE, &limit);
        app.setTexts(bigList());
        fakes::FakeNotifier notifier;
        app.platform.notifier = &notifier;
        app.window.platform.windows.sendMessage(fakes::MAIN_WINDOW, MSG_COMMAND, IDM_SAVENOW,
                                                CMDSRC_MENU);
        if (notifier.texts() != std::vector<std::string>{"Could not save the clips to " +
                                                         app.clipFile() + ": File too large"}) {
            return 2;  // the failure is told with the system's reason
        }
        return app.fakes.sounds.count(FakeSounds::Kind::Error) == 1 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    expectOldFileWhole();
}

TEST_F(FailedSaveTest, AReadOnlyDirectoryFailsTheSave) {
    RealStoreApp owner(dir.path());
    const std::string clips = owner.clipDirectory();
    const int result = inChildProcess([&] {
        // File modes do not hold root back, so under root the read-only directory would not fail
        // the save.
        if (::geteuid() == 0) {
            // Root writes anywhere: save as an ordinary user instead.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
                if (::chown(entry.path().c_str(), 65534, 65534) != 0) {
                    return 3;
                }
            }
            // The recursive walk does not yield the top directory, so it is handed over here. The
            // group must change before the user: after setuid the process no longer has the right
            // to change its group.
            if (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
                ::setuid(65534) != 0) {
                return 3;
            }
        }
        ::chmod(clips.c_str(), 0500);
        // By now the directory has mode 0500: it can be listed and entered, but no file can be
        // created in it.
        RealStoreApp app(dir.path());
        app.setTexts(bigList());
        if (app.save()) {
            return 1;
        }
        // Exit codes: 0 is the expected refusal, 1 a save that went through, 2 a wrong error and 3
        // a failed change of user.
        return app.profile.lastError() == EACCES ? 0 : 2;
    });
    ::chmod(clips.c_str(), 0700);
    EXPECT_EQ(result, 0);
    expectOldFileWhole();
}

// The save directory is the user's choice: when it is not there at a save
// it is made again, private, and the file that went with it is untouched.
TEST_F(FailedSaveTest, AVanishedDirectoryIsMadeAgainPrivateAndTheMovedFileKept) {
    RealStoreApp app(dir.path());
    app.load();
    std::filesystem::rename(app.clipDirectory(), dir / "moved");
    app.setTexts({"after the move"});
    EXPECT_TRUE(app.save());
    EXPECT_EQ(fileMode(app.clipDirectory()), 0700);
    RealStoreApp again(dir.path());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.window.state->clips[0].text, "after the move");
    std::filesystem::remove_all(app.clipDirectory());
    std::filesystem::rename(dir / "moved", app.clipDirectory());
    expectOldFileWhole();
}

// Kills a process in the middle of saving, again and again: each time the
// file holds one whole version of the list, the old one or the new one.
TEST_F(ClipFileSafetyTest, KillingTheProgramDuringASaveLeavesAWholeFile) {
    constexpr int CLIPS = 20;
    // 20 texts of 256 KiB make 5 MiB a save, which gives the kill a good chance of landing inside
    // one.
    constexpr std::size_t BYTES = 256 * 1024;
    std::mt19937 random(42);
    {
        RealStoreApp app(dir.path());
        // The part before the colon names the version a text belongs to. These first texts are
        // only three bytes long, hence the exception for v0 in the size check below.
        app.setTexts(std::vector<std::string>(CLIPS, "v0:"));
        ASSERT_TRUE(app.save());
    }
    for (int round = 0; round < 8; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(STASHPAD_SAVE_LOOP, STASHPAD_SAVE_LOOP, dir.path().c_str(),
                    std::to_string(CLIPS).c_str(), std::to_string(BYTES).c_str(), nullptr);
            ::_exit(127);
        }
        // Waits 50 to 449 ms, so the kills fall at different points of the helper's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A helper that had already exited, for example with 127 because it could not be started,
        // shows an exit status here and not a signal. The round would then have proved nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself: " << status;

        RealStoreApp app(dir.path());
        ASSERT_TRUE(app.load()) << "round " << round;
        const MainState& state = *app.window.state;
        ASSERT_EQ(clipCount(state), static_cast<std::uint32_t>(CLIPS));
        const std::string first = *state.clips[0].text;
        // "v0:" gives "v0". Each clip must carry the version of the first, or the file mixes two
        // saves.
        const std::string version = first.substr(0, first.find(':'));
        for (const Clip& clip : state.clips) {
            ASSERT_TRUE(clip.text);
            EXPECT_EQ(clip.text->substr(0, clip.text->find(':')), version) << "mixed versions";
            if (version != "v0") {
                EXPECT_EQ(clip.text->size(), BYTES) << "a cut text";
            }
        }
    }
}

// An export that fails tells the system's reason.
TEST(LinuxFilesTest, AFailedWriteTellsTheSystemsReason) {
    posix::LinuxFiles files;
    // The two cases fail at different steps: the first path cannot be opened, while /dev/full
    // opens but refuses what is written to it.
    const std::pair<std::string, int> cases[] = {{"/nonexistent/dir/out.txt", ENOENT},
                                                 {"/dev/full", ENOSPC}};
    for (const auto& [path, error] : cases) {
        EXPECT_FALSE(files.writeFile(path, std::string(1 << 16, 'x'))) << path;
        EXPECT_EQ(files.lastError(), error) << path;
    }
}

// A kill in the middle of a save leaves the temporary file of the write
// behind; it is as private as the clip file, whatever the umask.
TEST_F(ClipFileSafetyTest, AKillDuringASaveLeavesOnlyPrivateFiles) {
    {
        RealStoreApp app(dir.path());
        app.setTexts({"v0:"});
        ASSERT_TRUE(app.save());
    }
    const std::string clips = RealStoreApp(dir.path()).clipDirectory();
    // The watch is set up before the first helper starts, so a file it creates early is not
    // missed.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ::inotify_add_watch(watch, clips.c_str(), IN_CREATE);
    bool temporaryLeft = false;
    const auto isTemporary = [](const std::string& name) {
        // The final dot keeps the clip file itself from matching.
        return name.starts_with("Stashpad.INI.");
    };
    // A kill can come too late, after the temporary file has already taken its final name, so a
    // round that leaves none is repeated, up to eight in all.
    for (int round = 0; round < 8 && !temporaryLeft; ++round) {
        // The child's umask of 022 would leave a file created with 0666 at 0644, so mode 0600 has
        // to come from the save itself.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::umask(022);
            ::execl(STASHPAD_SAVE_LOOP, STASHPAD_SAVE_LOOP, dir.path().c_str(), "20",
                    std::to_string(256 * 1024).c_str(), nullptr);
            ::_exit(127);
        }
        // Killed as soon as it has made the temporary file of a write.
        alignas(inotify_event) char buffer[4096];
        for (bool created = false; !created;) {
            pollfd ready{watch, POLLIN, 0};
            // Gives up after 60 seconds. FAIL returns from the test at once, so the helper is
            // killed and reaped first.
            if (::poll(&ready, 1, 60000) != 1) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                FAIL() << "the helper made no temporary file";
            }
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            // One read can return several events. Each is a fixed header followed by `len` bytes
            // of name, so the step to the next is the sum of both.
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                created = created || (event->len > 0 && isTemporary(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        for (const auto& entry : std::filesystem::directory_iterator(clips)) {
            EXPECT_EQ(fileMode(entry.path()), 0600) << entry.path();
            temporaryLeft = temporaryLeft || isTemporary(entry.path().filename());
        }
    }
    ::close(watch);
    // Without a leftover, the mode checks above would have seen only finished files.
    EXPECT_TRUE(temporaryLeft) << "no kill came while a write was under way";
    RealStoreApp after(dir.path());
    EXPECT_TRUE(after.load()) << "the clip file is whole";
}

// A lock file that someone else planted beside the clip file, and holds,
// neither holds a save up nor fails it: the saves' own lock is another file,
// and no save waits on one without a bound.
TEST_F(ClipFileSafetyTest, APlantedLockFileDoesNotHoldASaveUp) {
    RealStoreApp app(dir.path());
    app.setTexts({"kept"});
    QLockFile planted(QString::fromStdString(app.clipFile() + ".lock"));
    // The parent holds the lock while the child saves, so to the child it belongs to another live
    // process.
    ASSERT_TRUE(planted.lock());
    const int code = inChildProcess([&] {
        ::alarm(60);  // a save that waits ends the child with SIGALRM
        return app.save() ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << (code == 128 + SIGALRM ? "the save waited" : "the save failed");
    RealStoreApp again(dir.path());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.window.state->clips[0].text, "kept");
}

// Every save leaves the clip file and the user profile private, whatever
// mode they had.
TEST_F(ClipFileSafetyTest, EverySaveLeavesTheFilesPrivate) {
    for (const mode_t mode : {0644, 0666}) {
        RealStoreApp app(dir.path());
        app.load();
        app.setTexts({"text " + std::to_string(mode)});
        ASSERT_TRUE(app.save());
        ::chmod(app.clipFile().c_str(), mode);
        ::chmod((dir / "config/stashpad.conf").c_str(), mode);
        app.setTexts({"changed " + std::to_string(mode)});
        app.profile.writeString(USER_PROFILE, APP_NAME, "Probe", std::to_string(mode));
        ASSERT_TRUE(app.save());
        ASSERT_TRUE(app.profile.flushUserProfile());
        EXPECT_EQ(fileMode(app.clipFile()), 0600) << std::oct << mode;
        EXPECT_EQ(fileMode(dir / "config/stashpad.conf"), 0600) << std::oct << mode;
    }
}

// A symlink named like the clip file, in a directory others can write, is
// not read, and the save replaces the link, never its target.
TEST_F(ClipFileSafetyTest, ASymlinkAtTheClipFilesNameIsReplacedNotFollowed) {
    RealStoreApp app(dir.path());
    const std::string target = dir / "bashrc";
    // The contents are a valid one-clip file, so the load below can fail only because of the link.
    const std::string planted =
        "[Stashpad%20V3]\nNumber=@ByteArray(\\x1\\0\\0\\0)\nText1=planted\n";
    writeFile(target, planted);
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, app.clipFile());

    EXPECT_FALSE(app.load()) << "read through the link";
    app.setTexts({"mine"});
    ASSERT_TRUE(app.save());
    EXPECT_FALSE(std::filesystem::is_symlink(app.clipFile()));
    EXPECT_EQ(fileMode(app.clipFile()), 0600);
    // Writing through the link would change the target's bytes, and setting the mode through it
    // would turn 0644 into 0600. Both are checked.
    EXPECT_EQ(readFile(target), planted);
    EXPECT_EQ(fileMode(target), 0644);
}

// Two desktops that loaded the same clip file save at the same moment, round
// after round, each in a process of its own: both saves succeed, and both
// lists are in the folder's files afterwards, one of them beside the other.
TEST_F(ClipFileSafetyTest, TwoDesktopsSavingAtOnceBothKeepTheirClips) {
    const std::string shared = dir / "shared";
    const auto pointedAtShared = [&](const std::string& name) {
        auto app = std::make_unique<RealStoreApp>(dir / name);
        app->profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, shared);
        return app;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove_all(shared);
        {
            auto first = pointedAtShared("first");
            first->setTexts({"before"});
            ASSERT_TRUE(first->save());
        }
        // Each has loaded before either saves.
        int gate[2];
        int ready[2];
        ASSERT_EQ(::pipe(gate), 0);
        ASSERT_EQ(::pipe(ready), 0);
        const std::string desktops[] = {":1", ":2"};
        std::vector<pid_t> children;
        for (const std::string& display : desktops) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                ::close(ready[0]);
                ::alarm(60);
                ::setenv("DISPLAY", display.c_str(), 1);
                auto app = pointedAtShared("desktop" + display.substr(1));
                if (!app->load()) {
                    ::_exit(3);
                }
                app->setTexts({"desktop " + display + " round " + std::to_string(round)});
                char go = 0;
                if (::write(ready[1], &go, 1) != 1) {
                    ::_exit(4);
                }
                while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
                }
                ::_exit(app->save() ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(ready[1]);
        char loaded[2];
        for (std::size_t got = 0; got < sizeof loaded;) {
            const ssize_t n = ::read(ready[0], loaded + got, sizeof loaded - got);
            if (n == 0 || (n < 0 && errno != EINTR)) {
                break;
            }
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        ::close(ready[0]);
        ::close(gate[1]);  // both start their save
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "a save failed or did not end: " << status;
        }

        std::set<std::string> found;
        RealStoreApp reader(dir / "reader");
        for (const auto& entry : std::filesystem::directory_iterator(shared)) {
            const std::string name = entry.path().filename();
            if (!name.starts_with("Stashpad") || !name.ends_with(".INI")) {
                continue;
            }
            const ProfileHandle file = reader.profile.openPrivateProfile(entry.path());
            ASSERT_NE(file, NO_PROFILE) << name;
            if (auto text = reader.profile.readString(file, APP_NAME, "Text1")) {
                found.insert(*text);
            }
            reader.profile.closePrivateProfile(file);
        }
        for (const std::string& display : desktops) {
            EXPECT_EQ(found.count("desktop " + display + " round " + std::to_string(round)), 1u)
                << display << "'s clips are in no file";
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace stashpad::testing
