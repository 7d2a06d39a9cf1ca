// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/notifier.h"
#include "platform/window_system.h"

namespace stashpad {

// "What failed: the system's reason", or "What failed." when the system gave
// no error code. For the main thread only (strerror).
inline std::string describeFailure(const std::string& what, int error) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): called on the main thread only
    return error != 0 ? what + ": " + std::strerror(error) : what + ".";
}

// What can fail; each keeps a notice of its own.
enum class FailureKind : std::size_t { Save, Export, Print, Recovery };

// The program's memory of the failures it told: the same failure again, with
// no success of its kind in between, takes the place of its earlier notice,
// so that a nightly save that fails every night leaves one message, not a
// stack of them.
class FailureNotices {
public:
    // Tells `text` through `notifier`; without one, failures are only heard.
    void failed(Notifier* notifier, FailureKind kind, NoticeUrgency urgency, WindowHandle owner,
                const std::string& text) {
        Told& told = told_[static_cast<std::size_t>(kind)];
        if (notifier == nullptr) {
            return;
        }
        const NoticeId replaces = told.text == text ? told.notice : NO_NOTICE;
        told.notice = notifier->showFailure(owner, urgency, text, replaces);
        told.text = text;
    }
    // The next failure of `kind` is told afresh.
    void succeeded(FailureKind kind) { told_[static_cast<std::size_t>(kind)] = Told{}; }

private:
    struct Told {
        std::string text;
        NoticeId notice = NO_NOTICE;
    };
    std::array<Told, 4> told_{};
};

}  // namespace stashpad
