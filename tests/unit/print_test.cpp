// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <deque>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "print/print_job.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;

// Threads that run when the test says so.
struct ScriptedThreads : Threads {
    // Keeps the body for runWorkers. A refused start returns before anything is recorded, so
    // `stacks` counts just the threads that did start.
    int start(std::size_t stackBytes, std::function<void()> body) override {
        if (startError != 0) {
            return startError;
        }
        stacks.push_back(stackBytes);
        bodies.push_back(std::move(body));
        return 0;
    }
    void postToMainThread(std::function<void()> call) override {
        mainQueue.push_back(std::move(call));
    }
    void runWorkers() {
        // A body may not start another thread, as the loop would be walking a vector that grows.
        // Clearing afterwards frees what the finished jobs hold.
        for (auto& body : bodies) {
            body();
        }
        bodies.clear();
    }
    void runMain() {
        while (!mainQueue.empty()) {
            // The call leaves the queue before it runs, so it may post another, which this same
            // loop then runs.
            auto call = std::move(mainQueue.front());
            mainQueue.pop_front();
            call();
        }
    }
    int startError = 0;  // no thread starts, with this code
    std::vector<std::size_t> stacks;
    std::vector<std::function<void()>> bodies;
    std::deque<std::function<void()>> mainQueue;
};

// A device that accepts what the test scripts: a count (at most what is
// offered) or minus an error code; once the script ends it accepts all.
struct ScriptedPrinter : PrinterPorts {
    int open(std::uint32_t port) override {
        openedPort = port;
        // Success is a handle, here always 7, and failure is minus the error code.
        return openError ? -openError : 7;
    }
    long write(int, const char* bytes, std::size_t count) override {
        long accepted = static_cast<long>(count);
        if (!script.empty()) {
            // Never accepts more than is offered; a negative entry is the smaller value and passes
            // through as the error.
            accepted = std::min<long>(script.front(), static_cast<long>(count));
            script.pop_front();
        }
        if (accepted > 0) {
            received.append(bytes, static_cast<std::size_t>(accepted));
        }
        ++writes;
        return accepted;
    }
    void close(int) override { ++closes; }
    std::string deviceName(std::uint32_t port) const override {
        // Ports count from 1 and devices from 0, so port 2 is /dev/lp1.
        return "/dev/lp" + std::to_string(port - 1);
    }

    int openError = 0;
    std::uint32_t openedPort = 0;
    std::deque<long> script;
    std::string received;
    int writes = 0;
    int closes = 0;
};

class PrintTest : public ::testing::Test, public AppHarness {
protected:
    PrintTest() {
        platform.threads = threadsShared;
        platform.printers = printerShared;
        platform.notifier = &notifier;
        // The clip at index 2 is empty for AnEmptyClipIsNotPrinted.
        setTexts({"first line\r\nsecond line", "b", "", "d", "e"});
        state().settings.printerPort = 2;
    }
    // Jobs never run hold shares of the fakes.
    ~PrintTest() override { threads.bodies.clear(); }
    void printNow() { command(IDM_PRINTNOW, CMDSRC_MENU); }

    std::shared_ptr<ScriptedThreads> threadsShared = std::make_shared<ScriptedThreads>();
    std::shared_ptr<ScriptedPrinter> printerShared = std::make_shared<ScriptedPrinter>();
    // Declared after the shared pointers, because members are initialised in that order and these
    // refer to what the pointers own.
    ScriptedThreads& threads = *threadsShared;
    ScriptedPrinter& printer = *printerShared;
    fakes::FakeNotifier notifier;
};

TEST_F(PrintTest, PrintsTheTextUnchangedOnAWorkerWithASmallStack) {
    printNow();
    ASSERT_EQ(threads.stacks, std::vector<std::size_t>{16384});
    EXPECT_TRUE(printer.received.empty()) << "nothing before the worker runs";
    threads.runWorkers();
    EXPECT_EQ(printer.openedPort, 2u);
    EXPECT_EQ(printer.received, "first line\r\nsecond line");
    EXPECT_EQ(printer.closes, 1);
    EXPECT_TRUE(sounds.events.empty()) << "the beep waits for the main thread";
    threads.runMain();
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 1);
}

TEST_F(PrintTest, TheJobKeepsWhatItCopiedWhenTheClipOrPortChanges) {
    printNow();
    // Changed after the command but before the worker runs, so a job that looked at the state
    // again would print this.
    state().clips[0].text = "changed";
    state().settings.printerPort = 3;
    threads.runWorkers();
    EXPECT_EQ(printer.openedPort, 2u);
    EXPECT_EQ(printer.received, "first line\r\nsecond line");
}

TEST_F(PrintTest, PartialWritesAreContinuedInOrder) {
    // The text has 23 bytes. The script takes 3, 0, 5 and 1, which leaves 14 for a fifth write,
    // and the single 0 does not end the job.
    printer.script = {3, 0, 5, 1};
    printNow();
    threads.runWorkers();
    threads.runMain();
    EXPECT_EQ(printer.received, "first line\r\nsecond line");
    EXPECT_EQ(printer.writes, 5);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 1);
}

TEST_F(PrintTest, ADeviceThatAcceptsNothingEndsTheJobWithAnError) {
    // Has to be longer than PRINT_STALL_LIMIT, since the device accepts everything once the script
    // has run out.
    printer.script = std::deque<long>(100, 0);
    printNow();
    threads.runWorkers();
    threads.runMain();
    EXPECT_EQ(printer.writes, PRINT_STALL_LIMIT);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Error " + std::to_string(EIO) + " printing");
}

// An openError of 0 lets the device open, and the failure then has to come from the script.
struct ErrorCase {
    int openError;
    std::deque<long> script;
    std::string text;
    std::string notice;
};

class PrintErrorTest : public PrintTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PrintErrorTest, ShowsTheErrorCodeOwnedByTheDesktopAndNoBeep) {
    printer.openError = GetParam().openError;
    printer.script = GetParam().script;
    printNow();
    threads.runWorkers();
    threads.runMain();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, GetParam().text);
    EXPECT_EQ(dialogs.boxes[0].owner, NO_WINDOW);
    EXPECT_EQ(dialogs.boxes[0].kind, MessageBoxKind::Plain);
    EXPECT_TRUE(sounds.events.empty());
    // A port that did not open must not be closed; one that failed in writing must be.
    EXPECT_EQ(printer.closes, GetParam().openError ? 0 : 1);
    ASSERT_EQ(notifier.shown.size(), 1u) << "and the failure in words";
    EXPECT_EQ(notifier.shown[0].text, GetParam().notice);
    EXPECT_EQ(notifier.shown[0].owner, fakes::MAIN_WINDOW);
    EXPECT_EQ(notifier.shown[0].urgency, NoticeUrgency::Normal) << "no clip is at risk";
}

// The texts hold Linux error numbers and the system's English messages. In the last case four
// bytes are accepted before the write fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintErrorTest,
    ::testing::Values(ErrorCase{ENOENT,
                                {},
                                "Error 2 printing",
                                "Could not print to LPT2 (/dev/lp1): No such file or directory"},
                      ErrorCase{EBUSY,
                                {},
                                "Error 16 printing",
                                "Could not print to LPT2 (/dev/lp1): Device or resource busy"},
                      ErrorCase{0,
                                {4, -EIO},
                                "Error 5 printing",
                                "Could not print to LPT2 (/dev/lp1): Input/output error"}));

TEST_F(PrintTest, AThreadThatCannotStartIsReportedLikeADeviceFailure) {
    threads.startError = EAGAIN;
    // Neither runWorkers nor runMain is called: the failed start is known on the main thread, and
    // is reported before the command returns.
    printNow();
    EXPECT_EQ(printer.openedPort, 0u);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Error 11 printing");
    EXPECT_EQ(dialogs.boxes[0].owner, NO_WINDOW);
    EXPECT_EQ(notifier.texts(),
              std::vector<std::string>{
                  "Could not start printing to LPT2 (/dev/lp1): Resource temporarily unavailable"});
    EXPECT_TRUE(sounds.events.empty());
}

TEST_F(PrintTest, APrintedJobTellsNoFailure) {
    printNow();
    threads.runWorkers();
    threads.runMain();
    EXPECT_TRUE(notifier.shown.empty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The window closes while a job is still blocked on the device: the job keeps
// what it uses, writes its text, and lets go of it when it ends; its report
// never runs, as the main thread has gone.
TEST(PrintJobLifetimeTest, AJobOutlivesTheProgramOnWhatItOwns) {
    // Keeps what reached the device once the device has gone.
    struct RecordingPrinter : ScriptedPrinter {
        explicit RecordingPrinter(std::string& printed) : printed_(printed) {}
        // Runs when the last share is given up. By then the test can no longer ask the printer, so
        // the text is handed to a string that outlives it.
        ~RecordingPrinter() override { printed_ = received; }
        std::string& printed_;
    };
    std::string printed;
    auto threads = std::make_shared<ScriptedThreads>();
    auto printer = std::make_shared<RecordingPrinter>(printed);
    // Weak pointers, as a share held by the test would keep the fakes alive and prove nothing.
    const std::weak_ptr<ScriptedThreads> threadsLeft = threads;
    const std::weak_ptr<ScriptedPrinter> printerLeft = printer;
    std::function<void()> blockedJob;
    {
        auto app = std::make_unique<AppHarness>();
        // Moving gives up the test's own shares, leaving them to the harness and the job.
        app->platform.threads = std::move(threads);
        app->platform.printers = std::move(printer);
        app->setTexts({"still printing", "b", "c", "d", "e"});
        app->command(IDM_PRINTNOW, CMDSRC_MENU);
        ASSERT_EQ(threadsLeft.lock()->bodies.size(), 1u);
        // The job holds a share of the threads that store it, a circle that would keep both alive.
        // Taken out, it is held by the test alone when the harness goes.
        blockedJob = std::move(threadsLeft.lock()->bodies[0]);
        threadsLeft.lock()->bodies.clear();
    }
    ASSERT_FALSE(printerLeft.expired()) << "the ports went away under the job";
    ASSERT_FALSE(threadsLeft.expired()) << "its way back went away under the job";

    blockedJob();

    // blockedJob itself still exists here, so the job must have dropped its shares while running,
    // not through its destruction.
    EXPECT_TRUE(printerLeft.expired()) << "the ended job still holds the ports";
    EXPECT_TRUE(threadsLeft.expired()) << "the ended job still holds its way back";
    EXPECT_EQ(printed, "still printing");
}

TEST_F(PrintTest, AnEmptyClipIsNotPrinted) {
    state().activeIndex = 2;
    printNow();
    // The refusal comes from the command itself, so no thread is started, and its box belongs to
    // the main window.
    EXPECT_TRUE(threads.stacks.empty());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Nothing to print.  The active clipboard is empty.");
    EXPECT_EQ(dialogs.boxes[0].owner, fakes::MAIN_WINDOW);
}

TEST_F(PrintTest, TwoCommandsStartTwoJobs) {
    printNow();
    // The first job has not run yet, and the second is neither refused nor merged with it.
    printNow();
    EXPECT_EQ(threads.bodies.size(), 2u);
    threads.runWorkers();
    threads.runMain();
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 2);
}

}  // namespace
}  // namespace stashpad
