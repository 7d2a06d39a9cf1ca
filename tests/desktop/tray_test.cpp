// The tray's menu and its verbs on Qt's offscreen platform, where no tray
// runs: the program behind it is a fake that answers `list` and `status` as
// the command line does and records every verb.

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

#include "offscreen_application.h"
#include "qt/qt_tray.h"

namespace stashpad::testing {
namespace {

using Words = std::vector<std::string>;

// The program as the tray sees it through the command line's verbs.
struct FakeProgram {
    int clips = 5;
    int active = 1;  // from 1, as `list` numbers the clips
    std::string mode = "sliding";
    bool paused = false;
    std::vector<Words> ran;
    int settingsOpened = 0;

    // The words are logged before the reply is chosen, so the reads land in `ran` beside the
    // commands and takeCommands has to sift them out.
    RemoteReply run(const Words& words) {
        ran.push_back(words);
        if (words == Words{"list"}) {
            std::string out;
            for (int i = 1; i <= clips; ++i) {
                // With five clips and the first active the reply starts "* (1) clip", then "  (2)
                // Tom & Jerry". Clip 2 carries an ampersand because a menu label gives that
                // character a meaning of its own.
                out += i == active ? "* " : "  ";
                out += "(" + std::to_string(i) + ") " + (i == 2 ? "Tom & Jerry" : "clip") + "\n";
            }
            return {RemoteStatus::Done, out};
        }
        if (words == Words{"status"}) {
            return {RemoteStatus::Done, "mode: " + mode + "\npaused: " + (paused ? "yes" : "no") +
                                            "\nactive: " + std::to_string(active) +
                                            "\nclips: " + std::to_string(clips) + "\n"};
        }
        // Other verbs succeed with an empty reply and change nothing here: after "pause" the
        // program still says "paused: no". A test that needs another state sets the field itself.
        return {RemoteStatus::Done, {}};
    }

    // The hooks capture this object, so it has to outlive the tray that holds them. In the tests
    // it is a member of the fixture and the tray a local, which goes first.
    qt::QtTray::Hooks hooks() {
        return {
            .run = [this](const Words& words) { return run(words); },
            .taskListTitle = [] { return QStringLiteral("Stashpad: (1) clip"); },
            .openSettings = [this] { ++settingsOpened; },
        };
    }

    // The verbs run since the last call, without the reads of the menu.
    std::vector<Words> takeCommands() {
        std::vector<Words> commands;
        for (Words& words : ran) {
            if (words != Words{"list"} && words != Words{"status"}) {
                commands.push_back(std::move(words));
            }
        }
        // Clearing drops the reads too, and the words moved from above, so the next call starts
        // from an empty log.
        ran.clear();
        return commands;
    }
};

class TrayTest : public ::testing::Test, private WithApplication {
protected:
    // The tray's menu as it opens.
    QMenu* openMenu() {
        // Looks the menu up by object name among the top-level widgets, so no accessor on the tray
        // is needed. The result is null if there is no such menu.
        QMenu* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("trayMenu")) {
                found = qobject_cast<QMenu*>(widget);
            }
        }
        if (found != nullptr) {
            // Qt emits this just before a menu pops up. Emitting it by hand lets the tray fill the
            // menu without a popup, which would need a user to close it.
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
                // text() is the raw label, in which a literal ampersand is still written "&&".
                texts.push_back((action->isChecked() ? "[x] " : "") + action->text().toStdString());
            }
        }
        return texts;
    }

    // Finds an item by object name, which stays the same when the label changes; null when the
    // menu has no such item, as with "trayMoreClips" while there are few clips.
    static QAction* item(QMenu& menu, const char* objectName) {
        for (QAction* action : menu.actions()) {
            if (action->objectName() == QLatin1String(objectName)) {
                return action;
            }
        }
        return nullptr;
    }

    FakeProgram program;
};

TEST_F(TrayTest, WithoutATrayNoIconIsMadeAndTheMenuStillReadsTheProgram) {
    qt::QtTray tray(program.hooks());
    // The spy has to be connected before the refresh, or a signal sent during it would go
    // uncounted.
    QSignalSpy appeared(&tray, &qt::QtTray::appeared);
    tray.refresh();
    // Runs the event loop for a moment, so that a signal or an icon that comes late would still be
    // caught by the checks below.
    QTest::qWait(50);
    EXPECT_FALSE(tray.available());
    EXPECT_EQ(appeared.count(), 0);
    EXPECT_TRUE(tray.findChildren<QSystemTrayIcon*>().isEmpty());
    EXPECT_EQ(program.takeCommands(), std::vector<Words>{}) << "a refresh only reads";
}

TEST_F(TrayTest, TheMenuListsTheClipsTheModesAndTheProgramsItems) {
    struct Case {
        int clips;
        int active;
        const char* mode;
        bool paused;
        std::vector<std::string> clipItems;  // then the fixed part
        std::vector<std::string> modeItems;
    };
    // The labels of the first twenty clips as the menu should hold them. Qt takes a single "&" as
    // the mark of a shortcut key, so "Tom & Jerry" has to arrive as "Tom && Jerry".
    const std::vector<std::string> twenty = [] {
        std::vector<std::string> first;
        for (int i = 1; i <= 20; ++i) {
            first.push_back("(" + std::to_string(i) + ") " + (i == 2 ? "Tom && Jerry" : "clip"));
        }
        return first;
    }();
    // The index counts from 0 while clips count from 1: index 1 marks "(2) Tom && Jerry". The
    // lines come by value, so `twenty` itself stays unmarked.
    auto withActive = [](std::vector<std::string> lines, std::size_t index) {
        lines[index] = "[x] " + lines[index];
        return lines;
    };
    auto plus = [](std::vector<std::string> lines, std::vector<std::string> more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    // Five clips fit and need no "More...". With clip 5000 active, it gets a line of its own after
    // the first twenty. With clip 2 active, it is already among them and is not listed twice.
    const std::vector<Case> cases{
        {5,
         1,
         "sliding",
         false,
         withActive({twenty[0], twenty[1], twenty[2], twenty[3], twenty[4]}, 0),
         {"[x] Sliding", "Fixed", "Append", "Rotate", "Pause capture"}},
        // Far more clips than a menu can show: the first ones, the active
        // one, and the way to all of them.
        {10000,
         5000,
         "rotate",
         true,
         plus(twenty, {"[x] (5000) clip", "More..."}),
         {"Sliding", "Fixed", "Append", "[x] Rotate", "[x] Pause capture"}},
        {30,
         2,
         "append",
         false,
         plus(withActive(twenty, 1), {"More..."}),
         {"Sliding", "Fixed", "[x] Append", "Rotate", "Pause capture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clips) + " clips, active " + std::to_string(c.active));
        program.clips = c.clips;
        program.active = c.active;
        program.mode = c.mode;
        program.paused = c.paused;
        // The tray is made after the program's state is set, so whatever it reads first already
        // belongs to this case.
        qt::QtTray tray(program.hooks());
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        // The parts in menu order: the clips, a separator, the modes with the pause item, a
        // separator, the program's own items, a separator, and Quit.
        const std::vector<std::string> expected = plus(
            plus(c.clipItems, {"-"}), plus(c.modeItems, {"-", "Show Stashpad", "History...",
                                                         "Save Now", "Settings...", "-", "Quit"}));
        EXPECT_EQ(items(*menu), expected);
        // Opened again, it is built anew, not added to.
        program.active = 3;
        // Clip 3 exists in each case and is not the active one at first, so its check mark proves
        // that the second opening read the program again.
        menu = openMenu();
        const std::vector<std::string> again = items(*menu);
        // If the second opening added to the old items, Quit would be found twice.
        EXPECT_EQ(std::count(again.begin(), again.end(), "Quit"), 1);
        EXPECT_TRUE(item(*menu, "trayClip3")->isChecked());
        EXPECT_EQ(program.takeCommands(), std::vector<Words>{}) << "opening the menu only reads";
    }
}

TEST_F(TrayTest, EachItemRunsItsVerbOnceTheMenuHasClosed) {
    struct Case {
        const char* item;
        bool paused;
        Words words;  // none: the settings dialog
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
        {"traySettings", false, {}},
    };
    // Enough clips for the menu to offer "More...", which the "trayMoreClips" case looks up.
    program.clips = 25;
    qt::QtTray tray(program.hooks());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The pause item's verb depends on this: "pause" while capture runs, "resume" while it is
        // paused. It is set before the menu opens, since that is when the program is read.
        program.paused = c.paused;
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QAction* action = item(*menu, c.item);
        ASSERT_NE(action, nullptr);
        // The counter runs on through the cases, so the check is against its value before this
        // one.
        const int settingsBefore = program.settingsOpened;
        action->trigger();
        // trigger() calls directly connected slots before it returns, so a verb run straight from
        // the slot would show up here. The call also clears the reads made by opening the menu.
        EXPECT_EQ(program.takeCommands(), std::vector<Words>{}) << "nothing runs inside the menu";
        // The deferred verb needs a turn of the event loop to run.
        QTest::qWait(20);
        // Settings go through the openSettings hook and not through a verb, so the counter moves
        // and the log of commands stays empty.
        if (c.words.empty()) {
            EXPECT_EQ(program.takeCommands(), std::vector<Words>{});
            EXPECT_EQ(program.settingsOpened, settingsBefore + 1);
        } else {
            EXPECT_EQ(program.takeCommands(), std::vector<Words>{c.words});
            EXPECT_EQ(program.settingsOpened, settingsBefore);
        }
    }
}

}  // namespace
}  // namespace stashpad::testing
