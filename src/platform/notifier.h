#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window_system.h"

namespace stashpad {

// A message that tells the user of a failure; NO_NOTICE for none.
using NoticeId = std::uint32_t;
inline constexpr NoticeId NO_NOTICE = 0;

// Failures told in words, beside the error beep, so that they are seen on a
// desktop that plays no sounds: a desktop notification when a notification
// service runs, else a box owned by `owner` that does not wait for an answer.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows `text`. The notice `replaces` (when not NO_NOTICE) gives way to
    // it: a notification is replaced in place, and a box that is still open
    // shows the text instead of a second box opening. Returns the notice that
    // shows the text now.
    virtual NoticeId showFailure(WindowHandle owner, std::string_view text, NoticeId replaces) = 0;
};

}  // namespace stashpad
