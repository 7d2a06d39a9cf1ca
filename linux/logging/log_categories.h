// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's logging categories, all off but for warnings unless turned
// on, for instance with QT_LOGGING_RULES="stashpad.*.debug=true". What they
// log are events, sizes and numbers, never a clip's text: a copy may be a
// password. This header and its definitions need Qt Core only, so the X11
// layer logs through them too.

#include <QLoggingCategory>

namespace stashpad::qt {

Q_DECLARE_LOGGING_CATEGORY(lcCapture)    // stashpad.capture: copies taken or refused
Q_DECLARE_LOGGING_CATEGORY(lcPublish)    // stashpad.publish: texts put on the clipboard
Q_DECLARE_LOGGING_CATEGORY(lcHistory)    // stashpad.history: history and recovery writes
Q_DECLARE_LOGGING_CATEGORY(lcTray)       // stashpad.tray: the icon and its menu
Q_DECLARE_LOGGING_CATEGORY(lcShortcuts)  // stashpad.shortcuts: grabs and presses
Q_DECLARE_LOGGING_CATEGORY(lcCommands)   // stashpad.commands: the command server

}  // namespace stashpad::qt
