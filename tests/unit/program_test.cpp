// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings_record.h"
#include "fakes/fake_program_host.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

using fakes::FakeProgramHost;
using fakes::MAIN_WINDOW;

// Used both to prepare the desktop and to build the path of the saved clip file, so the two cannot
// drift apart.
const std::string DIR = "/home/user/clips";

// A desktop on which Stashpad ran before: the save directory is known.
struct KnownDesktop : FakeProgramHost {
    // The directory must exist in the fake file system and be named in the user's profile. Both
    // entries use the same DIR, so the start finds the stored path valid.
    KnownDesktop() {
        files.directories.insert(DIR);
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, DIR);
    }
};

// A start that ends before the main window runs.
struct EarlyEnd {
    // Also becomes part of the test's name, so it must be unique in the list and hold just
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // A pointer to a bool member of the host. It lets the table choose which ability to take away
    // without a separate test for each one.
    bool FakeProgramHost::*refused;  // what the desktop does not allow
    int exitCode;
    // The exact sequence of start-up steps, the refused one included. An extra step after the
    // refusal makes the comparison fail.
    std::vector<std::string> steps;
    std::vector<std::string> desktopBoxes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EarlyEnd. Without it a failing case would be printed as raw bytes.
void PrintTo(const EarlyEnd& c, std::ostream* os) {
    *os << c.name;
}

class EarlyEndTest : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(EarlyEndTest, EndsWithItsExitCodeAndGoesNoFurther) {
    KnownDesktop host;
    // The member access and the call bind tighter than .*, so this reads as
    // host.*(GetParam().refused): the flag named by the case is switched off, and the other flags
    // keep their defaults.
    host.*GetParam().refused = false;

    EXPECT_EQ(runProgram(host), GetParam().exitCode);

    EXPECT_EQ(host.steps, GetParam().steps);
    // Collects the texts first, so that the number, order and wording of the boxes are checked in
    // one comparison.
    std::vector<std::string> shown;
    for (const auto& box : host.desktopBoxes) {
        shown.push_back(box.text);
        EXPECT_EQ(box.kind, MessageBoxKind::Error);
    }
    EXPECT_EQ(shown, GetParam().desktopBoxes);
    EXPECT_TRUE(host.windows.sent.empty()) << "no main window heard anything";
    // An error of an early end is shown by the desktop, since there is no main window yet that
    // could own a box.
    EXPECT_TRUE(host.dialogs.boxes.empty());
}

// The cases follow the order of the start: window system, lock, facilities, main window. The two
// lock cases share an exit code but not a message, because a lock held by another instance is a
// different matter from a lock file that cannot be made. The other three cases show no box.
INSTANTIATE_TEST_SUITE_P(Cases, EarlyEndTest,
                         ::testing::Values(EarlyEnd{"WindowSystemUnusable",
                                                    &FakeProgramHost::windowSystemUsable,
                                                    EXIT_NO_WINDOW_SYSTEM,
                                                    {"open window system"},
                                                    {}},
                                           EarlyEnd{"AnotherInstanceHoldsTheLock",
                                                    &FakeProgramHost::lockFree,
                                                    EXIT_ALREADY_ACTIVE,
                                                    {"open window system", "lock", "desktop box"},
                                                    {"Stashpad is already active!"}},
                                           EarlyEnd{"NoLockFileCanBeMade",
                                                    &FakeProgramHost::lockUsable,
                                                    EXIT_ALREADY_ACTIVE,
                                                    {"open window system", "lock", "desktop box"},
                                                    {"Stashpad cannot start: its instance lock "
                                                     "/run/user/1000/Stashpad.V3.Active.:0 cannot "
                                                     "be made (Permission denied)."}},
                                           EarlyEnd{"FacilitiesUnusable",
                                                    &FakeProgramHost::platformUsable,
                                                    EXIT_NO_WINDOW_SYSTEM,
                                                    {"open window system", "lock", "platform"},
                                                    {}},
                                           EarlyEnd{"MainWindowNotCreatable",
                                                    &FakeProgramHost::mainWindowCreatable,
                                                    EXIT_NO_WINDOW_SYSTEM,
                                                    {"open window system", "lock", "platform",
                                                     "main window"},
                                                    {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start that reaches the running main window.
struct FullRun {
    const char* name;
    bool helpLibraryFound;
    std::vector<std::string> steps;
    // Empty when the start must show no box at all.
    std::optional<std::string> boxBeforeRun;  // owned by the main window
};

// Needed for the same reason as the one for EarlyEnd: a failure names the case instead of dumping
// its bytes.
void PrintTo(const FullRun& c, std::ostream* os) {
    *os << c.name;
}

class FullRunTest : public ::testing::TestWithParam<FullRun> {};

TEST_P(FullRunTest, InitialisesRunsAndTearsDownInOrder) {
    KnownDesktop host;
    host.helpLibraryFound = GetParam().helpLibraryFound;
    host.runResult = 42;  // whatever the run ends with is the exit code

    // These locals carry what is seen during the run out to the checks after it. The callback
    // captures them by reference, which is sound because it runs inside runProgram, while they are
    // still alive.
    const HelpSystem* helpWhileRunning = nullptr;
    const HelpSystem* helpMade = nullptr;
    std::size_t boxesBeforeRun = 0;
    std::string titleBeforePump;
    host.whileRunning = [&] {
        // The help in use and the help the host made are both noted now, because the platform's
        // pointer is cleared by the time runProgram returns.
        helpWhileRunning = host.platform.help;
        helpMade = host.help;
        boxesBeforeRun = host.dialogs.boxes.size();
        // Start-up has finished: another program's copy is queued, then taken.
        host.clipboard.copyFromOtherProgram("copied while running");
        // Read before the queue is pumped. Together with the title after the run it shows that the
        // copy is taken by the message loop and not at the moment the other program makes it.
        titleBeforePump = host.windows.windowTitles[MAIN_WINDOW];
        host.windows.pump();
        // Changes the pane's font while the program runs, so the value found in the profile later
        // must have been stored on closing.
        host.pane.font = "Mono,11";
    };

    EXPECT_EQ(runProgram(host), 42);

    EXPECT_EQ(host.steps, GetParam().steps);
    // Both are null in the run without a help library, and the next line tells the two runs apart.
    EXPECT_EQ(helpWhileRunning, helpMade);
    EXPECT_EQ(helpWhileRunning != nullptr, GetParam().helpLibraryFound);
    EXPECT_EQ(host.platform.help, nullptr) << "no help outlives the run";

    // Stops the test on a wrong count, because the first box is read below.
    ASSERT_EQ(boxesBeforeRun, GetParam().boxBeforeRun ? 1u : 0u);
    if (GetParam().boxBeforeRun) {
        const auto& box = host.dialogs.boxes[0];
        EXPECT_EQ(box.owner, MAIN_WINDOW);
        EXPECT_EQ(box.text, *GetParam().boxBeforeRun);
        EXPECT_EQ(box.kind, MessageBoxKind::Error);
        EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
    }

    EXPECT_NE(titleBeforePump, "Stashpad: (1) copied while running");
    EXPECT_EQ(host.windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) copied while running");
    // Closing stores the frame's and the pane's state and saves the clips.
    EXPECT_NE(host.profile.user(KEY_POS_WINDOW), nullptr);
    // Must stop here if the entry is missing, since the next line dereferences it.
    ASSERT_NE(host.profile.user(KEY_FONT), nullptr);
    // Seven characters and the closing NUL make 8 bytes. The explicit length keeps the NUL in the
    // expected string.
    EXPECT_EQ(host.profile.user(KEY_FONT)->bytes, std::string("Mono,11\0", 8));
    // If no file was written, operator[] makes an empty one and at() below throws, so a missing
    // save still fails the test.
    const auto& saved = host.profile.files[DIR + "/Stashpad.INI"];
    EXPECT_EQ(saved.at({"Stashpad V3", "Text1"}).bytes, "copied while running");
}

// A missing help library is reported but does not end the start: both runs reach "run" and
// "close". With help, it is destroyed after the close and before the main window. Without it, that
// step is absent and one error box appears.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullRunTest,
    ::testing::Values(FullRun{"WithHelp",
                              true,
                              {"open window system", "lock", "platform", "main window", "init",
                               "help", "run", "close", "destroy help", "destroy main window"},
                              std::nullopt},
                      FullRun{"WithoutAHelpLibrary",
                              false,
                              {"open window system", "lock", "platform", "main window", "init",
                               "help", "run", "close", "destroy main window"},
                              "Help cannot be initialized"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stashpad
