/*
 * Drives printer devices through plain POSIX calls and runs work on detached threads, with a way
 * back to the Qt main thread. Failures of the device calls come back as negative errno values, so
 * one return value carries either a result or the error.
 */
#include "platform/qt/linux_printer.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <QCoreApplication>
#include <QMetaObject>

namespace stashpad::qt {
namespace {

void* runThread(void* argument) {
    // Takes ownership of the heap copy made in start(), which is freed once the body has returned.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace

std::string LinuxPrinterPorts::devicePath(std::uint32_t port) const {
    std::string path = pattern_;
    const std::size_t at = path.find("%d");
    if (at != std::string::npos) {
        // Ports count from 1 and devices from 0: with "/dev/lp%d", port 1 gives "/dev/lp0".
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
        if (n >= 0) {
            return static_cast<long>(n);
        }
        // A signal that interrupts the call before any byte is written only repeats it; a partial
        // write returns its shorter count.
        if (errno != EINTR) {
            return -errno;
        }
    }
}

void LinuxPrinterPorts::close(int device) {
    ::close(device);
}

bool QtThreads::start(std::size_t stackBytes, std::function<void()> body) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's own frames need far more than a small stack.
    stackBytes = std::max<std::size_t>(stackBytes, 1 << 20);
#endif
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, so smaller requests are
    // raised to it.
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* argument = new std::function<void()>(std::move(body));
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, runThread, argument) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        // No thread took the body over, so it is still owned here.
        delete argument;
    }
    return started;
}

void QtThreads::postToMainThread(std::function<void()> call) {
    // Queued even when called on the main thread, so the call never runs inside
    // postToMainThread().
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

}  // namespace stashpad::qt
