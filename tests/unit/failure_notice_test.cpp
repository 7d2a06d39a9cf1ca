// SPDX-License-Identifier: GPL-3.0-or-later
// Failures told in words: one failure in a row is one message, however often
// it happens, while another failure, or the same one after a success, is told
// afresh.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;

// Runs whole commands on an AppHarness with a fake notifier and reads back which earlier notice
// each failure message replaced. A row case holds steps that make the directory vanish or return,
// or a close fail, and then save or export. The test compares the ids from the notifier's record
// with the expected list, where NO_NOTICE stands for a new message. The steps change fakes that
// the whole test shares, so their order decides the result.
const std::string DIR = "/home/user/clips";

class FailureNoticeTest : public ::testing::Test, public AppHarness {
public:
    FailureNoticeTest() {
        files.directories.insert(DIR);
        // Saves go to the directory named in the profile, so this entry must name the same path
        // that directoryGoes() takes away.
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, DIR);
        // The harness gets a pointer to the fixture's own notifier, so the messages of a test land
        // in `shown`, where replaced() reads them.
        platform.notifier = &notifier;
        setTexts({"abc", "b", "c", "d", "e"});
        state().settings.saveNightly = 1;
    }

    // What happens, step by step.
    // The directory goes, and cannot be made again at the save.
    void directoryGoes() {
        files.directories.erase(DIR);
        files.unmakable.insert(DIR);
    }
    void directoryComesBack() {
        files.directories.insert(DIR);
        files.unmakable.erase(DIR);
    }
    // The directory stays, and the write fails on closing. That gives a save a second reason to
    // fail, which the case of another reason needs.
    void diskFills() { profile.failClose = true; }
    void saveNow() { command(IDM_SAVENOW, CMDSRC_MENU); }
    void nightlySave() {
        clock.local = {1, 0};
        // The timer runs for one period and is stopped again, so each call stands for a single
        // night and later steps are not disturbed by it.
        timers.startTimer(fakes::MAIN_WINDOW, TID_NIGHTLY, NIGHTLY_PERIOD_MS);
        timers.advance(NIGHTLY_PERIOD_MS);
        timers.stopTimer(fakes::MAIN_WINDOW, TID_NIGHTLY);
    }
    void exportTo(const std::string& path) {
        dialogs.saveFileAnswer = path;
        command(IDM_SAVEASFILE, CMDSRC_MENU);
    }

    // The notice each message took the place of, in order (0: a new one).
    std::vector<NoticeId> replaced() const {
        std::vector<NoticeId> out;
        for (const auto& shown : notifier.shown) {
            out.push_back(shown.replaces);
        }
        return out;
    }

    fakes::FakeNotifier notifier;
};

struct RowCase {
    const char* what;
    std::function<void(FailureNoticeTest&)> steps;
    // One entry for each message shown. Replacing keeps the id, so three failing nights give
    // {NO_NOTICE, 1, 1} and not 1 followed by 2.
    std::vector<NoticeId> replaced;
};

// The base already derives from testing::Test, so WithParamInterface adds the parameter alone;
// TestWithParam would bring in a second Test base.
class FailureRowTest : public FailureNoticeTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(FailureRowTest, TellsAFailureOnceInARow) {
    GetParam().steps(*this);
    EXPECT_EQ(replaced(), GetParam().replaced);
}

// A save that works shows no message, which is why the case with a success in between has three
// saves and two entries. In the case of two kinds the export gets notice 1 and the save notice 2,
// and the repeats replace 1 and 2 in turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureRowTest,
    ::testing::Values(RowCase{"a nightly save failing three nights leaves one message",
                              [](FailureNoticeTest& t) {
                                  t.directoryGoes();
                                  t.nightlySave();
                                  t.nightlySave();
                                  t.nightlySave();
                              },
                              {NO_NOTICE, 1, 1}},
                      RowCase{"Save Now failing again takes the place of its message",
                              [](FailureNoticeTest& t) {
                                  t.directoryGoes();
                                  t.saveNow();
                                  t.saveNow();
                              },
                              {NO_NOTICE, 1}},
                      RowCase{"a success in between starts afresh",
                              [](FailureNoticeTest& t) {
                                  t.directoryGoes();
                                  t.saveNow();
                                  t.directoryComesBack();
                                  t.saveNow();
                                  t.directoryGoes();
                                  t.saveNow();
                              },
                              {NO_NOTICE, NO_NOTICE}},
                      RowCase{"another reason is another failure",
                              [](FailureNoticeTest& t) {
                                  t.directoryGoes();
                                  t.saveNow();
                                  t.directoryComesBack();
                                  t.diskFills();
                                  t.saveNow();
                              },
                              {NO_NOTICE, NO_NOTICE}},
                      RowCase{"another file is another failure",
                              [](FailureNoticeTest& t) {
                                  t.exportTo("/no/such/dir/a.txt");
                                  t.exportTo("/no/such/dir/b.txt");
                              },
                              {NO_NOTICE, NO_NOTICE}},
                      RowCase{"each kind keeps its own row",
                              [](FailureNoticeTest& t) {
                                  t.exportTo("/no/such/dir/a.txt");
                                  t.directoryGoes();
                                  t.saveNow();
                                  t.exportTo("/no/such/dir/a.txt");
                                  t.saveNow();
                              },
                              {NO_NOTICE, NO_NOTICE, 1, 2}},
                      RowCase{"a save that works does not end an export's row",
                              [](FailureNoticeTest& t) {
                                  t.exportTo("/no/such/dir/a.txt");
                                  t.saveNow();
                                  t.exportTo("/no/such/dir/a.txt");
                              },
                              {NO_NOTICE, 1}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(FailureNoticeTest, TheBeepsStayAsTheyWere) {
    directoryGoes();
    saveNow();
    nightlySave();
    exportTo("/no/such/dir/a.txt");
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 2)
        << "Save Now and the export; the night is quiet";
    // The nightly failure makes no sound but is still told, so there is one message more than
    // there are beeps.
    EXPECT_EQ(notifier.shown.size(), 3u);
}

}  // namespace
}  // namespace stashpad
