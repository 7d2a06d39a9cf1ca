// The printer ports on real files: a FIFO and a pseudo-terminal stand in for
// the parallel port device.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "fakes/harness.h"
#include "posix/linux_printer_ports.h"
#include "print/print_job.h"
#include "qt/qt_threads.h"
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

    posix::LinuxPrinterPorts ports(dir / "lp%d");
    fakes::AppHarness app;
    struct MainQueue : Threads {
        bool start(std::size_t, std::function<void()>) override { return false; }
        void postToMainThread(std::function<void()> call) override { calls.push_back(call); }
        std::vector<std::function<void()>> calls;
    } threads;
    printWorker(PrintJob{text, 2}, ports, threads, app.dialogs, app.sounds);

    EXPECT_EQ(reader.get(), text);
    ASSERT_EQ(threads.calls.size(), 1u);
    threads.calls[0]();
    EXPECT_EQ(app.sounds.count(FakeSounds::Kind::Note), 1);
}

struct ErrorCase {
    std::string device;
    int error;
};

class LinuxPrinterErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// A device that is gone, or that takes no more text, ends the job with the
// system's error code.
TEST_P(LinuxPrinterErrorTest, ShowsTheSystemsErrorCode) {
    posix::LinuxPrinterPorts ports(GetParam().device);
    fakes::AppHarness app;
    struct Inline : Threads {
        bool start(std::size_t, std::function<void()>) override { return false; }
        void postToMainThread(std::function<void()> call) override { call(); }
    } threads;
    printWorker(PrintJob{"text", 1}, ports, threads, app.dialogs, app.sounds);

    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text, "Error " + std::to_string(GetParam().error) + " printing");
    EXPECT_TRUE(app.sounds.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LinuxPrinterErrorTest,
                         ::testing::Values(ErrorCase{"/dev/full", ENOSPC},
                                           ErrorCase{"/nonexistent/lp0", ENOENT}));

TEST(QtThreadsTest, AWorkerReportsBackThroughTheMainThreadsQueue) {
    int argc = 1;
    char name[] = "printer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qt::QtThreads threads;
    std::thread::id worker;
    std::thread::id reported;
    ASSERT_TRUE(threads.start(PRINT_STACK_SIZE, [&] {
        worker = std::this_thread::get_id();
        threads.postToMainThread([&] {
            reported = std::this_thread::get_id();
            QCoreApplication::quit();
        });
    }));
    QCoreApplication::exec();
    EXPECT_NE(worker, std::thread::id());
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(reported, std::this_thread::get_id());
}

}  // namespace
}  // namespace stashpad::testing
