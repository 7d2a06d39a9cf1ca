// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/recovery.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "dialogs/clip_list.h"
#include "fakes/harness.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::MAIN_WINDOW;

// Turns a record into plain strings for comparison. A null text pointer becomes "<absent>", so a
// clip without text is not mistaken for one whose text is empty.
std::vector<std::string> textsOf(const RecoveryRecord& record) {
    std::vector<std::string> texts;
    for (const RecoveryClip& clip : record.clips) {
        texts.push_back(clip.text ? *clip.text : "<absent>");
    }
    return texts;
}

// The fixture plugs a fake record store into the harness and moves the timers by hand. A test
// makes changes, lets the delay pass and then looks at two views of the store: writes, the list of
// what was written each time, and held, the whole record as it now stands.
class RecoveryTest : public ::testing::Test, public AppHarness {
protected:
    RecoveryTest() {
        platform.recovery = &store;
        // Five clips, so a copy in sliding mode pushes the last one out.
        setTexts({"a", "b", "c", "d", "e"});
    }
    // The time a change may wait before it is written.
    void letTheDelayPass() { timers.advance(RECOVERY_DELAY_MS); }

    fakes::FakeRecoveryStore store;
};

TEST_F(RecoveryTest, ChangesReachTheRecordAfterTheDelayInOneWrite) {
    copy(std::string("one"));
    copy(std::string("two"));
    EXPECT_TRUE(store.writes.empty()) << "nothing before the delay";
    letTheDelayPass();
    ASSERT_EQ(store.writes.size(), 1u);
    // held is empty as long as there is no record, so this must hold before it is dereferenced.
    ASSERT_TRUE(store.held);
    // Each copy goes to the front and the last clip drops out: a b c d e becomes one a b c d, then
    // two one a b c. Both changes land in the single write.
    EXPECT_EQ(textsOf(*store.held), (std::vector<std::string>{"two", "one", "a", "b", "c"}));

    letTheDelayPass();
    EXPECT_EQ(store.writes.size(), 1u) << "no change, no write";
    EXPECT_FALSE(timers.isRunning(MAIN_WINDOW, TID_RECOVERY)) << "an idle program sets no timer";
}

TEST_F(RecoveryTest, OnlyTheChangedClipsAreWrittenAfterTheFirstTime) {
    // In fixed mode a copy changes the active clip alone. In sliding mode it would shift the
    // others too, and the count of changed clips would prove nothing.
    setMode(CaptureMode::Fixed);
    state().clips.resize(1000);
    copy(std::string("first"));
    letTheDelayPass();
    ASSERT_EQ(store.writes.size(), 1u);
    // The store has nothing to build on yet, so the first write carries all 1000 clips, the ones
    // without text included.
    EXPECT_EQ(store.writes[0].changed.size(), 1000u);

    // Index 700 is clip 701, the number used in the text below.
    state().activeIndex = 700;
    command(IDM_ERASE, CMDSRC_MENU);
    copy(std::string("fixed in 701"));
    letTheDelayPass();
    ASSERT_EQ(store.writes.size(), 2u);
    // The erase and the copy hit the same clip within one delay, so it appears once in the write,
    // with its final text.
    ASSERT_EQ(store.writes[1].changed.size(), 1u);
    EXPECT_EQ(store.writes[1].changed[0].index, 700u);
    // held is the complete record after merging, so index 700 is valid in it although the second
    // write carried a single clip.
    EXPECT_EQ(*store.held->clips[700].text, "fixed in 701");
    EXPECT_EQ(store.held->activeIndex, 700u);
}

TEST_F(RecoveryTest, ASwitchInTheClipListIsRecorded) {
    // Lets anything still waiting from the set-up be written first. The same is done after the
    // list is opened, so that the count in before is a steady baseline.
    letTheDelayPass();
    command(IDM_LIST);
    letTheDelayPass();
    const std::size_t before = store.writes.size();
    windows.pump();
    dialogs.lastModeless()->choose(IDC_LIST_BOX, 3);
    letTheDelayPass();
    // Choosing a clip changes no text, yet the new active index alone is reason enough for one
    // write.
    ASSERT_EQ(store.writes.size(), before + 1);
    EXPECT_EQ(store.held->activeIndex, 3u);
}

TEST_F(RecoveryTest, ANormalCloseEmptiesTheRecordUnlessTheSaveFailed) {
    files.directories.insert("/home/user/clips");
    profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, "/home/user/clips");
    state().settings.saveOnClose = 1;
    copy(std::string("kept"));
    // Makes the clip file's save fail when the profile is closed. saveOnClose is set above, so the
    // close does try to save.
    profile.failClose = true;
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    EXPECT_EQ(store.clears, 0);
    // No delay was let pass since the copy. The write must come from the close itself, because the
    // timer will not fire again in a program that has ended.
    ASSERT_TRUE(store.held) << "the clips the file lacks are written at once";
    EXPECT_EQ(*store.held->clips[0].text, "kept");
    EXPECT_EQ(store.unsavedTo, "/home/user/clips/Stashpad.INI") << "where they would have gone";

    // The same close is sent again, this time with a save that works. The clips are then in their
    // file, so the record is cleared.
    profile.failClose = false;
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    EXPECT_EQ(store.clears, 1);
    EXPECT_FALSE(store.held);
}

// A close whose save failed and whose record cannot be written either: the
// clips are told as in danger, once, beside the failed save.
TEST_F(RecoveryTest, ACloseThatCannotWriteTheRecordSaysSo) {
    fakes::FakeNotifier notifier;
    platform.notifier = &notifier;
    files.directories.insert("/home/user/clips");
    profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, "/home/user/clips");
    state().settings.saveOnClose = 1;
    copy(std::string("kept"));
    profile.failClose = true;
    // The working record comes first, the failing one second. The save fails in both rounds, so
    // the extra message can come from the record alone.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the record fails" : "the record is written");
        store.noteFails = fails;
        // Forgets what the previous round showed, so that told counts the messages of one close.
        notifier.shown.clear();
        windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
        int told = 0;
        for (const std::string& text : notifier.texts()) {
            // The comparison yields 0 or 1, so told ends up as the number of times this exact
            // message was shown.
            told += text ==
                    "Could not keep the clips in the recovery record: No space left on "
                    "device";
        }
        EXPECT_EQ(told, fails ? 1 : 0);
        EXPECT_FALSE(notifier.texts().empty()) << "the failed save is told as before";
    }
}

// Puts the harness back to before its start-up, so that MSG_INIT runs in the test. Two sources of
// clips are prepared: a clip file with five clips, "saved 1" to "saved 5", and a left-over record
// with six, "newer 1" to "newer 6". The texts and counts show which source the start used.
class RecoveryStartTest : public RecoveryTest {
protected:
    RecoveryStartTest() {
        // From here until init() has run there is no state, so state() must not be used in
        // between.
        window.state.reset();
        clipboard.viewer = NO_WINDOW;
        files.directories.insert(DIR);
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, DIR);
        auto& file = profile.files[DIR + "/Stashpad.INI"];
        // The number of clips is stored as the four raw bytes of a 32-bit integer, not as digits.
        const std::uint32_t n = 5;
        file[{"Stashpad V3", "Number"}] = {std::string(reinterpret_cast<const char*>(&n), 4),
                                           false};
        for (int i = 1; i <= 5; ++i) {
            file[{"Stashpad V3", "Text" + std::to_string(i)}] = {"saved " + std::to_string(i),
                                                                 true};
        }
        RecoveryRecord left;
        for (int i = 1; i <= 6; ++i) {
            // The sixth clip alone gets a name, which lets a test check that names are restored as
            // well as texts.
            left.clips.push_back({std::make_shared<const std::string>("newer " + std::to_string(i)),
                                  i == 6 ? std::make_shared<const std::string>("six") : nullptr});
        }
        // Index 5 is the sixth clip, which does not exist in the five-clip file. It is valid just
        // when the record's clips are restored with it.
        left.activeIndex = 5;
        left.mode = static_cast<std::uint8_t>(CaptureMode::Rotate);
        left.writtenAt = "2026-12-22 15:30:12";
        // leftOver is what the previous run left behind, kept apart from held, which receives this
        // run's writes.
        store.leftOver = left;
    }
    void init() { windows.sendMessage(MAIN_WINDOW, MSG_INIT, 0, 0); }
    // Although declared last, it is initialised before the constructor's body runs, so the body
    // may use it.
    const std::string DIR = "/home/user/clips";
};

TEST_F(RecoveryStartTest, YesRestoresTheClipsAsTheyWere) {
    // The answer must be queued before init(), because the question is asked while MSG_INIT is
    // being handled.
    dialogs.answers.push_back(MessageBoxAnswer::Yes);
    init();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "Stashpad did not close normally. Restore the clips as they were at "
              "2026-12-22 15:30:12?");
    EXPECT_EQ(dialogs.boxes[0].buttons, MessageBoxButtons::YesNo);
    // Six clips rather than the file's five: the record replaces the file's clips and is not
    // merged into them.
    ASSERT_EQ(clipCount(state()), 6u);
    EXPECT_EQ(state().clips[0].text, "newer 1");
    EXPECT_EQ(state().clips[5].name, "six");
    EXPECT_EQ(state().activeIndex, 5u);
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Rotate));
    EXPECT_EQ(clipboard.text, "newer 6") << "the restored active clip is on the clipboard";
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (6) six");
}

// After a close that could not save, the question says so, and where the
// clips would have gone; Yes restores them as after a crash.
TEST_F(RecoveryStartTest, AfterACloseThatCouldNotSaveTheQuestionSaysWhatHappened) {
    // A path here tells a close whose save failed from a crash. It changes the first sentence of
    // the question, while the time and the effect of Yes stay the same.
    store.leftOver->unsavedTo = "/home/user/gone/Stashpad.INI";
    dialogs.answers.push_back(MessageBoxAnswer::Yes);
    init();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "The clips of the last run were not saved: they would have gone to "
              "/home/user/gone/Stashpad.INI. Restore the clips as they were at "
              "2026-12-22 15:30:12?");
    ASSERT_EQ(clipCount(state()), 6u);
    EXPECT_EQ(state().clips[0].text, "newer 1");
}

TEST_F(RecoveryStartTest, NoKeepsTheClipFilesClips) {
    dialogs.answers.push_back(MessageBoxAnswer::No);
    init();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // The first and the last clip both come from the file. The record has "newer 1" and "newer 5"
    // in these places.
    EXPECT_EQ(state().clips[0].text, "saved 1");
    EXPECT_EQ(state().clips[4].text, "saved 5");
}

// A close while the question is open answers nothing: the last run's clips
// stay in their record for the next start to offer, whatever this run does
// before it ends, a failed save included.
TEST_F(RecoveryStartTest, AQuestionClosedUnansweredKeepsTheRecordForTheNextStart) {
    dialogs.answers.push_back(MessageBoxAnswer::Dismissed);
    init();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(state().clips[0].text, "saved 1") << "nothing restored";
    state().settings.saveOnClose = 1;
    // In an ordinary run a copy followed by the delay leads to a write. Here the write must not
    // happen, because it would replace the clips that are still on offer.
    copy(std::string("after the question"));
    letTheDelayPass();
    // Closes once with a failing and once with a working save. The first would otherwise write the
    // record and the second would otherwise clear it.
    for (const bool saveFails : {true, false}) {
        profile.failClose = saveFails;
        windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    }
    EXPECT_TRUE(store.writes.empty());
    EXPECT_EQ(store.clears, 0);
    EXPECT_EQ(store.unsavedTo, "");
}

TEST_F(RecoveryStartTest, ANormalLastRunAsksNothing) {
    // With no record left over there is nothing to ask, and the clips come from the file.
    store.leftOver.reset();
    init();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(state().clips[0].text, "saved 1");
}

}  // namespace
}  // namespace stashpad
