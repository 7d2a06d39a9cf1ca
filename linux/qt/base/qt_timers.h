// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>

#include <QObject>
#include <QTimer>

#include "platform/timers.h"

namespace stashpad::qt {

// Turns Qt timeouts into window messages. Timers are keyed by window and id together, so two
// windows may use the same id. The map owns them, and the window system must outlive this object.
class QtTimers : public QObject, public Timers {
public:
    explicit QtTimers(WindowSystem& windows) : windows_(windows) {}
    ~QtTimers() override;

    void startTimer(WindowHandle window, std::uint32_t id, std::uint32_t periodMs) override;
    void stopTimer(WindowHandle window, std::uint32_t id) override;

private:
    WindowSystem& windows_;
    std::map<std::pair<WindowHandle, std::uint32_t>, std::unique_ptr<QTimer>> timers_;
};

}  // namespace stashpad::qt
