// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window_system.h"

namespace stashpad {

// A message that tells the user of a failure; NO_NOTICE for none.
using NoticeId = std::uint32_t;
inline constexpr NoticeId NO_NOTICE = 0;

// How long a notice asks to stay on the screen.
enum class NoticeUrgency : std::uint8_t {
    // A failure that puts clips at risk (a save, the history): it stays until
    // the user has seen it.
    Critical,
    // Any other (a key in use, a copy refused, a print or an export that
    // failed): it goes by itself after a while.
    Normal,
};

// Failures told in words, beside the error beep, so that they are seen on a
// desktop that plays no sounds: a desktop notification when a notification
// service runs, else a box owned by `owner` that does not wait for an answer.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows `text` as urgent as `urgency` says. The notice `replaces` (when not NO_NOTICE) gives
    // way to it: a notification is replaced in place, and a box that is still open shows the text
    // instead of a second box opening. Returns the notice that shows the text now.
    virtual NoticeId showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                                 NoticeId replaces) = 0;
};

}  // namespace stashpad
