// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define STASHPAD_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STASHPAD_THREAD_SANITIZER 1
#endif
#endif

#ifdef STASHPAD_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace stashpad::x11 {

// A call queued to another thread's event loop. Qt orders what the posting
// thread did before the post ahead of the call, and the call ahead of the
// end of Qt's slot object that holds it (on either thread: the last of the
// two to let go of it deletes it). It does so in its own uninstrumented code,
// which ThreadSanitizer cannot see into; the call tells it of both orders
// itself. Its last move is into that slot object.
class QueuedCall {
public:
    explicit QueuedCall(std::function<void()> call) : call_(std::move(call)) {}
    QueuedCall(QueuedCall&& other) noexcept : call_(std::move(other.call_)) { handOver(); }
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    QueuedCall& operator=(QueuedCall&&) = delete;
    ~QueuedCall() { takeOver(); }

    void operator()() {
        takeOver();
        call_();
        handOver();
    }

private:
    void handOver() {
#ifdef STASHPAD_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }
    void takeOver() {
#ifdef STASHPAD_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
    }

    std::function<void()> call_;
};

// Runs `call` on `target`'s thread, from its event loop; dropped unrun if
// `target` goes first. Every call the program queues to another thread goes
// this way (the Qt layer's too: this is the lowest layer with Qt).
inline void queueCall(QObject* target, std::function<void()> call) {
    QMetaObject::invokeMethod(target, QueuedCall(std::move(call)), Qt::QueuedConnection);
}

}  // namespace stashpad::x11
