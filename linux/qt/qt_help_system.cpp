/*
 * Shows help panels in one reused window and turns F1 on an open menu into the panel for the
 * highlighted item. An event filter on the application catches the key and helpOnMenu finds the
 * item's panel. Requests pass through displayPanel, which queues them for show, where the panel is
 * looked up in the library and rendered as HTML. Failures go to the main window as messages: one
 * for a panel missing from the library, another for a menu item without a panel.
 */
#include "qt/qt_help_system.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "help_tables.h"

namespace stashpad::qt {
namespace {

// The id in an object name such as "action115" or "menu113".
std::optional<std::uint32_t> itemId(const QObject* object, const QString& prefix) {
    // A null object gives an empty name, which does not start with the prefix and so yields no id.
    const QString name = object ? object->objectName() : QString();
    if (!name.startsWith(prefix)) {
        return std::nullopt;
    }
    bool ok = false;
    // With the prefix "action", "action115" gives 115. "actionQuit" or a bare "action" fails the
    // conversion and gives no value.
    const std::uint32_t id = name.mid(prefix.size()).toUInt(&ok);
    return ok ? std::optional(id) : std::nullopt;
}

// Blank lines in the body separate paragraphs, single line breaks stay line breaks: "a", newline,
// "b", blank line, "c" gives two paragraphs, the first on two lines. Text is escaped before the
// break markup goes in; the other way round the markup itself would show as text.
QString panelHtml(const HelpPanel& panel) {
    QString html = QStringLiteral("<h2>") + QString::fromUtf8(panel.title).toHtmlEscaped() +
                   QStringLiteral("</h2>");
    for (const QString& paragraph :
         QString::fromUtf8(panel.body).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        html += QStringLiteral("<p>") +
                paragraph.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                QStringLiteral("</p>");
    }
    return html;
}

}  // namespace

QtHelpSystem::QtHelpSystem(QtWindowSystem& windows, WindowHandle mainWindow, HelpLibrary library)
    : windows_(windows), mainWindow_(mainWindow), library_(std::move(library)) {
    // Installed on the application, the filter sees key events before the menu they are meant for.
    // The application object must therefore exist before this one and outlive it.
    qApp->installEventFilter(this);
}

QtHelpSystem::~QtHelpSystem() {
    qApp->removeEventFilter(this);
    // The help window has no parent widget that would delete it.
    delete window_.data();
}

// Ordered by preference: beside the program, then the share directory next to the program's own,
// then the system's data directories. With XDG_DATA_DIRS unset or empty, the standard's default
// pair is used.
QStringList QtHelpSystem::libraryPlaces() {
    const QString name = QString::fromUtf8(HELP_LIBRARY_NAME);
    const QString here = QCoreApplication::applicationDirPath();
    QStringList places{here + QLatin1Char('/') + name,
                       here + QStringLiteral("/../share/stashpad/") + name};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        places << dir + QStringLiteral("/stashpad/") + name;
    }
    return places;
}

std::optional<HelpLibrary> QtHelpSystem::findLibrary() {
    for (const QString& place : libraryPlaces()) {
        QFile file(place);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            // The first file that opens decides; later places are not tried, whatever it contains.
            return parseHelpLibrary(
                std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        }
    }
    return std::nullopt;
}

// Queued, so the caller, possibly an event handler with menus just closing, finishes before the
// window appears.
void QtHelpSystem::displayPanel(WindowHandle, std::uint32_t panel) {
    QMetaObject::invokeMethod(
        this, [this, panel] { show(panel); }, Qt::QueuedConnection);
}

void QtHelpSystem::show(std::uint32_t panel) {
    auto found = library_.find(panel);
    if (found == library_.end()) {
        windows_.sendMessage(mainWindow_, MSG_HELP_ERROR, HELP_ERROR_NO_PANEL, 0);
        return;
    }
    // Built at the first request and kept. Closing merely hides it, so the next panel reuses the
    // same window.
    if (!window_) {
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setObjectName(QStringLiteral("helpWindow"));
        window_->setWindowTitle(QString::fromUtf8(HELP_WINDOW_TITLE));
        browser_ = new QTextBrowser(window_);
        browser_->setObjectName(QStringLiteral("helpText"));
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser_);
        window_->resize(560, 420);
    }
    browser_->setHtml(panelHtml(found->second));
    // The panel shown, for tools that look at the window from outside.
    window_->setWindowRole(QStringLiteral("help-panel-%1").arg(panel));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// F1 on an open menu names its highlighted item; an item the help tables do
// not know gets the general panel through the main window.
bool QtHelpSystem::helpOnMenu() {
    // Other popups, such as a combo box's list, are not a QMenu and leave F1 to its usual
    // handling.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        return false;
    }
    const QAction* action = menu->activeAction();
    std::optional<std::uint32_t> item;
    // An entry that opens a submenu is known by the submenu's object name, not by its action's.
    // With nothing highlighted, the open menu itself is looked up.
    if (action && action->menu()) {
        item = itemId(action->menu(), QStringLiteral("menu"));
    } else if (action) {
        item = itemId(action, QStringLiteral("action"));
    } else {
        item = itemId(menu, QStringLiteral("menu"));
    }
    // Closes nested menus one after another, as an open popup would hold on to the keyboard. The
    // id is read before this, because closing can clear the highlighted action.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    const std::optional<std::uint32_t> panel = item ? helpPanelForItem(*item) : std::nullopt;
    if (panel) {
        displayPanel(mainWindow_, *panel);
    } else {
        windows_.sendMessage(mainWindow_, MSG_HELP_SUBITEM_NOT_FOUND, 0, 0);
    }
    return true;
}

bool QtHelpSystem::eventFilter(QObject* watched, QEvent* event) {
    // The type check comes first since the cast is valid for key events alone. helpOnMenu stands
    // last because it closes the menus; its true result swallows the key.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        qobject_cast<QMenu*>(watched) && helpOnMenu()) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace stashpad::qt
