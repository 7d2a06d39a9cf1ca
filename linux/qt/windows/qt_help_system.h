// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include "help/help_library.h"
#include "platform/help_system.h"
#include "qt/windows/qt_window_system.h"

class QAbstractButton;
class QTextBrowser;
class QWidget;

namespace stashpad::qt {

// The help window "Stashpad 3.3 Help" over the panels of the help library.
// F1 on an open menu shows the highlighted item's panel. The window belongs
// to no other window, so a modal dialog leaves it usable; Esc closes it and
// hands the focus back to the window that had it. Back and Forward (Alt+Left
// or Backspace, Alt+Right) go through the panels shown, as in a browser.
class QtHelpSystem : public QObject, public HelpSystem {
public:
    QtHelpSystem(QtWindowSystem& windows, WindowHandle mainWindow, HelpLibrary library);
    ~QtHelpSystem() override;

    // The help library in its usual places, or nothing when none is found.
    static std::optional<HelpLibrary> findLibrary();
    static QStringList libraryPlaces();

    // Where the help window's frame opens: beside `mainFrame`, on the first
    // side that has room within `area`, as wide as `preferred` or as the room
    // allows; when neither side has room for a readable width, on the side
    // with more room, inside `area`.
    static QRect placeBeside(const QRect& mainFrame, const QSize& preferred, const QRect& area);

    void displayPanel(WindowHandle window, std::uint32_t panel) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(std::uint32_t panel);
    void createWindow();
    // Back (-1) or forward (+1) through the panels shown.
    void step(int by);
    void showVisit();
    void placeWindow();
    void giveFocusBack();
    bool helpOnMenu();

    QtWindowSystem& windows_;
    WindowHandle mainWindow_;
    HelpLibrary library_;
    QPointer<QWidget> window_;
    QTextBrowser* browser_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QAbstractButton* forward_ = nullptr;
    // The panels shown, each with where it was scrolled to, and the one on
    // the screen among them.
    struct Visit {
        std::uint32_t panel;
        int scrolled = 0;
    };
    std::vector<Visit> visits_;
    std::size_t visit_ = 0;
    QPointer<QWidget> returnTo_;  // the window that had the focus before the help
};

// Code of the help error for a panel the library does not hold.
inline constexpr std::uint32_t HELP_ERROR_NO_PANEL = 0x1003;

}  // namespace stashpad::qt
