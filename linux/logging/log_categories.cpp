// SPDX-License-Identifier: GPL-3.0-or-later
#include "logging/log_categories.h"

namespace stashpad::qt {

// Warnings show by default; debug and info only when a rule turns them on.
Q_LOGGING_CATEGORY(lcCapture, "stashpad.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPublish, "stashpad.publish", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHistory, "stashpad.history", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTray, "stashpad.tray", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShortcuts, "stashpad.shortcuts", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCommands, "stashpad.commands", QtWarningMsg)

}  // namespace stashpad::qt
