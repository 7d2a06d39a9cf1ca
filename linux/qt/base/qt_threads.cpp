// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/base/qt_threads.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QPointer>

#include "x11/queued_call.h"

namespace stashpad::qt {
namespace {

void* runThread(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace

// Open while the program runs. Every queued call holds a share of it and
// looks again before it runs, so nothing runs once the program has shut down.
struct QtThreads::WayBack {
    std::mutex mutex;
    QPointer<QCoreApplication> application;

    bool isOpen() {
        std::lock_guard lock(mutex);
        return !application.isNull();
    }
};

QtThreads::QtThreads() : wayBack_(std::make_shared<WayBack>()) {
    wayBack_->application = QCoreApplication::instance();
}

QtThreads::~QtThreads() {
    shutDown();
}

int QtThreads::start(std::size_t stackBytes, std::function<void()> body) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's own frames need far more than a small stack.
    stackBytes = std::max<std::size_t>(stackBytes, 1 << 20);
#endif
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* argument = new std::function<void()>(std::move(body));
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, runThread, argument);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete argument;
    }
    return error;
}

void QtThreads::postToMainThread(std::function<void()> call) {
    std::lock_guard lock(wayBack_->mutex);
    if (wayBack_->application.isNull()) {
        return;
    }
    x11::queueCall(wayBack_->application.data(), [wayBack = wayBack_, call = std::move(call)] {
        if (wayBack->isOpen()) {
            call();
        }
    });
}

void QtThreads::shutDown() {
    std::lock_guard lock(wayBack_->mutex);
    wayBack_->application.clear();
}

}  // namespace stashpad::qt
