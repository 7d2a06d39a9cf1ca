// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/main_state.h"
#include "common/main_window.h"
#include "platform/clipboard.h"

namespace stashpad {

// Inward: hold the viewer role and turn change notices into captures.
void becomeClipboardViewer(MainWindow& window);
void onClipboardChange(MainWindow& window);
void processClipboardChange(MainWindow& window);
void restorePreviousViewer(MainWindow& window);

// Outward: put the active clip's text on the clipboard as our own write,
// retrying every 500 ms on TID_PUBLISH_RETRY while the clipboard is busy.
// `why` tells a publish that follows a capture from one the user asked for.
void publishActiveClip(MainWindow& window, MainState& state,
                       SystemClipboard::Write why = SystemClipboard::Write::Pick);

// Puts a text that no clip holds on the clipboard, as the program's own
// write: the clips stay as they are. False, with an error beep, when the
// clipboard is busy.
bool publishText(MainWindow& window, std::shared_ptr<const std::string> text);

// Failures after which a publish gives up: the sixth attempt in a row.
inline constexpr std::uint32_t PUBLISH_RETRY_LIMIT = 4;

}  // namespace stashpad
