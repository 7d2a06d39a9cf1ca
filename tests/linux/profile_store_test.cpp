#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "persist/settings.h"
#include "qt/qt_profile_store.h"
#include "real_files.h"

namespace stashpad::testing {
namespace {

class QtProfileStoreTest : public ::testing::Test {
protected:
    std::string path() const { return dir / "profile.ini"; }

    // Writes with one store and reads with a fresh one, so the value went
    // through the file.
    std::optional<std::string> roundTrip(std::string_view value, bool asString) {
        {
            qt::QtProfileStore store(dir / "user.conf");
            const ProfileHandle h = store.openPrivateProfile(path());
            EXPECT_NE(h, NO_PROFILE);
            const bool written = asString ? store.writeString(h, APP_NAME, "Value", value)
                                          : store.writeData(h, APP_NAME, "Value", value);
            EXPECT_TRUE(written);
            EXPECT_TRUE(store.closePrivateProfile(h));
        }
        qt::QtProfileStore store(dir / "user.conf");
        const ProfileHandle h = store.openPrivateProfile(path());
        auto out = asString ? store.readString(h, APP_NAME, "Value")
                            : store.readData(h, APP_NAME, "Value");
        store.closePrivateProfile(h);
        return out;
    }

    TempDir dir;
};

TEST_F(QtProfileStoreTest, EveryByteValueOfAStringReadsBack) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
        const std::string single(1, static_cast<char>(b));
        EXPECT_EQ(roundTrip(single, true), single) << "byte " << b;
    }
    EXPECT_EQ(roundTrip(all, true), all);
}

TEST_F(QtProfileStoreTest, TextsThatLookLikeIniSyntaxReadBack) {
    for (const std::string text :
         {"a, b, c", "; comment", "# hash", "[Stashpad V3]", "key=value", "@ByteArray(x)",
          "@Invalid()", "  padded  ", "\"quoted\"", "back\\slash\\", "line\r\nbreak\n",
          "\xEF\xBB\xBF"
          "bom first",
          "bom \xEF\xBB\xBF inside", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "", "true", "\t",
          "=", "\\x41"}) {
        EXPECT_EQ(roundTrip(text, true), text) << text;
    }
}

TEST_F(QtProfileStoreTest, DataValuesReadBackWithEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(roundTrip(all, false), all);
    EXPECT_EQ(roundTrip(std::string("\x05\0\0\0", 4), false), std::string("\x05\0\0\0", 4));
    EXPECT_EQ(roundTrip("", false), "");
}

TEST_F(QtProfileStoreTest, HundredMegabyteValuesReadBack) {
    std::string text(100u << 20, 'x');
    for (std::size_t i = 0; i < text.size(); i += 4099) {
        text[i] = static_cast<char>(1 + i % 255);  // invalid UTF-8 here and there
    }
    EXPECT_EQ(roundTrip(text, true), text);
    text[0] = '\0';
    EXPECT_EQ(roundTrip(text, false), text);
}

TEST_F(QtProfileStoreTest, SizesCountTheTerminatorOfStrings) {
    qt::QtProfileStore store(dir / "user.conf");
    const ProfileHandle h = store.openPrivateProfile(path());
    store.writeString(h, APP_NAME, "Text", "abc");
    store.writeString(h, APP_NAME, "Empty", "");
    store.writeString(h, APP_NAME, "Raw", "\xFF\xFE");
    store.writeData(h, APP_NAME, "Data", std::string("\0\1\2\3", 4));

    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Text"), 4u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Empty"), 1u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Raw"), 3u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Data"), 4u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Missing"), std::nullopt);
    EXPECT_EQ(store.queryValueSize(h, "Other App", "Text"), std::nullopt);
    EXPECT_EQ(store.readData(h, APP_NAME, "Text"), std::string("abc\0", 4));
    store.closePrivateProfile(h);
}

TEST_F(QtProfileStoreTest, TheFileIsReadableIniInThePrivateMode) {
    qt::QtProfileStore store(dir / "user.conf");
    const ProfileHandle h = store.openPrivateProfile(path());
    store.writeString(h, APP_NAME, "Text1", "hello world");
    store.writeString(h, APP_NAME, "Text2", "caf\xC3\xA9 cr\xC3\xA8me");
    ASSERT_TRUE(store.closePrivateProfile(h));

    const std::string ini = readFile(path());
    EXPECT_NE(ini.find("[Stashpad%20V3]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Text1=@ByteArray(hello world\\0)"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Text2=caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos) << ini;
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(QtProfileStoreTest, TheUserProfileIsWrittenAtOnceInAPrivateDirectory) {
    const std::string user = dir / "config/stashpad/stashpad.conf";
    {
        qt::QtProfileStore store(user);
        EXPECT_TRUE(store.writeString(USER_PROFILE, APP_NAME, "Directory", "/some/where"));
        EXPECT_EQ(fileMode(user), 0600);
        EXPECT_EQ(fileMode(dir / "config/stashpad"), 0700);
        qt::QtProfileStore other(user);
        EXPECT_EQ(other.readString(USER_PROFILE, APP_NAME, "Directory"), "/some/where");
    }
}

TEST_F(QtProfileStoreTest, AnExistingFileKeepsItsOtherKeys) {
    writeFile(path(), "[Stashpad%20V3]\nText6=stale\nNumber=@ByteArray(x)\n");
    qt::QtProfileStore store(dir / "user.conf");
    const ProfileHandle h = store.openPrivateProfile(path());
    store.writeString(h, APP_NAME, "Text1", "new");
    ASSERT_TRUE(store.closePrivateProfile(h));

    const ProfileHandle again = store.openPrivateProfile(path());
    EXPECT_EQ(store.readString(again, APP_NAME, "Text6"), "stale");
    EXPECT_EQ(store.readString(again, APP_NAME, "Text1"), "new");
    auto keys = store.keys(again, APP_NAME);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Number", "Text1", "Text6"}));
    store.closePrivateProfile(again);
}

TEST_F(QtProfileStoreTest, OpenFailsWithoutADirectoryOrOnSomethingThatIsNoFile) {
    qt::QtProfileStore store(dir / "user.conf");
    std::filesystem::create_directory(dir / "adir");
    writeFile(dir / "afile", "");
    // Each failure tells the system's reason.
    const std::pair<std::string, int> cases[] = {
        {dir / "missing/profile.ini", ENOENT},
        {dir / "adir", EISDIR},
        {dir / "afile/profile.ini", ENOTDIR},
    };
    for (const auto& [path, error] : cases) {
        EXPECT_EQ(store.openPrivateProfile(path), NO_PROFILE) << path;
        EXPECT_EQ(store.lastError(), error) << path;
    }
}

// Counts the files that were renamed into a directory under a given name,
// that is, how often an atomic write replaced that file.
class ReplacementCounter {
public:
    ReplacementCounter(const std::string& directory, std::string name)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        ::inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO);
    }
    ~ReplacementCounter() { ::close(fd_); }
    ReplacementCounter(const ReplacementCounter&) = delete;
    ReplacementCounter& operator=(const ReplacementCounter&) = delete;

    // The replacements since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && name_ == event->name) {
                    ++count;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_;
    std::string name_;
};

// A Qt application whose event loop the test turns by hand.
struct EventLoop {
    EventLoop() : application(argc, argv) {}
    static void turn() { QCoreApplication::processEvents(); }

    int argc = 1;
    char name[16] = "profile_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application;
};

// A close stores four keys of the window state: the user-wide profile is
// written once for all of them, at the end of the turn of the event loop.
TEST_F(QtProfileStoreTest, TheUserProfileIsWrittenOnceForTheWritesOfOneTurn) {
    const std::string user = dir / "config/stashpad/stashpad.conf";
    std::filesystem::create_directories(dir / "config/stashpad");
    EventLoop loop;
    qt::QtProfileStore store(user);
    ReplacementCounter replacements(dir / "config/stashpad", "stashpad.conf");

    for (const std::string_view key : {KEY_POS_WINDOW, KEY_SETTINGS, KEY_FONT, KEY_COLOR}) {
        EXPECT_TRUE(store.writeData(USER_PROFILE, APP_NAME, key, "value of " + std::string(key)));
    }
    EXPECT_EQ(replacements.take(), 0) << "written before the turn ended";
    loop.turn();
    EXPECT_EQ(replacements.take(), 1);

    qt::QtProfileStore reader(user);
    for (const std::string_view key : {KEY_POS_WINDOW, KEY_SETTINGS, KEY_FONT, KEY_COLOR}) {
        EXPECT_EQ(reader.readData(USER_PROFILE, APP_NAME, key), "value of " + std::string(key));
    }
    EXPECT_EQ(fileMode(user), 0600);
}

// Nothing written is lost when the program ends before the turn does: the
// program's flush, or else the store going away, writes it.
TEST_F(QtProfileStoreTest, PendingUserValuesReachTheFileWhenTheProgramEnds) {
    const std::string user = dir / "stashpad.conf";
    EventLoop loop;
    {
        qt::QtProfileStore store(user);
        store.writeString(USER_PROFILE, APP_NAME, "Directory", "/flushed");
        EXPECT_TRUE(store.flushUserProfile());
        EXPECT_EQ(qt::QtProfileStore(user).readString(USER_PROFILE, APP_NAME, "Directory"),
                  "/flushed");
        store.writeString(USER_PROFILE, APP_NAME, "Directory", "/at the end");
    }
    EXPECT_EQ(qt::QtProfileStore(user).readString(USER_PROFILE, APP_NAME, "Directory"),
              "/at the end");
    loop.turn();  // the write the store had queued went with it
}

// Writing what a profile holds already is no change: no file is written.
TEST_F(QtProfileStoreTest, ValuesWrittenUnchangedWriteNoFile) {
    const std::string user = dir / "stashpad.conf";
    ReplacementCounter replacements(dir.path(), "stashpad.conf");
    ReplacementCounter clipFileReplacements(dir.path(), "profile.ini");
    qt::QtProfileStore store(user);
    for (int round = 0; round < 2; ++round) {
        store.writeData(USER_PROFILE, APP_NAME, KEY_SETTINGS, std::string(20, '\1'));
        const ProfileHandle h = store.openPrivateProfile(path());
        store.writeData(h, APP_NAME, "Number", std::string(4, '\0'));
        store.writeString(h, APP_NAME, "Text1", "same text");
        store.writeString(h, APP_NAME, "Text2", "caf\xC3\xA9");
        EXPECT_TRUE(store.closePrivateProfile(h));
    }
    EXPECT_EQ(replacements.take(), 1);
    EXPECT_EQ(clipFileReplacements.take(), 1);

    const ProfileHandle h = store.openPrivateProfile(path());
    store.writeString(h, APP_NAME, "Text1", "a new text");
    EXPECT_TRUE(store.closePrivateProfile(h));
    EXPECT_EQ(clipFileReplacements.take(), 1) << "a change is written";
}

}  // namespace
}  // namespace stashpad::testing
