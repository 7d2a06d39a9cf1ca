// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "x11/transfer_limits.h"

namespace stashpad::wayland {

// The clipboard of a Wayland session whose compositor offers data control
// (WAYLAND_DISPLAY names it), or null: the program then goes on with the X11
// clipboard through XWayland. On a Wayland session without data control,
// `fallbackNotice` receives, at the first start in the session only, the
// words that tell the user so.
std::unique_ptr<SystemClipboard> makeWaylandClipboard(WindowSystem& windows,
                                                      const x11::TransferLimits& limits,
                                                      std::string* fallbackNotice);

// Where the clipboard (Wayland's or X11's) tells, in words for the user, why
// a copy beyond the transfer limits was not captured.
std::function<void(std::string_view)>& refusedCopyHandler(SystemClipboard& clipboard);

}  // namespace stashpad::wayland
