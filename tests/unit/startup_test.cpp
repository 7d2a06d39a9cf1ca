// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "persist/clip_file.h"
#include "persist/settings.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeProfileStore;
using fakes::FakeSounds;
using fakes::FakeWindowSystem;
using fakes::MAIN_WINDOW;

// Sends MSG_INIT to the main window and checks what start-up leaves behind: loaded clips and
// settings, the captured clipboard text, window resources, pane look and help. The fixture takes
// away parts of the harness that start-up must set up itself. Tests plant their profile data and
// clipboard text first and then call init(), since start-up reads them during that call;
// afterwards they look at the state and the fakes.
const std::string DIR = "/home/user/clips";

class StartupTest : public ::testing::Test, public AppHarness {
protected:
    // Without a state and a clipboard viewer, tests that find them later know that start-up made
    // them. The stored directory keeps start-up from asking for one. Until init() has run, state()
    // has nothing to refer to.
    StartupTest() {
        window.state.reset();
        clipboard.viewer = NO_WINDOW;
        files.directories.insert(DIR);
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, DIR);
    }
    void storeClips(const std::vector<std::string>& texts) {
        auto& file = profile.files[DIR + "/Stashpad.INI"];
        std::uint32_t n = static_cast<std::uint32_t>(texts.size());
        // The count is stored as the four raw bytes of the integer and marked as data, while the
        // texts are marked as strings. Their keys count from 1, so "Text1" becomes clips[0].
        file[{"Stashpad V3", "Number"}] = {std::string(reinterpret_cast<char*>(&n), 4), false};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            file[{"Stashpad V3", "Text" + std::to_string(i + 1)}] = {texts[i], true};
        }
    }
    void storeSettings(Settings s) {
        profile.writeData(USER_PROFILE, APP_NAME, KEY_SETTINGS,
                          std::string(reinterpret_cast<char*>(&s), sizeof s));
    }
    void init() { windows.sendMessage(MAIN_WINDOW, MSG_INIT, 0, 0); }
};

TEST_F(StartupTest, TheClipboardTextAtStartIsRecordedInTheHistory) {
    fakes::FakeHistory history;
    // Set before init(), because the text already on the clipboard is recorded during start-up.
    platform.history = &history;
    storeClips({"a", "b", "c", "d", "e"});
    clipboard.text = "at start";
    clipboard.ownerClass = "Terminal";
    init();
    ASSERT_EQ(history.texts(), std::vector<std::string>{"at start"});
    EXPECT_EQ(history.entries[0].ownerClass, "Terminal");
}

TEST_F(StartupTest, AttachesTheWindowResourcesInOrder) {
    init();
    EXPECT_EQ(windows.setUpSteps,
              (std::vector<std::string>{"accelerators 65", "menu bar 100", "icon 1",
                                        "popup menu 200", "task list Stashpad"}));
    EXPECT_EQ(state().paneMenu, FakeWindowSystem::PANE_MENU);
}

TEST_F(StartupTest, CapturesInFixedModeThenRunsInTheStoredMode) {
    storeClips({"a", "b", "c", "d", "e"});
    // The stored mode is 3. During start-up the new text, which none of the five clips holds, is
    // still appended as a sixth clip at index 5, and the stored mode is in force once start-up is
    // over.
    storeSettings(Settings{20, 3, {}, 2, 0, 1});
    clipboard.text = "new text";

    init();

    ASSERT_EQ(clipCount(state()), 6u);
    EXPECT_EQ(state().clips[5].text, "new text");
    EXPECT_EQ(state().activeIndex, 5u);
    EXPECT_EQ(state().settings.mode, 3) << "Rotate after start-up";
    EXPECT_EQ(clipboard.viewer, MAIN_WINDOW);
    EXPECT_TRUE(state().initDone);
}

TEST_F(StartupTest, PublishesAndShowsTheActiveClipLast) {
    storeClips({"a", "b", "c", "d", "e"});
    // This text is already in the second clip, so start-up makes index 1 active instead of adding
    // a clip, and publishes it exactly once.
    clipboard.text = "b";

    init();

    EXPECT_EQ(state().activeIndex, 1u);
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"b"});
    EXPECT_EQ(pane.text, "b");
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (2) b");
    EXPECT_TRUE(timers.isRunning(MAIN_WINDOW, TID_NIGHTLY));
}

TEST_F(StartupTest, RestoresTheWindowPositionAndThePaneLook) {
    profile.writeData(USER_PROFILE, APP_NAME, KEY_POS_WINDOW, "geometry bytes");
    // The explicit lengths keep the closing zero byte in the stored values, which are seven and
    // two characters long without it.
    profile.writeData(USER_PROFILE, APP_NAME, KEY_FONT, std::string("Mono,12\0", 8));
    profile.writeData(USER_PROFILE, APP_NAME, KEY_COLOR, std::string("-8\0", 3));

    init();

    EXPECT_EQ(windows.geometry[MAIN_WINDOW], "geometry bytes");
    EXPECT_EQ(pane.font, "Mono,12");
    EXPECT_EQ(pane.background, -8);
}

TEST_F(StartupTest, AFirstStartAsksForTheDirectoryAndGetsTheDefaults) {
    // This also removes the directory that the constructor stored, so start-up has to ask for one.
    // The dialog is answered inside init(), which is why its callback must be in place before.
    profile.userProfile.clear();
    dialogs.user = [](fakes::FakeDialog& d) { d.escape(); };
    clipboard.text = "first";

    init();

    EXPECT_EQ(dialogs.opened.size(), 1u);
    // With no clips stored, the clipboard text goes into the first of the five clips and none is
    // added.
    EXPECT_EQ(state().clips[0].text, "first");
    EXPECT_EQ(clipCount(state()), 5u);
    EXPECT_EQ(state().settings.mode, 0);
    EXPECT_EQ(state().settings.saveOnClose, 1u);
}

TEST_F(StartupTest, ChangeNoticesAreQueuedOnceStartUpHasFinished) {
    init();
    clipboard.copyFromOtherProgram("later");
    // Once start-up is done the notice waits in the message queue, so the clip changes only when
    // pump() delivers it.
    EXPECT_NE(state().clips[0].text, "later");
    windows.pump();
    EXPECT_EQ(state().clips[0].text, "later");
}

TEST_F(StartupTest, HelpMessagesShowPanelsOrTheError) {
    fakes::FakeHelp help;
    platform.help = &help;
    init();

    windows.sendMessage(MAIN_WINDOW, MSG_HELP_SUBITEM_NOT_FOUND, 0, 0);
    // Just the low 16 bits of the parameter choose the panel, so 0x12345678 asks for panel 0x5678.
    windows.sendMessage(MAIN_WINDOW, UM_SHOW_HELP, 0x12345678u, 0);
    windows.sendMessage(MAIN_WINDOW, MSG_COMMAND, IDM_KEYSHELP, CMDSRC_MENU);
    windows.sendMessage(MAIN_WINDOW, MSG_HELP_ERROR, 26, 0);

    // The panels appear in the order of the messages: 100 for the sub-item that was not found,
    // 0x5678, then 126 for the keys command. The error message adds no panel but a box with its
    // code in hexadecimal, 26 being 0x1a.
    EXPECT_EQ(help.panels, (std::vector<std::uint32_t>{100, 0x5678, 126}));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Help error 0x1a");
    EXPECT_EQ(dialogs.boxes[0].kind, MessageBoxKind::Error);
}

TEST_F(StartupTest, WithoutHelpTheHelpCommandsShowNothing) {
    init();
    windows.sendMessage(MAIN_WINDOW, MSG_COMMAND, IDM_GENERALHELP, CMDSRC_MENU);
    // With no help attached the command is passed over silently, with neither a sound nor an error
    // box.
    EXPECT_TRUE(sounds.events.empty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(StartupTest, TheInformationBoxNamesTheVersion) {
    init();
    windows.sendMessage(MAIN_WINDOW, MSG_COMMAND, IDM_ABOUT, CMDSRC_MENU);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text and leaves the rest open.
    EXPECT_EQ(dialogs.boxes[0].text.rfind("Stashpad Version 3.3\n\n", 0), 0u);
    EXPECT_EQ(dialogs.boxes[0].kind, MessageBoxKind::Information);
}

}  // namespace
}  // namespace stashpad
