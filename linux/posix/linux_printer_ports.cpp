// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/linux_printer_ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace stashpad::posix {

// Reaches printer devices by port number: open returns a descriptor that the caller passes to
// write and must hand to close, while open and write report failure as a negative errno.
std::string LinuxPrinterPorts::devicePath(std::uint32_t port) const {
    std::string path = pattern_;
    const std::size_t at = path.find("%d");
    if (at != std::string::npos) {
        // Port 1 becomes 0, so the default pattern gives /dev/lp0.
        path.replace(at, 2, std::to_string(static_cast<long>(port) - 1));
    }
    return path;
}

int LinuxPrinterPorts::open(std::uint32_t port) {
    if (port < 1 || port > 3) {
        return -ENODEV;
    }
    const int fd = ::open(devicePath(port).c_str(), O_WRONLY | O_SYNC | O_CLOEXEC | O_NOCTTY);
    return fd >= 0 ? fd : -errno;
}

long LinuxPrinterPorts::write(int device, const char* bytes, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(device, bytes, count);
        // The count may be short of what was asked; sending the rest is left to the caller.
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

void LinuxPrinterPorts::close(int device) {
    ::close(device);
}

}  // namespace stashpad::posix
