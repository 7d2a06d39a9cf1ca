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
    EXPECT_EQ(store.openPrivateProfile(dir / "missing/profile.ini"), NO_PROFILE);
    std::filesystem::create_directory(dir / "adir");
    EXPECT_EQ(store.openPrivateProfile(dir / "adir"), NO_PROFILE);
}

}  // namespace
}  // namespace stashpad::testing
