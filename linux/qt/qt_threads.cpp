/*
 * Runs functions on detached POSIX threads and queues others to the thread of the Qt application
 * object.
 */
#include "qt/qt_threads.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QMetaObject>

namespace stashpad::qt {
namespace {

void* runThread(void* argument) {
    // Takes over the function allocated by start() and frees it when the thread ends.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace

bool QtThreads::start(std::size_t stackBytes, std::function<void()> body) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's own frames need far more than a small stack.
    stackBytes = std::max<std::size_t>(stackBytes, 1 << 20);
#endif
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A size below PTHREAD_STACK_MIN would be rejected, leaving the default stack size in force.
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* argument = new std::function<void()>(std::move(body));
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, runThread, argument) == 0;
    pthread_attr_destroy(&attributes);
    // No thread took the function over, so it is still owned here.
    if (!started) {
        delete argument;
    }
    return started;
}

void QtThreads::postToMainThread(std::function<void()> call) {
    // Queued even when called on the main thread itself: the call runs later, from the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

}  // namespace stashpad::qt
