// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/clip_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "persist/location_dialog.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeDialog;
using fakes::FakeProfileStore;
using fakes::FakeSounds;
using fakes::MAIN_WINDOW;
using Texts = std::vector<ClipText>;

// DIR has no trailing slash, so the separator in CLIP_FILE is added by hand. It must stay defined
// above CLIP_FILE, because constants in one source file are initialised in order of definition.
const std::string DIR = "/home/user/clips";
const std::string CLIP_FILE = DIR + "/Stashpad.INI";

// Copies the four bytes of the integer as they lie in memory, which is the form the "Number" value
// has in the clip file. On a little-endian machine number(3) is the bytes 3, 0, 0, 0.
std::string number(std::uint32_t n) {
    return std::string(reinterpret_cast<const char*>(&n), 4);
}

// The constructor makes DIR exist and stores it as the user's directory, so that a plain save or
// load finds its folder without asking. The helpers below write to the fake store directly and not
// through saveClips, which lets a test plant content that a save would never produce, such as a
// wrong count or a missing key.
class ClipFileTest : public ::testing::Test, public AppHarness {
protected:
    ClipFileTest() {
        files.directories.insert(DIR);
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, DIR);
    }

    // Indexing creates an empty entry when the clip file is not there yet, and storeInFile and
    // inFile go through here too. A test that wants to know whether the file exists must therefore
    // ask profile.files.count before it calls any of them.
    FakeProfileStore::Contents& file() { return profile.files[CLIP_FILE]; }
    // Pass false for isString with "Number", which is stored as raw bytes and not as text.
    void storeInFile(const std::string& key, std::string value, bool isString = true) {
        file()[{"Stashpad V3", key}] = FakeProfileStore::Value{std::move(value), isString};
    }
    // Gives null for a missing key. The pointer leads into the store itself, so it must not be
    // used after that key or the file has been erased.
    const FakeProfileStore::Value* inFile(const std::string& key) {
        auto it = file().find({"Stashpad V3", key});
        return it == file().end() ? nullptr : &it->second;
    }
    // Keys count from one while the vector counts from zero, so texts[0] becomes "Text1". An
    // absent text gets no Text key at all, but each clip gets an empty Name, which is why names
    // load as "" and not as absent unless a test erases their keys.
    void storeClips(const Texts& texts) {
        storeInFile("Number", number(static_cast<std::uint32_t>(texts.size())), false);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i]) {
                storeInFile("Text" + std::to_string(i + 1), *texts[i]);
            }
            storeInFile("Name" + std::to_string(i + 1), "");
        }
    }

    // What start-up does with the clip file and the clipboard.
    bool startUp(std::optional<std::string> clipboardText) {
        // Fresh instance data drops whatever clips the test had in memory, so everything found
        // afterwards comes from the file or the clipboard. The clipboard has to be set before the
        // merge reads it, and the merge needs the result of the load, because a failed load makes
        // the text go into clip one and not behind the list.
        createInstanceData(window);
        clipboard.viewer = NO_WINDOW;
        clipboard.text = std::move(clipboardText);
        const bool loaded = loadClips(window, state());
        mergeStartupClipboard(window, state(), loaded);
        return loaded;
    }

    // Keeps an absent text apart from an empty one, so a comparison with a Texts list fails if one
    // has turned into the other.
    Texts texts() {
        Texts out;
        for (const Clip& c : state().clips) {
            out.push_back(c.text);
        }
        return out;
    }
};

TEST_F(ClipFileTest, SavedClipsLoadBackWithEmptyValuesForAbsentOnes) {
    // The six clips mix present, empty and absent texts and names. The difference between absent
    // and empty does not survive the round trip: a save writes a value for an absent text or name
    // too, so clip 2 comes back with "" where it had no text.
    state().clips = {Clip{"one\r\ntwo", "named"},
                     Clip{std::nullopt, "erased"},
                     Clip{"", {}},
                     Clip{},
                     Clip{"five", {}},
                     Clip{"six", "6"}};

    ASSERT_TRUE(saveClips(window, state()));
    // Without new instance data the comparison below could pass on the clips still in memory.
    createInstanceData(window);
    ASSERT_TRUE(loadClips(window, state()));

    ASSERT_EQ(clipCount(state()), 6u);
    const std::vector<Clip> expected{Clip{"one\r\ntwo", "named"},
                                     Clip{"", "erased"},
                                     Clip{"", ""},
                                     Clip{"", ""},
                                     Clip{"five", ""},
                                     Clip{"six", "6"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(state().clips[i].text, expected[i].text) << i;
        EXPECT_EQ(state().clips[i].name, expected[i].name) << i;
    }
    // The count is the list's six clips, including those without text, and it is marked as raw
    // bytes.
    EXPECT_EQ(inFile("Number")->bytes, number(6));
    EXPECT_FALSE(inFile("Number")->isString);
}

TEST_F(ClipFileTest, EveryByteValueSurvivesASaveAndALoad) {
    std::string bytes;
    // Starts at 1 because a zero byte ends a text on loading, as the "cut" value in a later test
    // shows. The counter is an int since a char could not reach the 256 that ends the loop.
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    state().clips[0].text = bytes;
    ASSERT_TRUE(saveClips(window, state()));
    createInstanceData(window);
    loadClips(window, state());
    EXPECT_EQ(state().clips[0].text, bytes);
}

TEST_F(ClipFileTest, AFirstStartAsksForTheDirectoryAndCapturesTheClipboardIntoClipOne) {
    // Removes the directory that the fixture stored, which is what makes this a first start.
    profile.userProfile.clear();
    std::string offered;
    // Runs while the dialog is open. The offered text is copied out before Escape, and leaving
    // that way still settles on the default: the checks below find it stored and its folder made.
    dialogs.user = [&](FakeDialog& dialog) {
        offered = dialog.texts[IDC_LOCATION_ENTRY];
        dialog.escape();
    };

    EXPECT_FALSE(startUp("on the clipboard"));

    EXPECT_EQ(offered, files.defaultDirectory);
    EXPECT_EQ(profile.user(KEY_DIRECTORY)->bytes, files.defaultDirectory);
    EXPECT_EQ(files.made, std::vector<std::string>{files.defaultDirectory});
    // With nothing loaded, the clipboard text takes the first of the five absent clips. It is not
    // appended as a sixth.
    EXPECT_EQ(texts(),
              (Texts{"on the clipboard", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(state().activeIndex, 0u);
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Fixed));
}

// One start-up: what the file and the clipboard hold, then what is expected. `loaded` is the
// result of startUp, `after` the whole list with its padding, and `active` an index from zero.
struct MergeCase {
    const char* what;
    bool hasFile;
    Texts stored;
    std::optional<std::string> clipboardText;
    bool loaded;
    Texts after;
    std::uint32_t active;
};

class MergeTest : public ClipFileTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, FoldsTheClipboardIntoTheLoadedList) {
    const MergeCase& c = GetParam();
    // An empty `stored` with hasFile set still creates a file, with a "Number" of 0. Without
    // hasFile no entry is made at all, so the two last cases differ although they expect the same
    // outcome.
    if (c.hasFile) {
        storeClips(c.stored);
    }
    EXPECT_EQ(startUp(c.clipboardText), c.loaded);
    EXPECT_EQ(texts(), c.after);
    EXPECT_EQ(state().activeIndex, c.active);
}

// Short form that keeps the tables of expected texts readable.
const std::nullopt_t none = std::nullopt;

// A loaded list is padded to five clips before new text is appended, so three stored clips put
// "new" at index 5 and seven put it at index 7. Text equal to a stored clip adds nothing and
// activates the first match: "b" is at indexes 1 and 3, and 1 wins. Case matters, so "ABC" does
// not match "abc". Without clipboard text the first clip is active.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        MergeCase{"three stored, new text",
                  true,
                  {"a", "b", "c"},
                  "new",
                  true,
                  {"a", "b", "c", none, none, "new"},
                  5},
        MergeCase{"seven stored, new text",
                  true,
                  {"a", "b", "c", "d", "e", "f", "g"},
                  "new",
                  true,
                  {"a", "b", "c", "d", "e", "f", "g", "new"},
                  7},
        MergeCase{"equal to clip 2",
                  true,
                  {"a", "b", "c", "b", "e"},
                  "b",
                  true,
                  {"a", "b", "c", "b", "e"},
                  1},
        MergeCase{"no text on the clipboard",
                  true,
                  {"a", "b", "c", "d", "e"},
                  none,
                  true,
                  {"a", "b", "c", "d", "e"},
                  0},
        MergeCase{"empty clips never match",
                  true,
                  {"a", "", "c"},
                  "x",
                  true,
                  {"a", "", "c", none, none, "x"},
                  5},
        MergeCase{
            "case counts", true, {"abc"}, "ABC", true, {"abc", none, none, none, none, "ABC"}, 5},
        MergeCase{"Number 0", true, {}, "new", false, {"new", none, none, none, none}, 0},
        MergeCase{"no clip file", false, {}, "new", false, {"new", none, none, none, none}, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ClipFileTest, ABusyClipboardAtStartUpAddsNoClip) {
    storeClips({"a", "b", "c", "d", "e"});
    // The clipboard does hold text, but it cannot be opened when start-up tries. The load still
    // counts as a success, and the list stays as the file gave it, with the first clip active.
    clipboard.busyOpens = 1;
    EXPECT_TRUE(startUp("ignored"));
    EXPECT_EQ(clipCount(state()), 5u);
    EXPECT_EQ(state().activeIndex, 0u);
}

// A save overwrites the keys it needs and deletes none. Going from seven clips to five leaves
// "Text6" and "Text7" behind, and the new "Number" of 5 is what keeps them out of the next load.
TEST_F(ClipFileTest, SavingFewerClipsLeavesTheOldKeysAndLoadsOnlyTheNewCount) {
    storeClips({"1", "2", "3", "4", "5", "6", "7"});
    state().clips = {Clip{"a", {}}, Clip{"b", {}}, Clip{"c", {}}, Clip{"d", {}}, Clip{"e", {}}};

    ASSERT_TRUE(saveClips(window, state()));

    EXPECT_EQ(inFile("Text6")->bytes, "6");
    EXPECT_EQ(inFile("Text7")->bytes, "7");
    createInstanceData(window);
    loadClips(window, state());
    EXPECT_EQ(texts(), (Texts{"a", "b", "c", "d", "e"}));
}

// A directory as the user profile stores it, and the path of the clip file that a save must form
// from it.
struct DirectoryCase {
    std::string stored;
    std::string path;
};

class DirectoryTest : public ClipFileTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryTest, FormsTheClipFilePath) {
    profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, GetParam().stored);
    // The root must exist in the fake file system for the last case, or the save would have no
    // folder to write to.
    files.directories.insert("/");
    ASSERT_TRUE(saveClips(window, state()));
    EXPECT_EQ(profile.files.count(GetParam().path), 1u);
    EXPECT_TRUE(dialogs.opened.empty());
}

// A separator is added only where the directory does not already end in one. DIR with and without
// a trailing slash gives the same path, and "/" gives "/Stashpad.INI" and not a path with two
// slashes.
INSTANTIATE_TEST_SUITE_P(Cases, DirectoryTest,
                         ::testing::Values(DirectoryCase{DIR, CLIP_FILE},
                                           DirectoryCase{DIR + "/", CLIP_FILE},
                                           DirectoryCase{"/", "/Stashpad.INI"}));

TEST_F(ClipFileTest, AnEmptyStoredDirectoryShowsTheDialogAtEverySave) {
    profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, "");
    // One answer for each of the two saves. Accepting an empty entry does not settle the question,
    // so the second save asks all over again.
    dialogs.answers = {MessageBoxAnswer::Yes, MessageBoxAnswer::Yes};
    dialogs.user = [](FakeDialog& dialog) {
        dialog.type(IDC_LOCATION_ENTRY, "");
        dialog.press(IDC_LOCATION_OK);
    };

    EXPECT_TRUE(saveClips(window, state()));
    EXPECT_TRUE(saveClips(window, state()));

    EXPECT_EQ(dialogs.opened.size(), 2u);
    // An empty directory gets no separator, so the path is relative. With one, the file would land
    // in the root.
    EXPECT_EQ(profile.files.count("Stashpad.INI"), 1u) << "in the current directory";
}

TEST_F(ClipFileTest, EveryWriteIsAttemptedWhenOneFails) {
    // Two keys are refused while the others work. The save has to report failure and still store
    // the rest, so that one bad value costs as few clips as possible.
    profile.failingKeys = {"Number", "Text2"};
    // Index 4 is the fifth and last clip, stored as "Name5". Finding it below shows that the save
    // went on to the end of the list.
    state().clips[4].name = "last";

    EXPECT_FALSE(saveClips(window, state()));

    EXPECT_EQ(inFile("Number"), nullptr);
    EXPECT_EQ(inFile("Text2"), nullptr);
    ASSERT_NE(inFile("Name5"), nullptr);
    EXPECT_EQ(inFile("Name5")->bytes, "last");
}

TEST_F(ClipFileTest, AFailedFlushIsAFailedSave) {
    // The single writes are accepted here and the error appears only when the file is closed. A
    // save that looked at the writes alone would report success for clips that never reached the
    // disk.
    profile.failClose = true;
    EXPECT_FALSE(saveClips(window, state()));
}

TEST_F(ClipFileTest, SaveNowBeepsItsOutcome) {
    // Success gives one note and failure one error sound. The counts add up over the test, but the
    // two kinds are counted apart, so the second check sees the second command only.
    command(IDM_SAVENOW, CMDSRC_MENU);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 1);

    files.directories.erase(DIR);  // the directory vanished, and cannot be made again
    files.unmakable.insert(DIR);
    command(IDM_SAVENOW, CMDSRC_MENU);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
}

// The local time as hour and minute, the setting, and whether the timer should then save.
struct NightlyCase {
    LocalTime time;
    std::uint32_t saveNightly;
    bool saves;
};

class NightlyTest : public ClipFileTest, public ::testing::WithParamInterface<NightlyCase> {};

TEST_P(NightlyTest, SavesOnlyInTheMinuteOneOClock) {
    clock.local = GetParam().time;
    state().settings.saveNightly = GetParam().saveNightly;
    // The clock and the setting are in place before the timer runs. Advancing by one whole period
    // fires it, and the handler decides from the local time whether this is the minute to save.
    timers.startTimer(MAIN_WINDOW, TID_NIGHTLY, NIGHTLY_PERIOD_MS);

    timers.advance(NIGHTLY_PERIOD_MS);

    EXPECT_EQ(profile.files.count(CLIP_FILE), GetParam().saves ? 1u : 0u);
    // The nightly save makes no sound, even when it succeeds.
    EXPECT_TRUE(sounds.events.empty());
}

// Only 1:00 saves: 0:59 and 1:01 miss it by a minute each, and 13:00 shows that the hour is on a
// 24-hour clock. Any non-zero setting turns the save on, so 7 works like 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NightlyTest,
    ::testing::Values(NightlyCase{{1, 0}, 1, true}, NightlyCase{{1, 0}, 7, true},
                      NightlyCase{{0, 59}, 1, false}, NightlyCase{{1, 1}, 1, false},
                      NightlyCase{{13, 0}, 1, false}, NightlyCase{{1, 0}, 0, false}));

TEST_F(ClipFileTest, AFailedNightlySaveIsSilent) {
    // Taking the folder away is not enough, since a save may make it again. Marking it unmakable
    // closes that way too.
    files.directories.erase(DIR);
    files.unmakable.insert(DIR);
    clock.local = {1, 0};
    state().settings.saveNightly = 1;
    timers.startTimer(MAIN_WINDOW, TID_NIGHTLY, NIGHTLY_PERIOD_MS);
    timers.advance(NIGHTLY_PERIOD_MS);
    // Silent means without a beep. With a notifier attached, the same failure is still told in
    // words, as FailedSaveTest checks.
    EXPECT_TRUE(sounds.events.empty());
}

TEST_F(ClipFileTest, DestructionSavesWhenOnClosingIsSetAndBeepsOnFailure) {
    state().clips[0].text = "kept";
    // The same window is sent the destroy message three times: with the setting off, with it on,
    // and with a failing close. The first must leave no file, which is checked by count because
    // inFile would create the entry.
    state().settings.saveOnClose = 0;
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    EXPECT_EQ(profile.files.count(CLIP_FILE), 0u);

    state().settings.saveOnClose = 1;
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    EXPECT_EQ(inFile("Text1")->bytes, "kept");
    // A successful save on closing is silent, unlike Save Now with its note.
    EXPECT_TRUE(sounds.events.empty());

    profile.failClose = true;
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
}

TEST_F(ClipFileTest, DestructionHandsTheViewerRoleBackBeforeSaving) {
    // previousViewer is the window that gets the viewer role when the main window is destroyed.
    state().previousViewer = fakes::OTHER_PROGRAM;
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    EXPECT_EQ(clipboard.viewer, fakes::OTHER_PROGRAM);
}

TEST_F(ClipFileTest, SetLocationAsksWithTheStoredDirectoryAndStoresTheAnswer) {
    // The new folder exists already, so accepting it needs nothing made.
    files.directories.insert("/home/user/other");
    std::string offered;
    dialogs.user = [&](FakeDialog& dialog) {
        offered = dialog.texts[IDC_LOCATION_ENTRY];
        // Typed with a trailing slash, which is gone from the stored value below.
        dialog.type(IDC_LOCATION_ENTRY, "/home/user/other/");
        dialog.press(IDC_LOCATION_OK);
    };

    command(IDM_SETLOCATION, CMDSRC_MENU);

    EXPECT_EQ(offered, DIR);
    EXPECT_EQ(profile.user(KEY_DIRECTORY)->bytes, "/home/user/other");
    // Changing the location only changes the setting. The clips reach the new folder with the next
    // save.
    EXPECT_TRUE(profile.files.empty()) << "nothing saved or moved";
}

// Damaged and hostile clip files.

TEST_F(ClipFileTest, AnAbsurdNumberLoadsOnlyTheClipsTheFileHolds) {
    storeClips({"a", "b", "c"});
    // Replaces the correct count of 3 with the largest 32-bit value. The load must not size the
    // list from it: the file has keys for three clips, and padding brings the list to five.
    storeInFile("Number", number(4294967295u), false);

    EXPECT_TRUE(startUp(std::nullopt));

    EXPECT_EQ(texts(), (Texts{"a", "b", "c", none, none}));
}

TEST_F(ClipFileTest, AHostileKeyPositionDoesNotGrowTheList) {
    storeInFile("Number", number(4294967295u), false);
    // The position is below the claimed count, so "Number" alone would let it through. The list
    // must still not grow to reach it, and clip one has to load as usual.
    storeInFile("Text4000000000", "far away");
    storeInFile("Text1", "a");

    EXPECT_TRUE(startUp(std::nullopt));
    EXPECT_EQ(clipCount(state()), 5u);
    EXPECT_EQ(state().clips[0].text, "a");
}

TEST_F(ClipFileTest, ALostNumberStillLoadsTheClips) {
    storeClips({"a", "b", "c", "d", "e", "f", "g"});
    // Two ways to lose the count: a value of two bytes where four are needed, and then no "Number"
    // key at all. Both passes expect the seven clips, so the load has to work the count out from
    // the keys.
    for (const std::string& damaged : {std::string("xy"), std::string()}) {
        if (damaged.empty()) {
            file().erase({"Stashpad V3", "Number"});
        } else {
            storeInFile("Number", damaged, false);
        }
        EXPECT_TRUE(startUp(std::nullopt));
        EXPECT_EQ(texts(), (Texts{"a", "b", "c", "d", "e", "f", "g"}));
    }
}

TEST_F(ClipFileTest, MissingKeysGiveAbsentValuesAndOddKeysAreIgnored) {
    storeInFile("Number", number(3), false);
    storeInFile("Text1", "a");
    storeInFile("Name3", "only a name");
    // Neither "Text03" nor "Textual" names a position. The text of clip 3 must therefore stay
    // absent, although the number after "Text" would read as 3 if leading zeros were allowed.
    storeInFile("Text03", "leading zero");
    storeInFile("Textual", "not a position");
    // The explicit length of 8 keeps the zero byte and what follows it; built from the literal
    // alone, the string would end after "cut". Loading stops at the zero byte, so "cut" is what
    // clip 2 gets.
    storeInFile("Text2", std::string("cut\0here", 8));

    EXPECT_TRUE(startUp(std::nullopt));

    EXPECT_EQ(texts(), (Texts{"a", "cut", none, none, none}));
    // A missing Name key gives an absent name, where a stored empty one gives "".
    EXPECT_FALSE(state().clips[0].name);
    EXPECT_EQ(state().clips[2].name, "only a name");
}

// The clips after a gap in the keys load as the ones before it: the gap
// gives an absent clip, and "Number" and the keys there bound the count.
TEST_F(ClipFileTest, ClipsAfterAGapInTheKeysStillLoad) {
    // Position 3 loses both its keys, and position 4 only its name. The fourth clip must keep its
    // place and not move up to fill the gap, and "Text9" stays out because the count is 4.
    storeClips({"a", "b", "c", "d"});
    file().erase({"Stashpad V3", "Text3"});
    file().erase({"Stashpad V3", "Name3"});
    file().erase({"Stashpad V3", "Name4"});
    storeInFile("Text9", "beyond the count");

    EXPECT_TRUE(startUp(std::nullopt));

    EXPECT_EQ(texts(), (Texts{"a", "b", none, "d", none}));
    // Clip 2 still has the empty name that storeClips wrote, while clip 4 has none since its key
    // was erased.
    EXPECT_EQ(state().clips[1].name, "");
    EXPECT_FALSE(state().clips[3].name);
}

// Each way a save fails, by each of its triggers, is told in words naming the
// clip file and the system's reason; the beeps stay as they were.
struct FailedSaveCase {
    const char* what;
    std::function<void(ClipFileTest&)> fail;
    std::string text;
};

// The triggers differ in their beeps: a failure on Save Now or on closing gives one error sound,
// and a failed nightly save none. The message is the same for all three.
struct FailedSaveTrigger {
    const char* what;
    std::function<void(ClipFileTest&)> save;
    int errorBeeps;
};

class FailedSaveTest
    : public ClipFileTest,
      public ::testing::WithParamInterface<std::tuple<FailedSaveCase, FailedSaveTrigger>> {};

// Runs each fault with each trigger, nine cases in all. The notifier has to be attached before the
// save, and as the platform holds just its address, it must live until the checks are done.
TEST_P(FailedSaveTest, TellsWhatFailedAndWhy) {
    const auto& [failure, trigger] = GetParam();
    fakes::FakeNotifier notifier;
    platform.notifier = &notifier;
    failure.fail(*this);

    trigger.save(*this);

    // Stops the test here if nothing was shown, since the lines below read the first notice.
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].text, failure.text);
    EXPECT_EQ(notifier.shown[0].owner, MAIN_WINDOW);
    EXPECT_EQ(notifier.shown[0].urgency, NoticeUrgency::Critical) << "the clips are at risk";
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), trigger.errorBeeps);
}

// A folder that cannot be made and a failed close both end with the system's reason. A refused
// value has none to give, so its message ends with a full stop after the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSaveTest,
    ::testing::Combine(
        ::testing::Values(FailedSaveCase{"the directory has gone and cannot be made",
                                         [](ClipFileTest& t) {
                                             t.files.directories.erase(DIR);
                                             t.files.unmakable.insert(DIR);
                                         },
                                         "Could not make the folder " + DIR +
                                             " for the clips: Permission denied"},
                          FailedSaveCase{"the disk is full",
                                         [](ClipFileTest& t) { t.profile.failClose = true; },
                                         "Could not save the clips to " + CLIP_FILE +
                                             ": No space left on device"},
                          FailedSaveCase{"a value was refused",
                                         [](ClipFileTest& t) { t.profile.failingKeys = {"Text3"}; },
                                         "Could not save the clips to " + CLIP_FILE + "."}),
        ::testing::Values(
            FailedSaveTrigger{"Save Now",
                              [](ClipFileTest& t) { t.command(IDM_SAVENOW, CMDSRC_MENU); }, 1},
            FailedSaveTrigger{"closing",
                              [](ClipFileTest& t) {
                                  // Closing saves only with this setting on; without it there
                                  // would be no failure to tell.
                                  t.state().settings.saveOnClose = 1;
                                  t.windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
                              },
                              1},
            FailedSaveTrigger{"the nightly save",
                              [](ClipFileTest& t) {
                                  // The nightly save needs all of these: the time 1:00, a non-zero
                                  // setting and a timer that has run for one period.
                                  t.clock.local = {1, 0};
                                  t.state().settings.saveNightly = 1;
                                  t.timers.startTimer(MAIN_WINDOW, TID_NIGHTLY, NIGHTLY_PERIOD_MS);
                                  t.timers.advance(NIGHTLY_PERIOD_MS);
                              },
                              0})),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so each other character is
        // replaced. "the disk is full on Save Now" becomes "the_disk_is_full_on_Save_Now". The
        // names must also stay distinct after that.
        std::string name =
            std::string(std::get<0>(info.param).what) + " on " + std::get<1>(info.param).what;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST_F(ClipFileTest, ASaveThatWorksTellsNothing) {
    fakes::FakeNotifier notifier;
    platform.notifier = &notifier;
    // Saves twice, by command and by closing, so that both successful paths are shown to give no
    // notice.
    command(IDM_SAVENOW, CMDSRC_MENU);
    state().settings.saveOnClose = 1;
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    EXPECT_EQ(profile.files.count(CLIP_FILE), 1u);
    EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(ClipFileTest, AnUnreadableFileLoadsFiveEmptyClips) {
    // With its folder gone the clip file cannot be read, and start-up goes on as if there were
    // none: five absent clips, the first of which takes the clipboard text.
    files.directories.erase(DIR);
    EXPECT_FALSE(startUp("x"));
    EXPECT_EQ(texts(), (Texts{"x", none, none, none, none}));
}

// Another instance with the same home saves the clip file between this
// one's start and its save. Its clips are kept: this one's go beside them.
struct OtherSaveCase {
    const char* what;
    std::optional<FileStamp> atStart;  // the clip file as this instance loaded it
    std::optional<FileStamp> atSave;   // the clip file when this instance saves
    bool changed;
};

struct SaveTrigger {
    const char* what;
    std::function<void(ClipFileTest&)> save;
};

// The cases vary one part of this stamp at a time: 121 for 120, a time one higher, and 43 for 42.
// Each difference alone must count as a change by another instance.
const FileStamp LOADED{120, 1'000'000'001, 42};
// The name used when the clip file belongs to another instance's save. Its ":1" is the display
// that the fixture below sets.
const std::string DISPLAY_FILE = DIR + "/Stashpad-:1.INI";

class OtherInstanceTest
    : public ClipFileTest,
      public ::testing::WithParamInterface<std::tuple<OtherSaveCase, SaveTrigger>> {
protected:
    OtherInstanceTest() {
        platform.notifier = &notifier;
        files.display = ":1";
    }

    // Starts with the clip file as `stamp` says, or without one.
    void startWith(const std::optional<FileStamp>& stamp) {
        if (stamp) {
            storeClips({"loaded"});
            files.stamps[CLIP_FILE] = *stamp;
        }
        startUp("mine");
    }
    // Another instance saves, or removes, the clip file.
    void otherSaves(const std::optional<FileStamp>& stamp) {
        if (stamp) {
            storeClips({"theirs"});
            files.stamps[CLIP_FILE] = *stamp;
        } else {
            profile.files.erase(CLIP_FILE);
            files.stamps.erase(CLIP_FILE);
        }
    }
    // Like inFile but for any path, and it too creates an empty entry for a path that is not
    // there. Ask profile.files.count first where the absence of a file matters.
    const FakeProfileStore::Value* textOne(const std::string& path) {
        auto& contents = profile.files[path];
        auto it = contents.find({"Stashpad V3", "Text1"});
        return it == contents.end() ? nullptr : &it->second;
    }

    fakes::FakeNotifier notifier;
};

TEST_P(OtherInstanceTest, KeepsTheOtherInstancesClips) {
    const auto& [other, trigger] = GetParam();
    startWith(other.atStart);
    otherSaves(other.atSave);

    trigger.save(*this);

    // A changed clip file keeps "theirs", and this instance's clips go to the display's file with
    // one notice. A file that was removed does not count as changed: there is nothing left to
    // protect, so the save goes to the usual place.
    if (other.changed) {
        ASSERT_NE(textOne(CLIP_FILE), nullptr);
        EXPECT_EQ(textOne(CLIP_FILE)->bytes, "theirs");
        ASSERT_NE(textOne(DISPLAY_FILE), nullptr);
        EXPECT_EQ(textOne(DISPLAY_FILE)->bytes, other.atStart ? "loaded" : "mine");
        EXPECT_EQ(notifier.texts(),
                  (std::vector<std::string>{"The clips were changed by another Stashpad; this "
                                            "one's were saved to " +
                                            DISPLAY_FILE + "."}));
    } else {
        ASSERT_NE(textOne(CLIP_FILE), nullptr);
        EXPECT_EQ(textOne(CLIP_FILE)->bytes, other.atStart ? "loaded" : "mine");
        EXPECT_EQ(profile.files.count(DISPLAY_FILE), 0u);
        EXPECT_TRUE(notifier.shown.empty());
    }
}

// Seven situations with three triggers give 21 cases, so no way of saving can skip the comparison
// of stamps.
INSTANTIATE_TEST_SUITE_P(Cases, OtherInstanceTest,
                         ::
                             testing::Combine(::testing::Values(
                                                  OtherSaveCase{"unchanged", LOADED, LOADED, false},
                                                  OtherSaveCase{"still none", std::nullopt,
                                                                std::nullopt, false},
                                                  OtherSaveCase{"removed", LOADED, std::nullopt,
                                                                false},
                                                  OtherSaveCase{"another size", LOADED,
                                                                FileStamp{121, 1'000'000'001, 42},
                                                                true},
                                                  OtherSaveCase{"another time", LOADED,
                                                                FileStamp{120, 1'000'000'002, 42},
                                                                true},
                                                  OtherSaveCase{"replaced", LOADED, FileStamp{120, 1'000'000'001, 43},
                                                                true},
                                                  OtherSaveCase{
                                                      "created since", std::nullopt, LOADED, true}),
                                              ::
                                                  testing::
                                                      Values(
                                                          SaveTrigger{
                                                              "Save Now",
                                                              [](ClipFileTest& t) {
                                                                  t.command(IDM_SAVENOW,
                                                                            CMDSRC_MENU);
                                                              }},
                                                          SaveTrigger{"closing",
                                                                      [](ClipFileTest& t) {
                                                                          t.state()
                                                                              .settings
                                                                              .saveOnClose = 1;
                                                                          t.windows.sendMessage(
                                                                              MAIN_WINDOW,
                                                                              MSG_DESTROY, 0, 0);
                                                                      }},
                                                          SaveTrigger{
                                                              "the nightly save",
                                                              [](ClipFileTest& t) {
                                                                  t.clock.local = {1, 0};
                                                                  t.state().settings.saveNightly =
                                                                      1;
                                                                  t.timers.startTimer(
                                                                      MAIN_WINDOW, TID_NIGHTLY,
                                                                      NIGHTLY_PERIOD_MS);
                                                                  t.timers.advance(
                                                                      NIGHTLY_PERIOD_MS);
                                                              }})),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).what) + " on " +
                                                std::get<1>(info.param).what;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                                 '_');
                             return name;
                         });

TEST_F(OtherInstanceTest, ARunThatSavedAsideKeepsSavingAside) {
    startWith(LOADED);
    // Nothing has changed since the start, so this save still goes to the shared clip file.
    ASSERT_TRUE(saveClips(window, state()));
    EXPECT_EQ(profile.files.count(DISPLAY_FILE), 0u);

    otherSaves(FileStamp{400, 6, 10});
    ASSERT_TRUE(saveClips(window, state()));
    // Makes the third save differ from the second, which shows that the display's file is written
    // again and not just left in place.
    state().clips[0].text = "later";
    otherSaves(LOADED);  // even the stamp this instance last saw
    ASSERT_TRUE(saveClips(window, state()));

    ASSERT_NE(textOne(CLIP_FILE), nullptr);
    ASSERT_NE(textOne(DISPLAY_FILE), nullptr);
    EXPECT_EQ(textOne(CLIP_FILE)->bytes, "theirs");
    EXPECT_EQ(textOne(DISPLAY_FILE)->bytes, "later");
    // The second save told the user. The third goes to the same file and repeats nothing.
    ASSERT_EQ(notifier.shown.size(), 1u);  // told once
    EXPECT_EQ(notifier.shown[0].urgency, NoticeUrgency::Normal) << "the clips were saved";
}

// Slashes become underscores, which keeps the file inside the folder, while colons, dots and
// hyphens stay. An empty display and ".." both turn into a single underscore.
TEST_F(OtherInstanceTest, TheDisplayIsMadeFitForAFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {":1", "Stashpad-:1.INI"},
        {"host.example:10.0", "Stashpad-host.example:10.0.INI"},
        {"/tmp/launch-x/org.x:0", "Stashpad-_tmp_launch-x_org.x:0.INI"},
        {"", "Stashpad-_.INI"},
        {"..", "Stashpad-_.INI"},
    };
    for (const auto& [display, name] : cases) {
        SCOPED_TRACE(display);
        // Each pass starts from no files. The last two cases share a name, so without this the
        // file left by the first of them would satisfy the check of the second.
        profile.files.clear();
        files.stamps.clear();
        files.display = display;
        startWith(LOADED);
        otherSaves(FileStamp{1, 2, 3});
        EXPECT_TRUE(saveClips(window, state()));
        EXPECT_EQ(profile.files.count(DIR + "/" + name), 1u);
    }
}

// A save directory that others can change is neither read nor written: it is
// told once at start-up, and every save after that fails under that notice.
TEST_F(ClipFileTest, ADirectoryOthersCanChangeIsToldAtStartUpAndNotUsed) {
    fakes::FakeNotifier notifier;
    platform.notifier = &notifier;
    // The planted clip is there to be ignored: had it been read, it would be clip one and "x"
    // would come after it.
    storeClips({"planted"});
    files.openToOthers.insert(DIR);
    const std::string told = DIR + " can be changed by other users.  Choose a folder of your own.";

    EXPECT_FALSE(startUp("x"));
    EXPECT_EQ(texts(), (Texts{"x", none, none, none, none}));
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{told});
    EXPECT_EQ(notifier.shown[0].urgency, NoticeUrgency::Critical) << "no save can work";

    // Removes the planted file, so that an empty store after the command proves that nothing was
    // written.
    profile.files.clear();
    command(IDM_SAVENOW, CMDSRC_MENU);
    EXPECT_TRUE(profile.files.empty());
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
    ASSERT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(notifier.shown[1].text, told);
    // The second notice takes the place of the first, so the user sees one standing message
    // however often a save fails.
    EXPECT_EQ(notifier.shown[1].replaces, 1u);  // the start-up notice, not a second one
}

}  // namespace
}  // namespace stashpad
