// SPDX-License-Identifier: GPL-3.0-or-later
#include "clipboard/clipboard_link.h"

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;
using fakes::MAIN_WINDOW;
using fakes::OTHER_PROGRAM;

// Runs the clipboard link against fake windows, timers, sounds and a fake clipboard, in both
// directions. Inward, a change notice queues a message, the pump turns it into a capture, and the
// notice is then passed to the previous viewer. Outward, publishActiveClip writes the active clip,
// and a busy clipboard leaves the write to a retry timer. Both directions share the main state:
// ignoreNextChange keeps a publish from being captured, initDone decides whether a capture waits
// in the queue, and previousViewer names who is served next. The tests on a history add a recorder
// that sees the captures.
class ClipboardLinkTest : public ::testing::Test, public AppHarness {
protected:
    ClipboardLinkTest() { setTexts({"a", "b", "c", "d", "e"}); }

    // Counts only the change notices among the messages posted to the target: the comparison adds
    // 1 for a match and 0 for anything else, so other posted messages do not disturb the tests.
    int notifiesTo(WindowHandle target) const {
        int n = 0;
        for (const auto& m : windows.postedTo(target)) {
            n += m.msg == MSG_CLIPBOARD_CHANGE;
        }
        return n;
    }
    bool retryTimerRunning() const { return timers.isRunning(MAIN_WINDOW, TID_PUBLISH_RETRY); }
};

TEST_F(ClipboardLinkTest, OwnPublishIsNotCapturedNorPassedOn) {
    state().previousViewer = OTHER_PROGRAM;
    // Rotate makes a wrong capture visible. Storing the program's own "a" back into clip 0 would
    // leave the text as it was, but the active index would go from 0 to 1.
    setMode(CaptureMode::Rotate);  // a capture would move the active clip

    publishActiveClip(window, state());
    // Delivers whatever the publish left in the queue, so that a capture arriving late would still
    // show in the checks below.
    windows.pump();

    EXPECT_EQ(clipboard.text, "a");
    EXPECT_EQ(state().activeIndex, 0u);
    EXPECT_FALSE(state().ignoreNextChange);
    EXPECT_EQ(notifiesTo(OTHER_PROGRAM), 0);
    EXPECT_EQ(clipboard.misuse, 0);
}

// While another window is the viewer, the notice of this write does not come here, so nothing
// later would lower the flag. Left raised, it would swallow the next copy from another program,
// which is what the copy of "new" checks.
TEST_F(ClipboardLinkTest, PublishWhileAnotherProgramIsViewerLowersTheFlagItself) {
    clipboard.takeViewerRole(OTHER_PROGRAM);

    publishActiveClip(window, state());

    EXPECT_FALSE(state().ignoreNextChange);
    // Gives the role back by hand, without a registration, so that the next copy reaches the
    // program and no extra notice is raised.
    clipboard.viewer = MAIN_WINDOW;
    copy("new");
    EXPECT_EQ(state().clips[0].text, "new");
}

// Once start-up is done the notice only queues UM_CLIPBOARD_CHANGED, and the clip list, pane and
// title change when the pump delivers it. The new text goes in at index 0 and pushes "a" to index
// 1.
TEST_F(ClipboardLinkTest, AChangeAfterStartUpIsCapturedFromTheQueue) {
    clipboard.copyFromOtherProgram("new");

    EXPECT_EQ(state().clips[0].text, "a") << "not captured inside the notice";
    ASSERT_EQ(windows.queue.size(), 1u);
    EXPECT_EQ(windows.queue.front().msg, UM_CLIPBOARD_CHANGED);

    windows.pump();
    EXPECT_EQ(state().clips[0].text, "new");
    EXPECT_EQ(state().clips[1].text, "a");
    EXPECT_EQ(pane.text, "new");
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) new");
}

// With initDone false the capture happens before copyFromOtherProgram returns, and no message is
// left behind to capture the same text again.
TEST_F(ClipboardLinkTest, AChangeDuringStartUpIsCapturedInsideTheNotice) {
    state().initDone = false;

    clipboard.copyFromOtherProgram("new");

    EXPECT_EQ(state().clips[0].text, "new");
    EXPECT_TRUE(windows.queue.empty());
}

// Taking the role raises a notice of its own, and during start-up that notice is captured at once.
// This is how text that was on the clipboard before the program started gets into clip 0.
TEST_F(ClipboardLinkTest, RegistrationCapturesTheCurrentTextDuringStartUp) {
    state().initDone = false;
    clipboard.viewer = NO_WINDOW;
    clipboard.text = "on the clipboard";

    becomeClipboardViewer(window);

    EXPECT_EQ(clipboard.viewer, MAIN_WINDOW);
    EXPECT_EQ(state().clips[0].text, "on the clipboard");
    EXPECT_EQ(state().previousViewer, NO_WINDOW);
    EXPECT_EQ(clipboard.misuse, 0);
}

TEST_F(ClipboardLinkTest, EmptyOrAbsentClipboardTextIsCapturedAsAbsent) {
    setMode(CaptureMode::Fixed);
    for (const std::optional<std::string>& t :
         {std::optional<std::string>(""), std::optional<std::string>(),
          std::optional<std::string>(std::string("\0tail", 5))}) {
        // Puts a text back before each round, so that an absent text afterwards comes from this
        // capture and not from the round before. The third input starts with a NUL byte, so it
        // counts as empty although it is 5 bytes long.
        state().clips[0].text = "x";
        copy(t);
        EXPECT_FALSE(state().clips[0].text);
    }
}

TEST_F(ClipboardLinkTest, ATextEndsAtItsFirstNulByte) {
    setMode(CaptureMode::Fixed);
    // The explicit length of 9 is needed: built from the literal alone, the string would already
    // stop at the NUL and the test would prove nothing.
    copy(std::string("head\0tail", 9));
    EXPECT_EQ(state().clips[0].text, "head");
}

TEST_F(ClipboardLinkTest, EveryByteValueArrivesUnchanged) {
    std::string bytes;
    // Runs from 255 down to 1 and leaves out 0, since a NUL would end the text. The counter is an
    // int because a char could not hold the whole range on platforms where it is signed.
    for (int b = 255; b >= 1; --b) {
        bytes += static_cast<char>(b);
    }
    copy(bytes);
    EXPECT_EQ(state().clips[0].text, bytes);
}

// A notice whose text cannot be read is not tried again, unlike a failed publish. The clip and the
// pane stay as they were, and the previous viewer gets no notice either, because passing on
// follows the processing.
TEST_F(ClipboardLinkTest, BusyClipboardOnANoticeLosesTheChangeWithAnErrorBeep) {
    state().previousViewer = OTHER_PROGRAM;
    clipboard.busyOpens = 1;

    copy("lost");

    EXPECT_EQ(state().clips[0].text, "a");
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
    EXPECT_EQ(notifiesTo(OTHER_PROGRAM), 0);
    EXPECT_TRUE(pane.log.empty()) << "pane not refreshed";
}

TEST_F(ClipboardLinkTest, ProcessedNoticesArePassedToThePreviousViewer) {
    state().previousViewer = OTHER_PROGRAM;
    copy("one");
    copy("two");
    EXPECT_EQ(notifiesTo(OTHER_PROGRAM), 2);
}

TEST_F(ClipboardLinkTest, AViewerThatTookTheRoleIsRememberedAndServed) {
    clipboard.takeViewerRole(OTHER_PROGRAM);

    becomeClipboardViewer(window);
    windows.pump();

    EXPECT_EQ(clipboard.viewer, MAIN_WINDOW);
    EXPECT_EQ(state().previousViewer, OTHER_PROGRAM);
    copy("new");
    // Registering raises the first notice and the copy the second. Both are passed on because
    // previousViewer was already set when the first one was processed.
    EXPECT_EQ(notifiesTo(OTHER_PROGRAM), 2) << "the registration notice and the copy";
}

// The program already holds the role here. Were it to register again and note the current viewer,
// it would remember itself as the previous one and lose OTHER_PROGRAM.
TEST_F(ClipboardLinkTest, BecomingViewerAgainKeepsThePreviousViewer) {
    state().previousViewer = OTHER_PROGRAM;

    becomeClipboardViewer(window);

    EXPECT_EQ(state().previousViewer, OTHER_PROGRAM);
    EXPECT_TRUE(windows.sent.empty());
}

TEST_F(ClipboardLinkTest, BusyClipboardOnRegistrationIsSilentAndTriedAgainOnTheNextFocusChange) {
    clipboard.takeViewerRole(OTHER_PROGRAM);
    clipboard.busyOpens = 1;

    becomeClipboardViewer(window);
    EXPECT_EQ(clipboard.viewer, OTHER_PROGRAM);
    // The previous viewer is noted even though the registration failed, while the role itself
    // stays with the other program.
    EXPECT_EQ(state().previousViewer, OTHER_PROGRAM);
    EXPECT_TRUE(sounds.events.empty());

    // The single busy open was used up by the first try, so the attempt made on the focus change
    // succeeds.
    windows.sendMessage(MAIN_WINDOW, MSG_FOCUS_CHANGE, OTHER_PROGRAM, 1);
    EXPECT_EQ(clipboard.viewer, MAIN_WINDOW);
}

// With no previous viewer there is nobody to hand the role to, so the program keeps it.
TEST_F(ClipboardLinkTest, TheRoleIsHandedBackOnlyWhenThereWasAPreviousViewer) {
    restorePreviousViewer(window);
    EXPECT_EQ(clipboard.viewer, MAIN_WINDOW);

    state().previousViewer = OTHER_PROGRAM;
    restorePreviousViewer(window);
    EXPECT_EQ(clipboard.viewer, OTHER_PROGRAM);
}

TEST_F(ClipboardLinkTest, PublishingAnAbsentOrEmptyTextWritesAnEmptyText) {
    state().clips[0].text.reset();
    state().clips[1].text = "";
    publishActiveClip(window, state());
    state().activeIndex = 1;
    publishActiveClip(window, state());
    EXPECT_EQ(clipboard.writes, (std::vector<std::string>{"", ""}));
}

// The first attempt is made at once and five more follow at steps of 500 ms, so the sixth fails at
// 5 * 500 = 2500 ms. Only that one beeps; it also stops the timer and sets the count back to 0, so
// a later publish has its full number of attempts.
TEST_F(ClipboardLinkTest, APublishThatStaysBusyGivesUpAtTheSixthAttemptWithAnErrorBeep) {
    clipboard.busyOpens = 1000;

    publishActiveClip(window, state());
    EXPECT_TRUE(retryTimerRunning());
    timers.advance(3000);

    EXPECT_EQ(clipboard.failedOpens, 6);
    ASSERT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
    EXPECT_EQ(sounds.events[0].atMs, 2500u);
    EXPECT_FALSE(retryTimerRunning());
    EXPECT_EQ(state().publishRetries, 0u);
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(ClipboardLinkTest, APublishSucceedsWhenTheClipboardFreesUp) {
    clipboard.busyOpens = 2;  // free from 0.8 s: the attempts at 0 and 0.5 s fail

    publishActiveClip(window, state());
    timers.advance(900);
    EXPECT_TRUE(clipboard.writes.empty());
    // Reaches 1000 ms, the second tick of the timer. The attempts at 0 and 500 ms used up the two
    // busy opens, so this third one writes.
    timers.advance(100);

    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"a"});
    EXPECT_FALSE(retryTimerRunning());
    EXPECT_EQ(state().publishRetries, 0u);
    EXPECT_EQ(timers.starts, 1);
    EXPECT_TRUE(sounds.events.empty());
}

// The retry keeps no text of its own: it reads the active clip when the timer fires. The publish
// of "a" and the switch to clip 3 both fail, and the tick at 500 ms then writes only "c".
TEST_F(ClipboardLinkTest, ARetryPublishesTheClipActiveAtTheTick) {
    clipboard.busyOpens = 2;
    publishActiveClip(window, state());  // fails: 1

    command(IDM_CLIP3);  // fails too: 2, the timer is not restarted
    EXPECT_EQ(state().publishRetries, 2u);
    EXPECT_EQ(timers.starts, 1);

    timers.advance(500);
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"c"});
    EXPECT_FALSE(retryTimerRunning());
}

// A publish that gets through must also stop the timer left by an earlier failure. Otherwise the
// next tick would write the clip once more, possibly over something copied since.
TEST_F(ClipboardLinkTest, ASuccessfulSwitchEndsPendingRetries) {
    clipboard.busyOpens = 1;
    publishActiveClip(window, state());
    ASSERT_TRUE(retryTimerRunning());

    command(IDM_CLIP2);

    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"b"});
    EXPECT_FALSE(retryTimerRunning());
    EXPECT_EQ(state().publishRetries, 0u);
    // Long enough for four more ticks, had the timer kept running.
    timers.advance(2000);
    EXPECT_EQ(clipboard.writes.size(), 1u);
}

// Each foreign copy replaces the active clip, moves on by one and publishes the clip it arrives
// at. If the notice of that publish were captured too, one copy would set off a chain of captures
// and publishes around the list.
TEST_F(ClipboardLinkTest, RotateAdvancesOncePerForeignCopyNotForItsOwnPublish) {
    setMode(CaptureMode::Rotate);
    copy("x");
    EXPECT_EQ(state().activeIndex, 1u);
    EXPECT_EQ(clipboard.text, "b");
    copy("y");
    EXPECT_EQ(state().activeIndex, 2u);
    EXPECT_EQ(clipboard.text, "c");
}

TEST_F(ClipboardLinkTest, APublishAfterACaptureLeavesANewerCopyAloneAndFollowsIt) {
    const struct {
        // In Append the first copy makes "afirst copy" and the newer one is added after a line
        // end, so index 0 stays active. In Rotate the two copies fill clips 0 and 1, and clip 2,
        // "c", is the one published.
        CaptureMode mode;
        std::string published;  // what the clipboard holds in the end
        std::uint32_t active;
    } cases[] = {
        {CaptureMode::Append, "afirst copy\r\nnewer copy", 0},
        {CaptureMode::Rotate, "c", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        setTexts({"a", "b", "c", "d", "e"});
        state().activeIndex = 0;
        clipboard.writes.clear();
        clipboard.droppedWrites = 0;
        setMode(c.mode);
        // The newer copy lands after the program read the first one, before
        // the publish that follows that capture.
        clipboard.beforeNextWrite = [this] { clipboard.copyFromOtherProgramQueued("newer copy"); };

        copy("first copy");

        // The publish after the first capture is dropped since the clipboard has changed in the
        // meantime. The newer copy is then captured in its turn, and the publish that follows it
        // is the one write that lands.
        EXPECT_EQ(clipboard.droppedWrites, 1);
        EXPECT_EQ(clipboard.writes, std::vector<std::string>{c.published});
        EXPECT_EQ(clipboard.text, c.published);
        EXPECT_EQ(state().activeIndex, c.active);
        EXPECT_EQ(clipboard.writeReasons.back(), SystemClipboard::Write::AfterCapture);
    }
}

TEST_F(ClipboardLinkTest, ACapturedTextIsHeldOnceSharedWithTheClipboard) {
    copy("held once");
    // Compares the buffers and not just the characters, so a capture that copied a long text would
    // fail here.
    EXPECT_EQ(state().clips[0].text.buffer(), clipboard.lastRead);

    // A text cut at a NUL cannot share the 7 bytes that were read, so only its content is checked.
    copy(std::string("cut\0off", 7));
    EXPECT_EQ(state().clips[0].text, "cut");
}

// Append would show any trace of the paused copy. After the pause the clip reads "apublic", so
// "private" was neither added then nor made up for later, and the count of forgotten copies stays
// at 1.
TEST_F(ClipboardLinkTest, WhilePausedACopyIsNeitherKeptNorPublished) {
    setMode(CaptureMode::Append);
    window.capturePaused = true;
    copy("private");
    EXPECT_EQ(clipboard.forgotten, 1);
    EXPECT_EQ(state().clips[0].text, "a");
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_EQ(notifiesTo(OTHER_PROGRAM), 0);

    window.capturePaused = false;
    copy("public");
    EXPECT_EQ(clipboard.forgotten, 1);
    EXPECT_EQ(state().clips[0].text, "apublic");
}

// The counterpart of the publish after a capture: here the user asked for this clip, so the write
// goes through even though a newer copy arrived just before it.
TEST_F(ClipboardLinkTest, APickedClipIsPublishedOverAnyCopy) {
    clipboard.beforeNextWrite = [this] { clipboard.copyFromOtherProgramQueued("newer copy"); };
    command(IDM_CLIP2);
    EXPECT_EQ(clipboard.writeReasons, std::vector{SystemClipboard::Write::Pick});
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"b"});
}

class HistoryRecordTest : public ClipboardLinkTest {
protected:
    HistoryRecordTest() { platform.history = &history; }
    fakes::FakeHistory history;
};

// The Append entry is "appended" alone, so the history gets the copied text and not the joined
// clip. The owner is changed before each copy, so the last entry shows that the class belongs to
// its own copy.
TEST_F(HistoryRecordTest, EveryCaptureIsRecordedWithItsOwnerInEveryMode) {
    const std::vector<std::pair<CaptureMode, std::string>> copies{
        {CaptureMode::Sliding, "slid"},
        {CaptureMode::Fixed, "fixed"},
        {CaptureMode::Append, "appended"},
        {CaptureMode::Rotate, "rotated"},
    };
    for (const auto& [mode, text] : copies) {
        setMode(mode);
        clipboard.ownerClass = "Editor-" + text;
        copy(text);
    }
    ASSERT_EQ(history.texts(), (std::vector<std::string>{"slid", "fixed", "appended", "rotated"}));
    EXPECT_EQ(history.entries[3].ownerClass, "Editor-rotated");
}

TEST_F(HistoryRecordTest, TheHistorySharesTheCapturedBuffer) {
    copy(std::string(1 << 20, 'x'));
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].buffer, state().clips[0].text.buffer());
}

// The last copy is an ordinary one. Its entry proves that the recorder was working, so the absence
// of the others means something.
TEST_F(HistoryRecordTest, OwnPublishesPausedAndEmptyCopiesAreNotRecorded) {
    publishActiveClip(window, state());
    windows.pump();
    copy(std::string());
    copy(std::nullopt);
    window.capturePaused = true;
    copy(std::string("while paused"));
    window.capturePaused = false;
    copy(std::string("taken"));
    EXPECT_EQ(history.texts(), std::vector<std::string>{"taken"});
}

TEST_F(HistoryRecordTest, AHistoryTextGoesOnTheClipboardOrIntoTheActiveClip) {
    state().activeIndex = 2;
    // The name is there so that its removal by the second pick can be seen; the first pick must
    // leave it and the text alone.
    state().clips[2].name = ClipText(std::string("named"));
    const auto text = std::make_shared<const std::string>("from history");
    HistoryPick pick{text, false};
    onHistoryPick(window, pick);
    windows.pump();
    EXPECT_EQ(clipboard.text, "from history");
    EXPECT_EQ(state().clips[2].text, "c") << "no clip changes";
    EXPECT_TRUE(history.entries.empty()) << "the program's own write is no capture";

    pick.intoActiveClip = true;
    onHistoryPick(window, pick);
    windows.pump();
    EXPECT_EQ(state().clips[2].text, "from history");
    EXPECT_FALSE(state().clips[2].name) << "as a Fixed capture: the name goes";
    EXPECT_EQ(state().activeIndex, 2u);
    EXPECT_EQ(clipboard.text, "from history");
    // The title counts clips from 1, so index 2 is shown as (3). It shows the text because the
    // name is gone.
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (3) from history");
    EXPECT_TRUE(history.entries.empty());
}

}  // namespace
}  // namespace stashpad
