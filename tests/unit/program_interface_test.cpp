// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_commands.h"
#include "common/ids.h"
#include "fakes/fake_program.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;
using fakes::MAIN_WINDOW;

// The fixture drives ProgramCommands directly on the harness's window. It starts from six clips:
// the second spans two lines, the third has no text, and the first is active. Commands go in
// through program, and their effects are read back from state(), the fake desktop's log and the
// heard counter.
class ProgramInterfaceTest : public ::testing::Test, public AppHarness {
protected:
    ProgramInterfaceTest() {
        setTexts({"one", "two\r\nlines", std::nullopt, "four", "five", "six"});
        // platform keeps just the address. Members are constructed before this body runs, so
        // desktop already exists here.
        platform.desktop = &desktop;
        // The watcher stays registered for the whole test, so heard counts each notification from
        // the first command on. A test that expects a refusal can therefore check that heard is
        // still 0.
        program.watch([this] { ++heard; });
    }

    // Flattens a snapshot so that one vector comparison checks number, active mark and label
    // together. An active clip 2 labelled "(2) two  lines" becomes "2* (2) two  lines"; an
    // inactive one has a space where the star would be.
    static std::vector<std::string> labels(const ProgramSnapshot& snapshot) {
        std::vector<std::string> shown;
        for (const ClipEntry& clip : snapshot.clips) {
            shown.push_back(std::to_string(clip.number) + (clip.active ? "* " : " ") + clip.label);
        }
        return shown;
    }

    fakes::FakeProgramDesktop desktop;
    // window belongs to the AppHarness base, which is constructed before this member, so it can be
    // handed over here.
    ProgramCommands program{window};
    int heard = 0;
};

TEST_F(ProgramInterfaceTest, TheSnapshotHoldsTheClipsModePauseAndCount) {
    // Indexes in the state count from 0, clip numbers from 1: index 1 must be reported as
    // activeNumber 2.
    state().activeIndex = 1;
    // The name holds a line break and hides the text "four" in the label. The break must come out
    // as one space, because a label is a single line.
    state().clips[3].name = ClipText(std::string("line\nbreak"));
    setMode(CaptureMode::Append);
    window.capturePaused = true;

    const ProgramSnapshot snapshot = program.snapshot();
    EXPECT_TRUE(snapshot.status.ready);
    EXPECT_EQ(snapshot.status.mode, CaptureMode::Append);
    EXPECT_TRUE(snapshot.status.paused);
    EXPECT_EQ(snapshot.status.activeNumber, 2u);
    EXPECT_EQ(snapshot.status.clipCount, 6u);
    // In a label the carriage return and the line feed each become a space, so "two\r\nlines"
    // shows two spaces. The clip without text shows "(empty)" and still takes its place in the
    // numbering.
    EXPECT_EQ(labels(snapshot),
              (std::vector<std::string>{"1 (1) one", "2* (2) two  lines", "3 (3) (empty)",
                                        "4 (4) line break", "5 (5) five", "6 (6) six"}));
}

TEST_F(ProgramInterfaceTest, AShortSnapshotKeepsTheFirstClipsAndTheActiveOne) {
    // The active clip lies outside the first two. It is added as a third entry and keeps its own
    // number, 6, rather than being renumbered to 3.
    state().activeIndex = 5;
    EXPECT_EQ(labels(program.snapshot(2)),
              (std::vector<std::string>{"1 (1) one", "2 (2) two  lines", "6* (6) six"}));
    // Now the active clip is among the first two, so it must not be listed a second time.
    state().activeIndex = 0;
    EXPECT_EQ(labels(program.snapshot(2)),
              (std::vector<std::string>{"1* (1) one", "2 (2) two  lines"}));
}

TEST_F(ProgramInterfaceTest, UntilStartUpIsOverEveryCommandIsRefused) {
    state().initDone = false;
    EXPECT_FALSE(program.status().ready);
    // The six clips are in the state already, but the snapshot hides them until start-up is over.
    EXPECT_TRUE(program.snapshot().clips.empty());
    EXPECT_EQ(program.select(ClipChoice::numbered(3)).error, CommandError::NotReady);
    EXPECT_EQ(program.setPaused(true).error, CommandError::NotReady);
    EXPECT_EQ(program.create("text", std::nullopt).error, CommandError::NotReady);
    // The three refused commands would have changed the active index, the pause flag and the
    // number of clips, so these three values show that none took effect.
    EXPECT_EQ(state().activeIndex, 0u);
    EXPECT_FALSE(window.capturePaused);
    EXPECT_EQ(state().clips.size(), 6u);
    EXPECT_EQ(heard, 0);
}

TEST_F(ProgramInterfaceTest, ARefusedCommandSaysWhyAndChangesNothing) {
    // One refused command with the error code and the exact message it must give. run takes the
    // ProgramInterface base, so the cases use what a caller of the interface can reach.
    struct Case {
        const char* what;
        std::function<Done(ProgramInterface&)> run;
        CommandError error;
        std::string message;
    };
    // The "name digits" case names a clip that does not exist and also gives a bad name. The
    // expected error is the one about the name, so the name is checked before the clip is looked
    // up. The NUL case passes the length 3, since a plain literal would end at the NUL byte.
    const std::vector<Case> cases{
        {"select 99", [](auto& p) { return p.select(ClipChoice::numbered(99)); },
         CommandError::NoSuchClip, "there is no clip 99; there are 6"},
        {"select a name",
         [](auto& p) {
             // For a choice by name the number is not used, hence the 0.
             return p.select({ClipChoice::Kind::Name, 0, "nope"});
         },
         CommandError::NoSuchClip, "no clip is named 'nope'"},
        {"destroy 2", [](auto& p) { return p.destroy(ClipChoice::numbered(2)); },
         CommandError::PermanentClip,
         "clip 2 is one of the five permanent clips, which are never destroyed"},
        {"name digits", [](auto& p) { return p.rename(ClipChoice::numbered(99), "12"); },
         CommandError::NameOfDigits,
         "a clip cannot be named 12: a word of digits is a clip's number"},
        {"undo", [](auto& p) { return p.undo(); }, CommandError::NothingToUndo,
         "there is nothing to undo"},
        {"set no text", [](auto& p) { return p.setText(ClipChoice::active(), std::nullopt); },
         CommandError::NoText, "the text comes from standard input, and none was sent"},
        {"set NUL", [](auto& p) { return p.setText(ClipChoice::active(), std::string("a\0b", 3)); },
         CommandError::NulInText, "the text holds a NUL byte, which no clip can hold"},
        {"erase a step",
         [](auto& p) {
             // Next is a step from the active clip, which select accepts but erase does not.
             return p.erase({ClipChoice::Kind::Next, 0, {}});
         },
         CommandError::NotOneClip, "that is not one clip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Done result = c.run(program);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.message, c.message);
    }
    // The cases run one after another on the same program, so these checks after the loop cover
    // the whole series.
    EXPECT_EQ(state().clips.size(), 6u);
    EXPECT_EQ(state().clips[0].text, "one");
    EXPECT_EQ(heard, 0) << "no watcher hears of a refusal";
}

TEST_F(ProgramInterfaceTest, CommandsDoWhatTheMenuDoesAndTheWatchersHear) {
    EXPECT_TRUE(program.select(ClipChoice::numbered(4)).ok());
    EXPECT_EQ(state().activeIndex, 3u);
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (4) four");
    EXPECT_EQ(heard, 1);

    const auto created = program.create("new\r\ntext", "notes");
    ASSERT_TRUE(created.ok());
    // Six clips exist, so the new one is number 7. It also becomes the active clip, which the next
    // line checks.
    EXPECT_EQ(created.value, 7u);
    EXPECT_EQ(program.status().activeNumber, 7u);
    EXPECT_EQ(program.snapshot().clips.back().label, "(7) notes");
    EXPECT_EQ(*program.clipText(ClipChoice::active()).value, "new\r\ntext");

    EXPECT_TRUE(program.setMode(CaptureMode::Rotate).ok());
    EXPECT_EQ(program.nextMode().value, CaptureMode::Sliding);
    EXPECT_EQ(program.status().mode, CaptureMode::Sliding);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 0) << "as from the menu: no beep";
    EXPECT_TRUE(program.setPaused(true).ok());
    EXPECT_TRUE(program.status().paused);
    // Five changes were made since the start: select, create, setMode, nextMode and setPaused. The
    // reads in between, such as status() and snapshot(), add nothing.
    EXPECT_EQ(heard, 5);

    // What the window's own commands change is heard too; a timer's tick is not.
    command(IDM_CLIP2);
    program.afterMessage(MSG_COMMAND);
    program.afterMessage(MSG_TIMER);
    EXPECT_EQ(program.status().activeNumber, 2u);
    EXPECT_EQ(heard, 6);

    // Capture is paused at this point, so setPaused(false) is a real change. A watcher that was
    // still registered would have heard it.
    int other = 0;
    const auto id = program.watch([&other] { ++other; });
    program.unwatch(id);
    program.setPaused(false);
    EXPECT_EQ(other, 0);
}

TEST_F(ProgramInterfaceTest, TheDesktopsPartGoesToTheDesktop) {
    program.show();
    program.hide();
    program.toggle();
    program.quit();
    program.openSettings();
    program.openHistoryWindow();
    // The menu's Settings and History are the program's commands like any other.
    command(IDM_SETTINGS, CMDSRC_MENU);
    command(IDM_HISTORY, CMDSRC_MENU);
    std::string answered;
    program.queryHistory({HistoryQuery::Kind::Entries, "needle", 0, false},
                         [&answered](const HistoryAnswer& answer) { answered = answer.bytes; });
    // The answer is checked right after the call, so this desktop must call back before
    // queryHistory returns.
    EXPECT_EQ(answered, "entries\n");
    // "settings" and "history window" appear twice: once from the direct calls and once from the
    // menu commands, which must take the same way to the desktop.
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"show", "hide", "toggle", "close", "settings",
                                                     "history window", "settings", "history window",
                                                     "history needle"}));
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 0);
}

TEST_F(ProgramInterfaceTest, PickHandsTheDesktopTheClipListsWindow) {
    program.pick();
    EXPECT_EQ(desktop.log, std::vector<std::string>{"pick"});
    const fakes::FakeDialog* list = dialogs.lastModeless();
    // An assertion that stops the test, because the pointer is dereferenced next.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->templateId, IDD_LIST);
    // pick opens the clip list itself and hands the desktop the handle of that window, so both
    // must be the same.
    EXPECT_EQ(desktop.pickedList, list->handle);
}

TEST_F(ProgramInterfaceTest, WithoutADesktopTheHistoryIsNotAvailable) {
    // Unplugs the desktop. The fixture's object still exists, so its log can show that nothing
    // reached it.
    platform.desktop = nullptr;
    HistoryAnswer answer;
    // The callback still runs without a desktop, and carries the reason in bytes with answered
    // false. A caller that waits for the callback is not left hanging.
    program.queryHistory({}, [&answer](HistoryAnswer given) { answer = std::move(given); });
    EXPECT_FALSE(answer.answered);
    EXPECT_EQ(answer.bytes, "stashpad: the history is not available");
    program.show();  // nothing to do it
    EXPECT_TRUE(desktop.log.empty());
}

TEST_F(ProgramInterfaceTest, AHistoryTextGoesOnTheClipboard) {
    program.useHistoryText(std::make_shared<const std::string>("from history"), false);
    EXPECT_EQ(clipboard.text, "from history");
    // The text goes to the clipboard without replacing the active clip's text, which is still
    // "one" after the call.
    EXPECT_EQ(state().clips[0].text, "one");
}

}  // namespace
}  // namespace stashpad
