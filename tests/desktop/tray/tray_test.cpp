// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's menu and its commands on Qt's offscreen platform, where no tray
// runs: the program behind it is the fake of its interface, whose snapshot
// the test sets and which logs every command in the command line's words.

#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include "fakes/fake_program.h"
#include "offscreen_application.h"
#include "qt/tray/qt_tray.h"

namespace stashpad::testing {
namespace {

using Words = std::vector<std::string>;

qt::QtTray::Hooks trayHooks() {
    return {.taskListTitle = [] { return QStringLiteral("Stashpad: (1) clip"); }};
}

class TrayTest : public ::testing::Test, private WithApplication {
protected:
    // The tray's menu as it opens.
    QMenu* openMenu() {
        QMenu* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("trayMenu")) {
                found = qobject_cast<QMenu*>(widget);
            }
        }
        if (found != nullptr) {
            emit found->aboutToShow();
        }
        return found;
    }

    // The items' texts, "-" for a separator, "[x] " before a checked one.
    static std::vector<std::string> items(QMenu& menu) {
        std::vector<std::string> texts;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) {
                texts.push_back("-");
            } else {
                texts.push_back((action->isChecked() ? "[x] " : "") + action->text().toStdString());
            }
        }
        return texts;
    }

    static QAction* item(QMenu& menu, const char* objectName) {
        for (QAction* action : menu.actions()) {
            if (action->objectName() == QLatin1String(objectName)) {
                return action;
            }
        }
        return nullptr;
    }

    fakes::FakeProgram program;
};

TEST_F(TrayTest, WithoutATrayNoIconIsMadeAndTheMenuStillReadsTheProgram) {
    qt::QtTray tray(program, trayHooks());
    QSignalSpy appeared(&tray, &qt::QtTray::appeared);
    tray.refresh();
    QTest::qWait(50);
    EXPECT_FALSE(tray.available());
    EXPECT_EQ(appeared.count(), 0);
    EXPECT_TRUE(tray.findChildren<QSystemTrayIcon*>().isEmpty());
    EXPECT_EQ(program.takeCommands(), std::vector<Words>{}) << "a refresh only reads";
}

TEST_F(TrayTest, TheMenuListsTheClipsTheModesAndTheProgramsItems) {
    struct Case {
        std::uint32_t clips;
        std::uint32_t active;
        CaptureMode mode;
        bool paused;
        std::vector<std::string> clipItems;  // then the fixed part
        std::vector<std::string> modeItems;
    };
    const std::vector<std::string> twenty = [] {
        std::vector<std::string> first;
        for (int i = 1; i <= 20; ++i) {
            first.push_back("(" + std::to_string(i) + ") " + (i == 2 ? "Tom && Jerry" : "clip"));
        }
        return first;
    }();
    auto withActive = [](std::vector<std::string> lines, std::size_t index) {
        lines[index] = "[x] " + lines[index];
        return lines;
    };
    auto plus = [](std::vector<std::string> lines, std::vector<std::string> more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const std::vector<Case> cases{
        {5,
         1,
         CaptureMode::Sliding,
         false,
         withActive({twenty[0], twenty[1], twenty[2], twenty[3], twenty[4]}, 0),
         {"[x] Sliding", "Fixed", "Append", "Rotate", "Pause capture"}},
        // Far more clips than a menu can show: the first ones, the active
        // one, and the way to all of them.
        {10000,
         5000,
         CaptureMode::Rotate,
         true,
         plus(twenty, {"[x] (5000) clip", "More..."}),
         {"Sliding", "Fixed", "Append", "[x] Rotate", "[x] Pause capture"}},
        {30,
         2,
         CaptureMode::Append,
         false,
         plus(withActive(twenty, 1), {"More..."}),
         {"Sliding", "Fixed", "[x] Append", "Rotate", "Pause capture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clips) + " clips, active " + std::to_string(c.active));
        program.state.clipCount = c.clips;
        program.state.activeNumber = c.active;
        program.state.mode = c.mode;
        program.state.paused = c.paused;
        qt::QtTray tray(program, trayHooks());
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        const std::vector<std::string> expected = plus(
            plus(c.clipItems, {"-"}), plus(c.modeItems, {"-", "Show Stashpad", "History...",
                                                         "Save Now", "Settings...", "-", "Quit"}));
        EXPECT_EQ(items(*menu), expected);
        // Opened again, it is built anew, not added to.
        program.state.activeNumber = 3;
        menu = openMenu();
        const std::vector<std::string> again = items(*menu);
        EXPECT_EQ(std::count(again.begin(), again.end(), "Quit"), 1);
        EXPECT_TRUE(item(*menu, "trayClip3")->isChecked());
        EXPECT_EQ(program.takeCommands(), std::vector<Words>{}) << "opening the menu only reads";
    }
}

// The menu is the snapshot's: labels that read like the command line's own
// lines are shown as they are, and the mode and pause come from the status
// alone, so a change of the command line's wording cannot reach the tray.
TEST_F(TrayTest, TheMenuShowsTheSnapshotAsItIs) {
    program.state = {true, CaptureMode::Fixed, true, 3, 3, "test"};
    program.labels = {"mode: rotate", "* (7) paused: no", "(empty)"};
    qt::QtTray tray(program, trayHooks());
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const std::vector<std::string> shown = items(*menu);
    ASSERT_GE(shown.size(), 9u);
    EXPECT_EQ(
        std::vector<std::string>(shown.begin(), shown.begin() + 9),
        (std::vector<std::string>{"mode: rotate", "* (7) paused: no", "[x] (empty)", "-", "Sliding",
                                  "[x] Fixed", "Append", "Rotate", "[x] Pause capture"}));
    EXPECT_NE(item(*menu, "trayClip2"), nullptr) << "an item is named by the clip's number";
    EXPECT_EQ(item(*menu, "trayMoreClips"), nullptr);

    // Not started yet: no clips, and no command is offered a clip.
    program.state = {};
    menu = openMenu();
    EXPECT_EQ(item(*menu, "trayClip1"), nullptr);
    EXPECT_EQ(item(*menu, "trayMoreClips"), nullptr);
}

TEST_F(TrayTest, EachItemRunsItsCommandOnceTheMenuHasClosed) {
    struct Case {
        const char* item;
        bool paused;
        Words words;
    };
    const std::vector<Case> cases{
        {"trayClip3", false, {"select", "3"}},
        {"trayModeFixed", false, {"mode", "fixed"}},
        {"trayModeRotate", false, {"mode", "rotate"}},
        {"trayPause", false, {"pause"}},
        {"trayPause", true, {"resume"}},
        {"trayShow", false, {"show"}},
        {"trayHistory", false, {"history", "--window"}},
        {"traySave", false, {"save"}},
        {"trayQuit", false, {"quit"}},
        {"trayMoreClips", false, {"pick"}},
        {"traySettings", false, {"settings"}},
    };
    program.state.clipCount = 25;
    qt::QtTray tray(program, trayHooks());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        program.state.paused = c.paused;
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QAction* action = item(*menu, c.item);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(program.takeCommands(), std::vector<Words>{}) << "nothing runs inside the menu";
        QTest::qWait(20);
        EXPECT_EQ(program.takeCommands(), std::vector<Words>{c.words});
    }
}

}  // namespace
}  // namespace stashpad::testing
