#pragma once

#include <string>

#include "platform/printer.h"
#include "platform/threads.h"

namespace stashpad::qt {

// LPT1 to LPT3 are /dev/lp0 to /dev/lp2, opened write-only, existing only,
// with synchronous writes.
class LinuxPrinterPorts : public PrinterPorts {
public:
    // `devicePattern` names the device of port n with "%d" standing for n - 1.
    explicit LinuxPrinterPorts(std::string devicePattern = "/dev/lp%d")
        : pattern_(std::move(devicePattern)) {}

    int open(std::uint32_t port) override;
    long write(int device, const char* bytes, std::size_t count) override;
    void close(int device) override;

    std::string devicePath(std::uint32_t port) const;

private:
    std::string pattern_;
};

// POSIX threads with a chosen stack; the way back is Qt's event loop.
class QtThreads : public Threads {
public:
    bool start(std::size_t stackBytes, std::function<void()> body) override;
    void postToMainThread(std::function<void()> call) override;
};

}  // namespace stashpad::qt
