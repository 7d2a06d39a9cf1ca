// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include "persist/settings.h"
#include "qt/base/qt_profile_store.h"
#include "real_files.h"

namespace stashpad::testing {
namespace {

// Checks the profile store against real files in a temporary directory. Values are written through
// one store and then read through a later open, through a second store, through QSettings or as
// raw file text, so that the file itself is tested and not only what a store holds in memory. Two
// kinds of profile appear: the user profile, whose path goes to the store's constructor and which
// is addressed as USER_PROFILE, and private profiles, which are opened by path and must be closed
// before their file is checked. Later tests count how often a file is replaced and turn a Qt event
// loop by hand.
class QtProfileStoreTest : public ::testing::Test {
protected:
    std::string path() const { return dir / "profile.ini"; }

    // Writes with one store and reads with a fresh one, so the value went
    // through the file.
    std::optional<std::string> roundTrip(std::string_view value, bool asString) {
        {
            // The inner scope destroys the writing store before the reading one is made, so
            // nothing can be answered from its memory. The user.conf path only satisfies the
            // constructor; the value travels through profile.ini.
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

    // GoogleTest builds a new fixture for each test, so tests share no files. Within one test
    // path() stays the same, and repeated round trips overwrite the same key in the same file.
    TempDir dir;
};

TEST_F(QtProfileStoreTest, EveryByteValueOfAStringReadsBack) {
    std::string all;
    // Starts at 1 because a string value ends at its NUL; byte 0 is left to the data test. From
    // 128 up, a single byte is not valid UTF-8, so those rounds check text that a QString could
    // not carry unchanged.
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
        const std::string single(1, static_cast<char>(b));
        EXPECT_EQ(roundTrip(single, true), single) << "byte " << b;
    }
    EXPECT_EQ(roundTrip(all, true), all);
}

TEST_F(QtProfileStoreTest, TextsThatLookLikeIniSyntaxReadBack) {
    // The byte order mark stands in a literal of its own because "b" is a hex digit: written
    // together, \xBF would swallow the first letter of "bom".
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
    // The explicit length keeps the three NULs; built from the pointer alone, the string would end
    // after the first byte.
    EXPECT_EQ(roundTrip(std::string("\x05\0\0\0", 4), false), std::string("\x05\0\0\0", 4));
    // Compared with an optional, "" matches only a value that is present and empty, so an absent
    // value fails here.
    EXPECT_EQ(roundTrip("", false), "");
}

TEST_F(QtProfileStoreTest, HundredMegabyteValuesReadBack) {
    std::string text(100u << 20, 'x');
    // The stride of 4099 scatters odd bytes over the text, and 1 + i % 255 stays within 1 to 255,
    // so no NUL gets into the string round. At i = 4099 the remainder is 19 and the byte becomes
    // 20.
    for (std::size_t i = 0; i < text.size(); i += 4099) {
        text[i] = static_cast<char>(1 + i % 255);  // invalid UTF-8 here and there
    }
    EXPECT_EQ(roundTrip(text, true), text);
    // A NUL at the very front would cut a string to nothing, so this round goes through the data
    // calls.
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

    // Three characters and the terminator make 4. "Raw" likewise counts its two stored bytes plus
    // one, not the length of some converted text, while the four data bytes below count as 4.
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Text"), 4u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Empty"), 1u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Raw"), 3u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Data"), 4u);
    EXPECT_EQ(store.queryValueSize(h, APP_NAME, "Missing"), std::nullopt);
    EXPECT_EQ(store.queryValueSize(h, "Other App", "Text"), std::nullopt);
    // Read as data, a string shows the terminator that its size counts.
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
    // The space in the group name is escaped as %20, so a search for the plain name would find
    // nothing.
    EXPECT_NE(ini.find("[Stashpad%20V3]"), std::string::npos) << ini;
    // In this private profile, ASCII text is expected as a byte array with its terminator written
    // as a backslash and a zero, whereas the valid UTF-8 text beyond ASCII below stands as plain
    // text without one.
    EXPECT_NE(ini.find("Text1=@ByteArray(hello world\\0)"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Text2=caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos) << ini;
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(QtProfileStoreTest, TheUserProfileIsWrittenAtOnceInAPrivateDirectory) {
    // Neither directory exists yet, so the store has to create both before it can write the file.
    const std::string user = dir / "config/stashpad/stashpad.conf";
    {
        qt::QtProfileStore store(user);
        EXPECT_TRUE(store.writeString(USER_PROFILE, APP_NAME, "Directory", "/some/where"));
        EXPECT_EQ(fileMode(user), 0600);
        EXPECT_EQ(fileMode(dir / "config/stashpad"), 0700);
        // The first store is still alive here, so the value must have reached the file with the
        // write itself and not with the destructor. No EventLoop is set up in this test; with one,
        // the write waits for the end of the turn.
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

    // Opening the path again after the close makes the same store show both the key it left alone
    // and the one it added.
    const ProfileHandle again = store.openPrivateProfile(path());
    EXPECT_EQ(store.readString(again, APP_NAME, "Text6"), "stale");
    EXPECT_EQ(store.readString(again, APP_NAME, "Text1"), "new");
    auto keys = store.keys(again, APP_NAME);
    // Sorted so that the check does not depend on the order in which keys() lists them.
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
        // Read right after the failed open, before another call on the store can change the error.
        EXPECT_EQ(store.lastError(), error) << path;
    }
}

// Builds the "group/key" form that QSettings expects: "Value0" becomes "Stashpad V3/Value0". The
// space stays plain here, since QSettings does the escaping for the file itself.
QString qtKey(std::string_view key) {
    return QString::fromUtf8(APP_NAME.data(), static_cast<qsizetype>(APP_NAME.size())) +
           QLatin1Char('/') + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Passing the length keeps NULs inside the value, which a conversion from a C string would cut
// off.
QByteArray qtBytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The flag chooses the pair of types to compare: writeString with QString, or writeData with
// QByteArray. Bytes marked as a string must be valid UTF-8, because QString::fromUtf8 replaces
// invalid sequences and the comparison would then fail.
struct CompatibleValue {
    std::string bytes;
    bool asString;
};

// Values that exercise every rule of the format: escapes, quotes, lists,
// a leading "@", text beyond ASCII, a NUL before hex digits.
std::vector<CompatibleValue> compatibleValues() {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    // The seven-byte value is split into several literals so that each escape ends where it
    // should: joined, "\0" and "1a" would begin with the single byte \01.
    // LargeFilesReadAsQSettingsWritesThem counts on there being 12 entries.
    return {
        {"plain", true},
        {"a, b; c = d", true},
        {"  padded  ", true},
        {"@ByteArray(not bytes)", true},
        {"@@twice", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F", true},
        {"tab\there\r\nnew \"line\" back\\slash", true},
        {"", true},
        {std::string("\0"
                     "1a\x05"
                     "f\xff"
                     "9",
                     7),
         false},
        {all, false},
        {"a, b; c = d", false},
        {"", false},
    };
}

// The files the store writes are read by QSettings as the same values.
TEST_F(QtProfileStoreTest, QSettingsReadsTheValuesTheStoreWrites) {
    const std::vector<CompatibleValue> values = compatibleValues();
    {
        qt::QtProfileStore store(path());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string key = "Value" + std::to_string(i);
            const auto& [bytes, asString] = values[i];
            asString ? store.writeString(USER_PROFILE, APP_NAME, key, bytes)
                     : store.writeData(USER_PROFILE, APP_NAME, key, bytes);
        }
        // Flushed and checked here, so that a failed write stops the test before QSettings reads
        // the file.
        ASSERT_TRUE(store.flushUserProfile());
    }
    QSettings settings(QString::fromStdString(path()), QSettings::IniFormat);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QVariant value = settings.value(qtKey("Value" + std::to_string(i)));
        const auto& [bytes, asString] = values[i];
        if (asString) {
            // The type matters as well as the content: a byte array converts to the same text
            // through toString, so comparing the text alone would hide a string stored as data.
            EXPECT_EQ(value.typeId(), QMetaType::QString) << i;
            EXPECT_EQ(value.toString().toUtf8(), qtBytes(bytes)) << i;
        } else {
            EXPECT_EQ(value.typeId(), QMetaType::QByteArray) << i;
            EXPECT_EQ(value.toByteArray(), qtBytes(bytes)) << i;
        }
    }
}

// And the store reads what QSettings wrote, byte for byte.
TEST_F(QtProfileStoreTest, TheStoreReadsTheValuesQSettingsWrites) {
    const std::vector<CompatibleValue> values = compatibleValues();
    {
        QSettings settings(QString::fromStdString(path()), QSettings::IniFormat);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& [bytes, asString] = values[i];
            settings.setValue(
                qtKey("Value" + std::to_string(i)),
                asString ? QVariant(QString::fromUtf8(qtBytes(bytes))) : QVariant(qtBytes(bytes)));
        }
        // A key in another group, to show that the store finds values by group and not only under
        // APP_NAME.
        settings.setValue(QStringLiteral("Other Group/Key"), QStringLiteral("other"));
        settings.sync();
    }
    qt::QtProfileStore store(path());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string key = "Value" + std::to_string(i);
        const auto& [bytes, asString] = values[i];
        if (asString) {
            EXPECT_EQ(store.readString(USER_PROFILE, APP_NAME, key), bytes) << i;
            // The size includes a terminator even though QSettings stored none in the file; the
            // data branch below expects the bare length.
            EXPECT_EQ(store.queryValueSize(USER_PROFILE, APP_NAME, key), bytes.size() + 1) << i;
        } else {
            EXPECT_EQ(store.readData(USER_PROFILE, APP_NAME, key), bytes) << i;
            EXPECT_EQ(store.queryValueSize(USER_PROFILE, APP_NAME, key), bytes.size()) << i;
        }
    }
    EXPECT_EQ(store.readString(USER_PROFILE, "Other Group", "Key"), "other");
}

// Hand-edited forms QSettings accepts read as it reads them.
TEST_F(QtProfileStoreTest, HandWrittenFormsReadAsQSettingsReadsThem) {
    writeFile(path(),
              "; a comment\n[Stashpad%20V3]\n"
              "Quoted=\"  a, b  \"\n"
              "Trailing=text   ; and a comment\n"
              "List=one, two,three\n"
              "Continued=first \\\n  second\n"
              "Octal=\\101\\x42C\n"
              "Explicit=@String(text)\n"
              "Escaped%41Key=yes\n");
    // The expected values come from QSettings reading the same file, not from literals, so the two
    // readers are compared directly. In the file %41 stands for "A", which is why the last key is
    // looked up as "EscapedAKey".
    QSettings settings(QString::fromStdString(path()), QSettings::IniFormat);
    qt::QtProfileStore store(path());
    for (const std::string key :
         {"Quoted", "Trailing", "Continued", "Octal", "Explicit", "EscapedAKey"}) {
        EXPECT_EQ(store.readString(USER_PROFILE, APP_NAME, key),
                  settings.value(qtKey(key)).toString().toStdString())
            << key;
    }
    // Checked apart from the others because QSettings reads unquoted commas as a list, and a list
    // of several entries converts to an empty string. The store joins the entries with ", ", so
    // "two,three" gains a space.
    EXPECT_EQ(store.readString(USER_PROFILE, APP_NAME, "List"), "one, two, three");
}

// Values of kinds Stashpad never stores read as absent, without ever being
// decoded; the rest of the file loads. The nested one overflows the stack of
// a loader that recurses without a limit.
TEST_F(QtProfileStoreTest, ValuesOfOtherKindsReadAsAbsentAndTheRestLoads) {
    const std::string others[] = {
        nestedVariantValue(30000),
        "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x5)",
        "@Rect(1 2 3 4)",
        "@Size(1 2)",
        "@Point(1 2)",
        "@DateTime(\\0\\0\\0\\x10)",
        "@Invalid()",
        "@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1), @Rect(1 2 3 4)",
    };
    for (const std::string& other : others) {
        // Each value is tried through both routes: the first name as the user profile, the second
        // as a private profile opened by path.
        for (const std::string name : {"stashpad.conf", "Stashpad.INI"}) {
            const std::string file = dir / name;
            writeFile(file, "[Stashpad%20V3]\nDirectory=/before\nFont.MLE=" + other +
                                "\nColor.MLE=@ByteArray(\\x1)\n");
            qt::QtProfileStore store(file);
            const ProfileHandle h =
                name == "Stashpad.INI" ? store.openPrivateProfile(file) : USER_PROFILE;
            ASSERT_NE(h, NO_PROFILE);
            // A failure prints the length instead of the value, since the nested one is far too
            // long for a log but can still be told by its size.
            EXPECT_EQ(store.queryValueSize(h, APP_NAME, KEY_FONT), std::nullopt) << other.size();
            EXPECT_EQ(store.readData(h, APP_NAME, KEY_FONT), std::nullopt) << other.size();
            EXPECT_EQ(store.readString(h, APP_NAME, "Directory"), "/before");
            EXPECT_EQ(store.readData(h, APP_NAME, KEY_COLOR), "\x01");
            // A write of a sound value replaces it.
            store.writeString(h, APP_NAME, KEY_FONT, "Sans,10");
            EXPECT_EQ(store.readString(h, APP_NAME, KEY_FONT), "Sans,10");
            if (h != USER_PROFILE) {
                EXPECT_TRUE(store.closePrivateProfile(h));
            }
        }
    }
}

// Files beyond a megabyte are read a piece at a time: every value reads as
// QSettings wrote it, the large ones and those across the pieces included.
TEST_F(QtProfileStoreTest, LargeFilesReadAsQSettingsWritesThem) {
    std::vector<CompatibleValue> values = compatibleValues();
    // A text of 600 KB with every character the format escapes or quotes.
    std::string large;
    // Each step adds 997 plain bytes and one special piece, so the pieces recur through the whole
    // text at shifting offsets. The loop ends once the text reaches 614400 bytes.
    for (std::size_t i = 0; large.size() < 600 * 1024; ++i) {
        large += std::string(997, 'x');
        large += std::array<std::string_view, 9>{"\r", "\n", "\"", "\\",         ",",
                                                 ";",  "=",  " ",  "caf\xC3\xA9"}[i % 9];
    }
    values.push_back({large, true});
    // The added \xFF makes the text invalid UTF-8, so it can only go through QSettings as a byte
    // array.
    values.push_back({large + "\xFF", false});
    for (int i = 0; i < 12000; ++i) {
        // The 12 must match the number of entries in compatibleValues: with fewer entries the
        // index would run past the end, with more some would be left out. The 12000 rounds add
        // each entry 1000 times.
        values.push_back(compatibleValues()[static_cast<std::size_t>(i) % 12]);
    }
    {
        QSettings settings(QString::fromStdString(path()), QSettings::IniFormat);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& [bytes, asString] = values[i];
            settings.setValue(
                qtKey("Value" + std::to_string(i)),
                asString ? QVariant(QString::fromUtf8(qtBytes(bytes))) : QVariant(qtBytes(bytes)));
        }
    }
    // Makes sure the file is large enough to be read in pieces; if the values shrank, the test
    // would otherwise pass without reaching that path.
    ASSERT_GT(std::filesystem::file_size(path()), 2u << 20);
    qt::QtProfileStore store(dir / "user.conf");
    const ProfileHandle h = store.openPrivateProfile(path());
    ASSERT_NE(h, NO_PROFILE);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string key = "Value" + std::to_string(i);
        const auto& [bytes, asString] = values[i];
        const auto read =
            asString ? store.readString(h, APP_NAME, key) : store.readData(h, APP_NAME, key);
        // Compared inside ASSERT_TRUE so that a mismatch prints the index and not two texts of
        // hundreds of kilobytes, and stops at the first one.
        ASSERT_TRUE(read == bytes) << i;
    }
    // 12 values, 2 large ones and 12000 repeats make 12014 keys, so none may be missing or listed
    // twice.
    EXPECT_EQ(store.keys(h, APP_NAME).size(), values.size());
    store.closePrivateProfile(h);
}

// Changed values are written into the new file as they come when they come in
// the file's order; in any other order, or read back on the way, they give
// the same file: old keys in their places, new ones after the others of their
// group in the order they came, new groups last.
TEST_F(QtProfileStoreTest, WritesInAnyOrderGiveTheSameFile) {
    const std::string old =
        "[Other]\na=1\n\n[Stashpad%20V3]\nName1=@ByteArray(\\0)\nName2=@ByteArray(\\0)\n"
        "Number=@ByteArray(\\x2\\0\\0\\0)\nText1=@ByteArray(one\\0)\nText2=@ByteArray(two\\0)\n";
    const std::string expected =
        "[Other]\na=1\nb=@ByteArray(x\\0)\n\n[Stashpad%20V3]\nName1=@ByteArray(\\0)\n"
        "Name2=@ByteArray(\\0)\nNumber=@ByteArray(\\x3\\0\\0\\0)\nText1=@ByteArray(one\\0)\n"
        "Text2=caf\xC3\xA9\nText3=@ByteArray(three\\0)\nName3=@ByteArray(\\0)\n\n"
        "[New%20Group]\nk=@ByteArray(v\\0)\n";
    struct Write {
        std::string app;
        std::string key;
        std::string value;
    };
    const std::string three(std::string("\x3\0\0\0", 4));
    const Write other{"Other", "b", "x"};
    const Write number{std::string(APP_NAME), "Number", three};
    const Write text2{std::string(APP_NAME), "Text2", "caf\xC3\xA9"};
    const Write text3{std::string(APP_NAME), "Text3", "three"};
    const Write name3{std::string(APP_NAME), "Name3", ""};
    const Write group{"New Group", "k", "v"};
    // These two write what the old file already holds, so wherever they come in the order they
    // must leave their lines as they are.
    const Write same1{std::string(APP_NAME), "Text1", "one"};
    const Write sameName{std::string(APP_NAME), "Name1", ""};
    const Write draft{std::string(APP_NAME), "Text2", "draft"};
    // The empty key is a marker for the loop below, which then reads instead of writing.
    const Write readBack{"", "", ""};  // reads Text2 between the writes
    // Each order has text3 before name3, even the backwards one. New keys are placed in the order
    // they came, so swapping the two would call for another expected file.
    const std::pair<const char*, std::vector<Write>> orders[] = {
        {"the file's order", {other, sameName, number, same1, text2, text3, name3, group}},
        {"the program's order", {number, same1, sameName, text2, text3, name3, other, group}},
        {"backwards", {group, text3, name3, text2, same1, number, sameName, other}},
        {"a key twice", {other, number, draft, same1, text2, text3, name3, group}},
        {"a read on the way", {other, number, text2, readBack, text3, name3, group}},
    };
    for (const auto& [what, writes] : orders) {
        // Puts the old contents back before each order, since the previous round has replaced the
        // file.
        writeFile(path(), old);
        qt::QtProfileStore store(dir / "user.conf");
        const ProfileHandle h = store.openPrivateProfile(path());
        for (const Write& write : writes) {
            if (write.key.empty()) {
                EXPECT_EQ(store.readString(h, APP_NAME, "Text2"), "caf\xC3\xA9") << what;
            } else if (write.key == "Number") {
                store.writeData(h, write.app, write.key, write.value);
            } else {
                store.writeString(h, write.app, write.key, write.value);
            }
        }
        ASSERT_TRUE(store.closePrivateProfile(h)) << what;
        EXPECT_EQ(readFile(path()), expected) << what;
    }
}

// A large file that someone cuts short while the store has it open reads as
// far as it still goes, and a save that needs the rest fails and leaves the
// file alone rather than writing a part of it.
TEST_F(QtProfileStoreTest, AFileCutShortWhileOpenFailsTheSave) {
    const std::string large(1 << 20, 'l');
    writeFile(path(), "[Stashpad%20V3]\nText1=" + large + "\nText2=" + large + "\n");
    qt::QtProfileStore store(dir / "user.conf");
    const ProfileHandle h = store.openPrivateProfile(path());
    ASSERT_NE(h, NO_PROFILE);
    // The header line takes 16 bytes and "Text1=" 6, so 78 bytes of the first text remain. Text2
    // began beyond the first megabyte and is gone.
    std::filesystem::resize_file(path(), 100);

    EXPECT_EQ(store.readString(h, APP_NAME, "Text2"), std::nullopt);
    store.writeString(h, APP_NAME, "Text2", "changed");
    // Text2 has a new value in memory, but Text1 was not changed and has to be copied from the old
    // file, where most of it is now missing.
    EXPECT_FALSE(store.closePrivateProfile(h));
    EXPECT_EQ(store.lastError(), EIO);
    EXPECT_EQ(std::filesystem::file_size(path()), 100u);
}

// A symlink at the profile's own name is neither read nor written through:
// the save replaces the link with a private file, the link's target stays.
TEST_F(QtProfileStoreTest, ASymlinkAtTheProfilesNameIsReplacedNotFollowed) {
    for (const bool userProfile : {true, false}) {
        const std::string target = dir / "bashrc";
        const std::string link = dir / (userProfile ? "stashpad.conf" : "Stashpad.INI");
        const std::string planted = "[Stashpad%20V3]\nDirectory=/planted\n";
        writeFile(target, planted);
        ::chmod(target.c_str(), 0644);
        // Clears the name before the link is made, because create_symlink fails if something is
        // already there; remove merely returns false when nothing is.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
        {
            qt::QtProfileStore store(link);
            const ProfileHandle h = userProfile ? USER_PROFILE : store.openPrivateProfile(link);
            ASSERT_NE(h, NO_PROFILE);
            EXPECT_EQ(store.readString(h, APP_NAME, "Directory"), std::nullopt) << userProfile;
            store.writeString(h, APP_NAME, "Directory", "/mine");
            EXPECT_TRUE(userProfile ? store.flushUserProfile() : store.closePrivateProfile(h));
        }
        EXPECT_FALSE(std::filesystem::is_symlink(link)) << userProfile;
        EXPECT_EQ(fileMode(link), 0600);
        EXPECT_EQ(readFile(target), planted) << userProfile;
        EXPECT_EQ(fileMode(target), 0644);
        // A new store reads the name itself, now a regular file. It is opened as a user profile in
        // both rounds, even for the file just saved as a private one.
        EXPECT_EQ(qt::QtProfileStore(link).readString(USER_PROFILE, APP_NAME, "Directory"),
                  "/mine");
    }
}

// Every save leaves the profile private, whatever mode the file had.
TEST_F(QtProfileStoreTest, EverySaveLeavesTheFilePrivate) {
    // 0400 lets the owner read but not write the file, and the save must still succeed and end at
    // 0600.
    for (const mode_t mode : {0644, 0666, 0604, 0400}) {
        for (const bool userProfile : {true, false}) {
            writeFile(path(), "[Stashpad%20V3]\nKept=1\n");
            ::chmod(path().c_str(), mode);
            qt::QtProfileStore store(path());
            const ProfileHandle h = userProfile ? USER_PROFILE : store.openPrivateProfile(path());
            store.writeString(h, APP_NAME, "Directory", "/new");
            EXPECT_TRUE(userProfile ? store.flushUserProfile() : store.closePrivateProfile(h));
            EXPECT_EQ(fileMode(path()), 0600) << std::oct << mode << " " << userProfile;
            // The old key must survive the change of mode, so the save cannot simply start from an
            // empty file.
            EXPECT_EQ(qt::QtProfileStore(path()).readString(USER_PROFILE, APP_NAME, "Kept"), "1");
        }
    }
}

// Counts the files that were renamed into a directory under a given name,
// that is, how often an atomic write replaced that file.
class ReplacementCounter {
public:
    // Watches the directory and not the file: a rename puts a new file under the name, and a watch
    // on the old one would not follow it. The directory must exist beforehand, and only renames
    // after this point are counted. IN_NONBLOCK lets take() end when no event is left instead of
    // waiting for one.
    ReplacementCounter(const std::string& directory, std::string name)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        ::inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO);
    }
    ~ReplacementCounter() { ::close(fd_); }
    // The object owns the descriptor; a copy would close it a second time.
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
                // Records vary in length, since len covers the name with its NUL padding. For
                // "stashpad.conf" the header takes 16 bytes and the padded name 16, so the next
                // record starts 32 bytes on.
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
    // QCoreApplication keeps references to argc and argv, so they must be ready before it and
    // outlive it. Declared last, application is built after them and destroyed before them.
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
    // Created here because the counter below needs an existing directory to watch.
    std::filesystem::create_directories(dir / "config/stashpad");
    EventLoop loop;
    qt::QtProfileStore store(user);
    ReplacementCounter replacements(dir / "config/stashpad", "stashpad.conf");

    for (const std::string_view key : {KEY_POS_WINDOW, KEY_SETTINGS, KEY_FONT, KEY_COLOR}) {
        EXPECT_TRUE(store.writeData(USER_PROFILE, APP_NAME, key, "value of " + std::string(key)));
    }
    // All four values are still pending in memory at this point. This call also empties the event
    // queue, so the count after the turn covers that turn alone.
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
        // Read by a separate store while the first is still open, which shows that the flush wrote
        // the file and not the destructor.
        EXPECT_EQ(qt::QtProfileStore(user).readString(USER_PROFILE, APP_NAME, "Directory"),
                  "/flushed");
        // Neither flushed nor followed by a turn of the loop, so only the destructor at the end of
        // this scope can write it.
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
    // The first round creates both files and the second repeats the same bytes, so each counter
    // must stop at 1. The values cover data, ASCII text and text beyond ASCII, each of which has
    // to be recognized as unchanged.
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
    // Proves that the counter still notices a save, so the counts of 1 above do not come from a
    // watch that stopped reporting.
    store.writeString(h, APP_NAME, "Text1", "a new text");
    EXPECT_TRUE(store.closePrivateProfile(h));
    EXPECT_EQ(clipFileReplacements.take(), 1) << "a change is written";
}

}  // namespace
}  // namespace stashpad::testing
