// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/qt_help_system.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "help_tables.h"
#include "qt/base/qt_text.h"

namespace stashpad::qt {
namespace {

// The id in an object name such as "action115" or "menu113".
std::optional<std::uint32_t> itemId(const QObject* object, const QString& prefix) {
    const QString name = object ? object->objectName() : QString();
    if (!name.startsWith(prefix)) {
        return std::nullopt;
    }
    bool ok = false;
    const std::uint32_t id = name.mid(prefix.size()).toUInt(&ok);
    return ok ? std::optional(id) : std::nullopt;
}

constexpr int HELP_WIDTH = 560;
constexpr int HELP_HEIGHT = 420;
constexpr int HELP_MIN_WIDTH = 320;   // narrower, the text becomes hard to read
constexpr int HELP_GAP = 8;           // around the help window, beside the main window
constexpr int HELP_TEXT_MARGIN = 14;  // between the text and the window's edges
constexpr int HELP_BAR_MARGIN = 4;    // around Back and Forward

constexpr QLatin1String PANEL_LINK("panel");  // the scheme of a link to a panel

QString escaped(std::string_view text) {
    return toDisplayText(text).toHtmlEscaped();
}

// A list item; one that starts with another panel's title links to it, and to
// the panels it names after it.
QString itemHtml(const HelpLibrary& library, std::uint32_t shown, const std::string& text) {
    const std::string_view all(text);
    QString html;
    std::size_t done = 0;
    for (const HelpLink& link : helpLinksOf(library, all)) {
        if (link.panel == shown) {
            continue;
        }
        html += escaped(all.substr(done, link.offset - done)) +
                QStringLiteral("<a href=\"%1:%2\">").arg(PANEL_LINK).arg(link.panel) +
                escaped(all.substr(link.offset, link.length)) + QStringLiteral("</a>");
        done = link.offset + link.length;
    }
    return html + escaped(all.substr(done));
}

// The panel as rich text whose paragraphs flow to the window's width.
QString panelHtml(const HelpLibrary& library, std::uint32_t number) {
    const HelpPanel& panel = library.at(number);
    QString html = QStringLiteral("<h2>") + escaped(panel.title) + QStringLiteral("</h2>");
    bool inList = false;
    for (const HelpBlock& block : helpBlocks(panel.body)) {
        const bool item = block.kind == HelpBlock::Kind::ListItem;
        if (item != inList) {
            html += item ? QStringLiteral("<ul>") : QStringLiteral("</ul>");
            inList = item;
        }
        html += item ? QStringLiteral("<li>") + itemHtml(library, number, block.text) +
                           QStringLiteral("</li>")
                     : QStringLiteral("<p>") + escaped(block.text) + QStringLiteral("</p>");
    }
    if (inList) {
        html += QStringLiteral("</ul>");
    }
    return html;
}

// The help window: whoever closes it, and however, `onClose` hears of it
// first, while the window still has the focus it had.
class HelpWindow : public QWidget {
public:
    explicit HelpWindow(std::function<void()> onClose)
        : QWidget(nullptr, Qt::Window), onClose_(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        onClose_();
        QWidget::closeEvent(event);
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

QtHelpSystem::QtHelpSystem(QtWindowSystem& windows, WindowHandle mainWindow, HelpLibrary library)
    : windows_(windows), mainWindow_(mainWindow), library_(std::move(library)) {
    qApp->installEventFilter(this);
}

QtHelpSystem::~QtHelpSystem() {
    qApp->removeEventFilter(this);
    delete window_.data();
}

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
            return parseHelpLibrary(
                std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        }
    }
    return std::nullopt;
}

void QtHelpSystem::displayPanel(WindowHandle, std::uint32_t panel) {
    QMetaObject::invokeMethod(
        this, [this, panel] { show(panel); }, Qt::QueuedConnection);
}

QRect QtHelpSystem::placeBeside(const QRect& mainFrame, const QSize& preferred, const QRect& area) {
    const int height = std::min(preferred.height(), area.height());
    const int top = std::clamp(mainFrame.top(), area.top(), area.bottom() + 1 - height);
    // The gap on both sides: to the main window and to the screen's edge.
    const int roomRight = area.right() - mainFrame.right() - 2 * HELP_GAP;
    const int roomLeft = mainFrame.left() - area.left() - 2 * HELP_GAP;
    const int width = std::min(preferred.width(), area.width());
    const int fitting = std::min(width, HELP_MIN_WIDTH);
    if (roomRight >= fitting) {
        return {mainFrame.right() + 1 + HELP_GAP, top, std::min(width, roomRight), height};
    }
    if (roomLeft >= fitting) {
        const int w = std::min(width, roomLeft);
        return {mainFrame.left() - HELP_GAP - w, top, w, height};
    }
    const int left = roomRight >= roomLeft ? area.right() + 1 - width : area.left();
    return {left, top, width, height};
}

void QtHelpSystem::createWindow() {
    window_ = new HelpWindow([this] { giveFocusBack(); });
    window_->setObjectName(QStringLiteral("helpWindow"));
    window_->setWindowTitle(QString::fromUtf8(HELP_WINDOW_TITLE));
    browser_ = new QTextBrowser(window_);
    browser_->setObjectName(QStringLiteral("helpText"));
    browser_->setAccessibleName(QStringLiteral("Help text"));
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        bool ok = false;
        const std::uint32_t panel = link.path().toUInt(&ok);
        if (link.scheme() == PANEL_LINK && ok) {
            show(panel);
        }
    });
    // The text keeps off the window's edges.
    browser_->document()->setDocumentMargin(HELP_TEXT_MARGIN);

    const auto button = [this](const char* name, const QString& text, QStyle::StandardPixmap icon,
                               const QString& keys, int by) {
        auto* button = new QToolButton(window_);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setIcon(window_->style()->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setToolTip(QStringLiteral("%1 (%2)").arg(text, keys));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);  // the keyboard stays in the text
        button->setEnabled(false);
        connect(button, &QToolButton::clicked, this, [this, by] { step(by); });
        return button;
    };
    back_ = button("helpBack", QStringLiteral("Back"), QStyle::SP_ArrowBack,
                   QStringLiteral("Alt+Left"), -1);
    forward_ = button("helpForward", QStringLiteral("Forward"), QStyle::SP_ArrowForward,
                      QStringLiteral("Alt+Right"), 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(HELP_BAR_MARGIN, HELP_BAR_MARGIN, HELP_BAR_MARGIN, 0);
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addStretch(1);

    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(browser_);
    const auto onKeys = [this](std::initializer_list<QKeySequence> keys, auto slot) {
        for (const QKeySequence& key : keys) {
            connect(new QShortcut(key, window_), &QShortcut::activated, this, slot);
        }
    };
    onKeys({QKeySequence(Qt::Key_Escape)}, [this] { window_->close(); });
    onKeys({QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Backspace)},
           [this] { step(-1); });
    onKeys({QKeySequence(Qt::ALT | Qt::Key_Right)}, [this] { step(1); });
    window_->resize(HELP_WIDTH, HELP_HEIGHT);
}

void QtHelpSystem::step(int by) {
    const auto to = static_cast<std::ptrdiff_t>(visit_) + by;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(visits_.size())) {
        return;
    }
    visits_[visit_].scrolled = browser_->verticalScrollBar()->value();
    visit_ = static_cast<std::size_t>(to);
    showVisit();
}

void QtHelpSystem::showVisit() {
    const Visit& visit = visits_[visit_];
    browser_->setHtml(panelHtml(library_, visit.panel));
    browser_->document()->documentLayout()->documentSize();  // lays it out: the scroll range
    browser_->verticalScrollBar()->setValue(visit.scrolled);
    // The panel shown, for tools that look at the window from outside.
    window_->setWindowRole(QStringLiteral("help-panel-%1").arg(visit.panel));
    back_->setEnabled(visit_ > 0);
    forward_->setEnabled(visit_ + 1 < visits_.size());
}

// Beside the main window while it is on the screen; the window manager's
// choice otherwise.
void QtHelpSystem::placeWindow() {
    const QWidget* main = windows_.widget(mainWindow_);
    if (!main || !main->isVisible() || main->isMinimized() || !main->screen()) {
        return;
    }
    const QRect mainFrame = main->frameGeometry();
    // The help window's frame is not known before it is shown; the main
    // window's, from the same window manager, stands in for it.
    const QSize decoration = mainFrame.size() - main->size();
    const QRect frame = placeBeside(mainFrame, QSize(HELP_WIDTH, HELP_HEIGHT) + decoration,
                                    main->screen()->availableGeometry());
    window_->resize(frame.size() - decoration);
    window_->move(frame.topLeft());
}

// When the help window closes, an open modal dialog gets the focus, as it is
// the only window that may take input then; otherwise the window that had the
// focus before the help gets it back, unless another of ours has it already.
// The check does not rely on the help window being active here: the window
// manager may have given it the focus before Qt has heard of that.
void QtHelpSystem::giveFocusBack() {
    if (!window_) {
        return;
    }
    QWidget* target = QApplication::activeModalWidget();
    if (!target) {
        QWidget* active = QApplication::activeWindow();
        if (active != nullptr && active != window_) {
            return;
        }
        target = returnTo_;
    }
    if (target && target != window_ && target->isVisible()) {
        target->activateWindow();
    }
}

void QtHelpSystem::show(std::uint32_t panel) {
    if (library_.find(panel) == library_.end()) {
        windows_.sendMessage(mainWindow_, MSG_HELP_ERROR, HELP_ERROR_NO_PANEL, 0);
        return;
    }
    if (!window_) {
        createWindow();
    }
    QWidget* active = QApplication::activeWindow();
    if (active && active != window_) {
        returnTo_ = active;
    }
    // A new panel is a new visit, after which there is nothing to go
    // forward to; the panel on the screen again stays the same visit.
    if (visits_.empty() || visits_[visit_].panel != panel) {
        if (!visits_.empty()) {
            visits_[visit_].scrolled = browser_->verticalScrollBar()->value();
            visits_.resize(visit_ + 1);
        }
        visits_.push_back({panel});
        visit_ = visits_.size() - 1;
    }
    showVisit();
    if (!window_->isVisible()) {
        placeWindow();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// F1 on an open menu names its highlighted item; an item the help tables do
// not know gets the general panel through the main window.
bool QtHelpSystem::helpOnMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        return false;
    }
    const QAction* action = menu->activeAction();
    std::optional<std::uint32_t> item;
    if (action && action->menu()) {
        item = itemId(action->menu(), QStringLiteral("menu"));
    } else if (action) {
        item = itemId(action, QStringLiteral("action"));
    } else {
        item = itemId(menu, QStringLiteral("menu"));
    }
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
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        qobject_cast<QMenu*>(watched) && helpOnMenu()) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace stashpad::qt
