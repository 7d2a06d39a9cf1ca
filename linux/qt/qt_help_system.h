#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "help/help_library.h"
#include "platform/help_system.h"
#include "qt/qt_window_system.h"

class QTextBrowser;
class QWidget;

namespace stashpad::qt {

// The help window "Stashpad 3.3 Help" over the panels of the help library.
// F1 on an open menu shows the highlighted item's panel.
class QtHelpSystem : public QObject, public HelpSystem {
public:
    QtHelpSystem(QtWindowSystem& windows, WindowHandle mainWindow, HelpLibrary library);
    ~QtHelpSystem() override;

    // The help library in its usual places, or nothing when none is found.
    static std::optional<HelpLibrary> findLibrary();
    static QStringList libraryPlaces();

    void displayPanel(WindowHandle window, std::uint32_t panel) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(std::uint32_t panel);
    bool helpOnMenu();

    QtWindowSystem& windows_;
    WindowHandle mainWindow_;
    HelpLibrary library_;
    QPointer<QWidget> window_;
    QTextBrowser* browser_ = nullptr;
};

// Code of the help error for a panel the library does not hold.
inline constexpr std::uint32_t HELP_ERROR_NO_PANEL = 0x1003;

}  // namespace stashpad::qt
