// SPDX-License-Identifier: GPL-3.0-or-later
// The handles the program knows the widgets by, on Qt's offscreen platform.

#include <memory>
#include <vector>

#include <QWidget>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "qt/windows/qt_window_system.h"

namespace stashpad::testing {
namespace {

class WindowHandlesTest : public ::testing::Test, private WithApplication {
protected:
    qt::QtWindowSystem windows;
};

TEST_F(WindowHandlesTest, AWidgetKeepsItsHandleAndAGoneOnesHandleLeadsNowhere) {
    EXPECT_EQ(windows.handleOf(nullptr), NO_WINDOW);
    auto first = std::make_unique<QWidget>();
    const WindowHandle handle = windows.handleOf(first.get());
    EXPECT_NE(handle, NO_WINDOW);
    EXPECT_EQ(windows.handleOf(first.get()), handle);
    EXPECT_EQ(windows.widget(handle), first.get());

    // A new widget where the gone one was, as the allocator is apt to put
    // it, is another window to the program: what was meant for the old one
    // never reaches it.
    const QWidget* gone = first.get();
    first.reset();
    EXPECT_EQ(windows.widget(handle), nullptr);
    std::vector<std::unique_ptr<QWidget>> later;
    for (int i = 0; i < 64 && (later.empty() || later.back().get() != gone); ++i) {
        later.push_back(std::make_unique<QWidget>());
        const WindowHandle other = windows.handleOf(later.back().get());
        EXPECT_NE(other, handle);
        EXPECT_EQ(windows.widget(other), later.back().get());
    }
    EXPECT_EQ(windows.widget(handle), nullptr);
}

}  // namespace
}  // namespace stashpad::testing
