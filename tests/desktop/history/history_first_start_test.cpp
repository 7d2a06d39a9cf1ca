// SPDX-License-Identifier: GPL-3.0-or-later
// Two instances starting for the first time at the same moment, on one empty
// data folder: one of them makes the history, the other opens what it made,
// and both keep what they record in the one file.

#include <algorithm>
#include <array>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "qt/history/history_database.h"

namespace stashpad::testing {
namespace {

using qt::HistoryDatabase;
using qt::HistoryEntry;
using qt::HistoryOpenResult;
using State = HistoryOpenResult::State;

// Races two threads, each with a HistoryDatabase object of its own, through open and record on one
// path, then opens the file a third time to see that both texts arrived. The race runs for up to
// forty rounds, because a single run can easily miss a bad interleaving. Each round has its own
// subfolder of the fixture's temporary directory.
class HistoryFirstStartTest : public ::testing::Test, public WithApplication {
protected:
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/stashpad-history-XXXXXX")};
};

TEST_F(HistoryFirstStartTest, TwoFirstStartsAtOnceBothHaveAWorkingHistory) {
    ASSERT_TRUE(dir_.isValid());
    const std::string base = QFile::encodeName(dir_.path()).toStdString();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Neither folder below base is made here, so opening starts from a missing directory in
        // each round.
        const std::string path =
            base + "/round" + std::to_string(round) + "/stashpad/history.sqlite";
        std::latch start(2);
        std::array<HistoryOpenResult, 2> opened;
        // Each thread writes only the element at its own index, and both are joined before the
        // results are read, so no lock is needed.
        std::array<bool, 2> recorded{};
        const auto instance = [&](int i) {
            HistoryDatabase db(path);
            start.arrive_and_wait();
            opened[i] = db.open();
            recorded[i] = db.record("copied on desktop " + std::to_string(i), "xterm", 1000 + i);
        };
        std::thread first(instance, 0);
        std::thread second(instance, 1);
        first.join();
        second.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(opened[i].state, State::Opened) << i << ": " << opened[i].reason;
            EXPECT_TRUE(recorded[i]) << i;
        }

        HistoryDatabase after(path);
        ASSERT_EQ(after.open().state, State::Opened);
        std::vector<std::string> texts;
        for (const HistoryEntry& entry : after.search("", 10)) {
            texts.push_back(after.text(entry.id).value_or("<missing>"));
        }
        // Either thread may record first, so the order is not fixed until the texts are sorted.
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"copied on desktop 0", "copied on desktop 1"}));
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace stashpad::testing
