// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/queued_call.h"

#include <memory>
#include <string>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include "offscreen_application.h"

namespace stashpad::testing {
namespace {

// An object of its own thread's event loop, as the history worker's.
class OtherThread : public WithApplication, public ::testing::Test {
protected:
    OtherThread() {
        target->moveToThread(&thread);
        thread.start();
    }
    ~OtherThread() override {
        thread.quit();
        thread.wait();
        delete target;
    }

    // Runs the main thread's events until `done`.
    static void spinUntil(const bool& done) {
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    QThread thread;
    QObject* target = new QObject;
    QObject back;  // on the main thread
};

// What the posting thread wrote before the post is what the call reads, and
// what the call wrote is what the answer it queues back reads: plain data,
// no lock of the program's own. The ThreadSanitizer build fails here when the
// hand-off is hidden from it. Each round lets either thread end Qt's holder
// of the call last.
TEST_F(OtherThread, ACallSeesWhatCameBeforeItAndItsAnswerSeesTheCall) {
    for (int round = 0; round < 200; ++round) {
        std::string sent = "what the main thread wrote in round " + std::to_string(round);
        std::string seen;
        std::string changed;
        bool ranThere = false;
        bool answered = false;
        x11::queueCall(target, [&, sent = std::move(sent)] {
            seen = sent;
            ranThere = QThread::currentThread() == &thread;
            changed = seen + " back";
            x11::queueCall(&back, [&] { answered = true; });
        });
        spinUntil(answered);
        ASSERT_TRUE(ranThere);
        ASSERT_EQ(seen, "what the main thread wrote in round " + std::to_string(round));
        ASSERT_EQ(changed, seen + " back");
    }
}

// A call whose target goes first never runs, and what it holds is let go.
TEST_F(OtherThread, ACallToATargetThatIsGoneIsDroppedWithWhatItHolds) {
    QObject* gone = new QObject;
    auto held = std::make_shared<int>(7);
    bool ran = false;
    x11::queueCall(gone, [&ran, held] { ran = *held == 7; });
    ASSERT_EQ(held.use_count(), 2);
    delete gone;
    EXPECT_EQ(held.use_count(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace stashpad::testing
