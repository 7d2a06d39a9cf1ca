// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/base/qt_timers.h"

#include <QTimer>

namespace stashpad::qt {

// Gives each pair of window and id one repeating QTimer, whose timeouts go to the window as
// MSG_TIMER. A stopped timer stays in the map, so starting it again reuses it and its connection.
QtTimers::~QtTimers() = default;

void QtTimers::startTimer(WindowHandle window, std::uint32_t id, std::uint32_t periodMs) {
    std::unique_ptr<QTimer>& timer = timers_[{window, id}];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, this,
                         [this, window, id] { windows_.sendMessage(window, MSG_TIMER, id, 0); });
    }
    // On a running timer this begins the wait anew with the new period.
    timer->start(static_cast<int>(periodMs));
}

void QtTimers::stopTimer(WindowHandle window, std::uint32_t id) {
    auto it = timers_.find({window, id});
    if (it != timers_.end()) {
        it->second->stop();
    }
}

}  // namespace stashpad::qt
