// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/emergency_copy.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app/program.h"
#include "common/settings_record.h"
#include "fakes/fake_program_host.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

using fakes::FakeProgramHost;

// Runs the whole program on a fake host to follow the clips when the save at close fails. The
// first run cannot write to DIR, so it puts the clips into COPY in the runtime directory and ends
// with its own exit code. A later start finds that copy, asks whether to use it, and removes it
// only after its own save has succeeded. Both ends are checked through the fake profile and file
// system that the host carries.
const std::string DIR = "/home/user/clips";
const std::string RUNTIME = "/run/user/1000/stashpad";
const std::string COPY = RUNTIME + "/Stashpad-unsaved.:0.INI";

// A desktop on which Stashpad ran before, with a clip file in DIR, and
// whose save directory cannot take a file when `saveFails`.
struct Desktop : FakeProgramHost {
    explicit Desktop(bool saveFails) {
        platform.notifier = &notifier;
        files.runtimeDirectory = RUNTIME;
        files.directories.insert(RUNTIME);
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, DIR);
        // An unmakable directory is neither present nor can it be created, so the save fails
        // although the profile names DIR.
        if (saveFails) {
            files.unmakable.insert(DIR);
        } else {
            files.directories.insert(DIR);
        }
        auto& file = profile.files[DIR + "/Stashpad.INI"];
        const std::uint32_t n = 1;
        // The count is stored as the four raw bytes of the integer, not as digits. It says one
        // clip, which matches the single Text1 entry.
        file[{"Stashpad V3", "Number"}] = {std::string(reinterpret_cast<const char*>(&n), 4),
                                           false};
        file[{"Stashpad V3", "Text1"}] = {"from before", true};
    }
    fakes::FakeNotifier notifier;

    // The text of clip `index` in the clip file.
    std::string clipText(std::uint32_t index) {
        return profile.files[DIR + "/Stashpad.INI"][{"Stashpad V3", "Text" + std::to_string(index)}]
            .bytes;
    }
};

TEST(EmergencyCopyTest, AFailedSaveAtCloseKeepsACopyAndEndsAsAFailure) {
    Desktop host(true);
    host.whileRunning = [&] {
        host.clipboard.copyFromOtherProgram("copied on a full disk");
        // The copy only queues a capture. Without the pump it might not be in the clip list when
        // the program closes and saves.
        host.windows.pump();
    };
    EXPECT_EQ(runProgram(host), EXIT_UNSAVED_AT_CLOSE);
    EXPECT_NE(EXIT_UNSAVED_AT_CLOSE, 0);
    ASSERT_EQ(host.profile.files.count(COPY), 1u) << "the clips went to the runtime directory";
    EXPECT_EQ(host.profile.files[COPY].at({"Stashpad V3", "Text1"}).bytes, "copied on a full disk");
}

TEST(EmergencyCopyTest, AFailedCopyIsToldBesideTheFailedSave) {
    Desktop host(true);
    // With the runtime directory gone the second way out fails as well. The exit code stays the
    // same, so the notice is what tells the user that no copy exists.
    host.files.directories.erase(RUNTIME);  // the copy cannot be opened either
    host.whileRunning = [&] {
        host.clipboard.copyFromOtherProgram("copied on a full disk");
        host.windows.pump();
    };
    EXPECT_EQ(runProgram(host), EXIT_UNSAVED_AT_CLOSE);
    bool told = false;
    for (const std::string& text : host.notifier.texts()) {
        // A result of 0 from find means that the notice starts with this text. The loop looks
        // through the notices because the failed save is told as well.
        told = told || text.find("Could not keep a copy of the clips in " + COPY) == 0;
    }
    EXPECT_TRUE(told);
}

struct Answer {
    const char* name;
    MessageBoxAnswer answer;
    std::string firstClip;  // the clip the next start shows first
};

void PrintTo(const Answer& c, std::ostream* os) {
    *os << c.name;
}

class EmergencyOfferTest : public ::testing::TestWithParam<Answer> {};

// The next start asks, saying where the clips come from; either answer
// leaves the copy until a save succeeded, which then removes it.
TEST_P(EmergencyOfferTest, TheNextStartOffersTheCopy) {
    Desktop host(false);
    // Borrows the clip file of a fresh desktop as a valid copy and changes only its text, so the
    // two sources differ just in the first clip.
    host.profile.files[COPY] = Desktop(true).profile.files[DIR + "/Stashpad.INI"];
    host.profile.files[COPY][{"Stashpad V3", "Text1"}] = {"kept at the close", true};
    host.files.stamps[COPY] = FileStamp{1, 1, 1, 1};
    host.dialogs.answers.push_back(GetParam().answer);
    std::size_t boxes = 0;
    // Starts as true so that the test fails if whileRunning is never called.
    bool removedWhileRunning = true;
    host.whileRunning = [&] {
        // Counted while the program runs, which shows that the question came at the start and not
        // at the close.
        boxes = host.dialogs.boxes.size();
        removedWhileRunning = !host.files.removed.empty();
    };
    EXPECT_EQ(runProgram(host), 0);
    ASSERT_EQ(boxes, 1u);
    EXPECT_NE(host.dialogs.boxes[0].text.find(COPY), std::string::npos)
        << host.dialogs.boxes[0].text;
    EXPECT_FALSE(removedWhileRunning) << "kept until a save succeeded";
    // Read after the run, so this is what the save at close wrote. Yes gives the text of the copy
    // and No the older one, and the copy is removed in both cases.
    EXPECT_EQ(host.clipText(1), GetParam().firstClip);
    EXPECT_EQ(host.files.removed, std::vector<std::string>{COPY});
}

INSTANTIATE_TEST_SUITE_P(Cases, EmergencyOfferTest,
                         ::testing::Values(Answer{"Yes", MessageBoxAnswer::Yes,
                                                  "kept at the close"},
                                           Answer{"No", MessageBoxAnswer::No, "from before"}));

}  // namespace
}  // namespace stashpad
