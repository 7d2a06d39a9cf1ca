// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace stashpad {

// The parallel printer ports LPT1 to LPT3, written directly. Safe to use from
// any thread. Errors are the system's error codes (errno values).
class PrinterPorts {
public:
    virtual ~PrinterPorts() = default;
    // A device handle (0 or more), or minus the error code.
    virtual int open(std::uint32_t port) = 0;
    // The number of bytes the device accepted, or minus the error code.
    virtual long write(int device, const char* bytes, std::size_t count) = 0;
    virtual void close(int device) = 0;
    // The device behind the port, as the user knows it (a file name).
    virtual std::string deviceName(std::uint32_t port) const = 0;
};

}  // namespace stashpad
