// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

namespace stashpad::testing {

// Makes the process's environment private before any Qt application exists:
// the offscreen platform, no display, a session bus address that leads
// nowhere, and a throwaway home for HOME and the XDG directories. The tests
// then reach neither the desktop they run on nor its settings.
void usePrivateDesktopEnvironment();

// The one QApplication of a desktop test program, made on first use in that
// private environment.
QApplication& offscreenApplication();

// A base to list first, so that the widgets of a test find the application.
struct WithApplication {
    WithApplication() { offscreenApplication(); }
};

}  // namespace stashpad::testing
