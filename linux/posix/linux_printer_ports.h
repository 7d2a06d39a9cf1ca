// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/printer.h"

namespace stashpad::posix {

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
    std::string deviceName(std::uint32_t port) const override { return devicePath(port); }

    std::string devicePath(std::uint32_t port) const;

private:
    std::string pattern_;
};

}  // namespace stashpad::posix
