// SPDX-License-Identifier: GPL-3.0-or-later
// The printer ports on real files: a FIFO and a pseudo-terminal stand in for
// the parallel port device.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "posix/linux_printer_ports.h"
#include "print/print_job.h"
#include "qt/base/qt_threads.h"
#include "real_files.h"

namespace stashpad::testing {
namespace {

using fakes::FakeSounds;

TEST(LinuxPrinterTest, PortsMapToTheLpDevices) {
    posix::LinuxPrinterPorts ports;
    EXPECT_EQ(ports.devicePath(1), "/dev/lp0");
    EXPECT_EQ(ports.devicePath(3), "/dev/lp2");
    EXPECT_EQ(ports.open(4), -ENODEV);
}

TEST(LinuxPrinterTest, AMissingDeviceIsNotCreated) {
    TempDir dir;
    posix::LinuxPrinterPorts ports(dir / "lp%d");
    EXPECT_EQ(ports.open(1), -ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir / "lp0"));
}

TEST(LinuxPrinterTest, AJobWritesTheWholeTextToTheDevice) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "lp1").c_str(), 0600), 0);
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "line " + std::to_string(i) + "\r\n";  // more than a pipe holds at once
    }
    auto reader = std::async(std::launch::async, [&] {
        const int fd = ::open((dir / "lp1").c_str(), O_RDONLY);
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return got;
    });

    auto ports = std::make_shared<posix::LinuxPrinterPorts>(dir / "lp%d");
    struct MainQueue : Threads {
        int start(std::size_t, std::function<void()>) override { return EAGAIN; }
        void postToMainThread(std::function<void()> call) override { calls.push_back(call); }
        std::vector<std::function<void()>> calls;
    };
    auto threads = std::make_shared<MainQueue>();
    int reported = -1;
    printWorker(PrintJob{text, 2, ports, threads, [&](int error) { reported = error; }});

    EXPECT_EQ(reader.get(), text);
    ASSERT_EQ(threads->calls.size(), 1u);
    EXPECT_EQ(reported, -1) << "the outcome waits for the main thread";
    threads->calls[0]();
    EXPECT_EQ(reported, 0);
}

// Starts each job at once and runs its report in place.
struct InlineThreads : Threads {
    int start(std::size_t, std::function<void()> body) override {
        body();
        return 0;
    }
    void postToMainThread(std::function<void()> call) override { call(); }
};

struct ErrorCase {
    std::string device;
    int error;
    std::string reason;
};

class LinuxPrinterErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// A device that is gone, or that takes no more text, ends the job with the
// system's error code, and the failure names the device and the reason.
TEST_P(LinuxPrinterErrorTest, ShowsTheSystemsErrorCodeAndReason) {
    fakes::AppHarness app;
    fakes::FakeNotifier notifier;
    app.platform.printers = std::make_shared<posix::LinuxPrinterPorts>(GetParam().device);
    app.platform.threads = std::make_shared<InlineThreads>();
    app.platform.notifier = &notifier;
    app.setTexts({"text", "b", "c", "d", "e"});
    app.state().settings.printerPort = 1;
    app.command(IDM_PRINTNOW, CMDSRC_MENU);

    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text, "Error " + std::to_string(GetParam().error) + " printing");
    EXPECT_EQ(notifier.texts(),
              std::vector<std::string>{"Could not print to LPT1 (" + GetParam().device +
                                       "): " + GetParam().reason});
    EXPECT_TRUE(app.sounds.events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxPrinterErrorTest,
    ::testing::Values(ErrorCase{"/dev/full", ENOSPC, "No space left on device"},
                      ErrorCase{"/nonexistent/lp0", ENOENT, "No such file or directory"}));

// The program ends while a job waits for its device: the job goes on with its
// own shares of the ports and the threads, and its report is dropped.
TEST(LinuxPrinterTest, AJobThatOutlivesTheProgramFinishesOnItsOwnShares) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "lp0").c_str(), 0600), 0);
    std::promise<void> written;
    bool reported = false;
    std::weak_ptr<Threads> threadsLeft;
    std::weak_ptr<PrinterPorts> portsLeft;
    {
        int argc = 1;
        char name[] = "printer_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        auto ports = std::make_shared<posix::LinuxPrinterPorts>(dir / "lp%d");
        auto threads = std::make_shared<qt::QtThreads>();
        threadsLeft = threads;
        portsLeft = ports;
        PrintJob job{"late text", 1, ports, threads, [&reported](int) { reported = true; }};
        // The open blocks until someone reads the FIFO.
        ASSERT_EQ(threads->start(PRINT_STACK_SIZE,
                                 [job = std::move(job), &written]() mutable {
                                     printWorker(std::move(job));
                                     written.set_value();
                                 }),
                  0);
        threads->shutDown();
    }
    const int fd = ::open((dir / "lp0").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    written.get_future().wait();
    EXPECT_EQ(got, "late text");
    while (!threadsLeft.expired() || !portsLeft.expired()) {
        std::this_thread::yield();  // the worker lets go as it ends
    }
    EXPECT_FALSE(reported);
}

TEST(QtThreadsTest, AWorkerReportsBackThroughTheMainThreadsQueue) {
    int argc = 1;
    char name[] = "printer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qt::QtThreads threads;
    std::thread::id worker;
    std::thread::id reported;
    ASSERT_EQ(threads.start(PRINT_STACK_SIZE,
                            [&] {
                                worker = std::this_thread::get_id();
                                threads.postToMainThread([&] {
                                    reported = std::this_thread::get_id();
                                    QCoreApplication::quit();
                                });
                            }),
              0);
    QCoreApplication::exec();
    EXPECT_NE(worker, std::thread::id());
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(reported, std::this_thread::get_id());
}

// Calls posted after the program has shut down, or queued before and not yet
// run, never run: what they refer to may be gone.
TEST(QtThreadsTest, NothingRunsOnceTheProgramHasShutDown) {
    int runs = 0;
    std::shared_ptr<qt::QtThreads> threads;
    {
        int argc = 1;
        char name[] = "printer_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        threads = std::make_shared<qt::QtThreads>();
        threads->postToMainThread([&runs] { ++runs; });  // queued, not run yet
        threads->shutDown();
        threads->postToMainThread([&runs] { ++runs; });
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 0);
    }
    threads->postToMainThread([&runs] { ++runs; });  // no application at all
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace stashpad::testing
