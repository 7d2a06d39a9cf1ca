// SPDX-License-Identifier: GPL-3.0-or-later
// The help window on Qt's offscreen platform: usable while a modal dialog
// runs, closed with Esc, its topics clickable, its text flowing to the
// window's width, and its place beside the main window.

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QTimer>

#include <gtest/gtest.h>

#include "dialogs/name_dialog.h"
#include "fakes/harness.h"
#include "offscreen_application.h"
#include "persist/location_dialog.h"
#include "qt/windows/qt_dialogs.h"
#include "qt/windows/qt_help_system.h"

namespace stashpad::testing {
namespace {

using qt::QtHelpSystem;

// These ids share the library's keys with HELP_PANEL_NAME and HELP_PANEL_LOCATION, so an id equal
// to either would overwrite that panel's entry.
constexpr std::uint32_t OTHER_TOPIC = 5;
constexpr std::uint32_t LONG_TOPIC = 6;

// A small library: the dialogs' panels, each with hard line breaks and a list
// item that leads to another topic; a topic that leads to both; one that
// needs scrolling.
HelpLibrary smallLibrary() {
    HelpLibrary library;
    // The break inside the sentence and the indented second line of the item are deliberate:
    // ParagraphsFlowAndListsStayLists expects each to come out as a single space.
    library[HELP_PANEL_NAME] = {"Naming a clip",
                                "The name dialog names\nthe active clip.\n\n"
                                "See also:\n- Other topic: what else there is\n  to know."};
    library[HELP_PANEL_LOCATION] = {"Where the clips are saved",
                                    "The location dialog.\n\n- Other topic: more."};
    // The item starts with one topic's title and names a second after the colon, while ", the
    // rest" belongs to no title. AnItemLinksEveryTopicItNames clicks both titles.
    library[OTHER_TOPIC] = {"Other topic",
                            "Text of the other topic.\n\n"
                            "- Naming a clip: Where the clips are saved, the rest"};
    std::string body;
    for (int i = 0; i < 80; ++i) {
        body += "A paragraph of the long topic.\n\n";
    }
    library[LONG_TOPIC] = {"Long topic", body};
    return library;
}

// A main window of the real window system, with the real dialogs and help
// window, and fakes for everything else.
class HelpWindowTest : public ::testing::Test, private WithApplication {
protected:
    // The initializer of platform does not name the help, so it is set here, before a test body
    // can ask for a panel. The main window is small and near the top left, which leaves room on
    // its right for OpensBesideTheMainWindow.
    HelpWindowTest() {
        platform.help = &help;
        main.resize(300, 200);
        main.move(40, 60);
        window.state->clips.resize(PERMANENT_CLIP_COUNT);
        window.state->clips[0].text = "first";
        window.state->clips[0].name = "before";
    }

    // A count above zero means that a poll started by whenOpen() was still waiting when the test
    // body ended. Modal widgets left open are then closed one after another, until Qt reports
    // none.
    void TearDown() override {
        EXPECT_EQ(awaited_, 0) << "a dialog the test waited for never came up";
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    }

    // A failed ASSERT in here marks the test as failed but returns only from this helper; the
    // calling test body goes on.
    void showMain() {
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    // Looks the window up afresh on each call and gives null while there is none. Hidden windows
    // are in Qt's list too, so a help window that was closed but still exists can be found and
    // asked whether it is visible.
    QWidget* helpWindow() const {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("helpWindow")) {
                return w;
            }
        }
        return nullptr;
    }
    // The window role tells which topic is on show: for OTHER_TOPIC it has to be "help-panel-5".
    // Visibility is checked as well, since a role says nothing about whether the window is open.
    bool helpShows(std::uint32_t panel) const {
        const QWidget* w = helpWindow();
        return w && w->isVisible() && w->windowRole() == QStringLiteral("help-panel-%1").arg(panel);
    }
    QTextBrowser* helpText() const {
        QWidget* w = helpWindow();
        return w ? w->findChild<QTextBrowser*>(QStringLiteral("helpText")) : nullptr;
    }

    // Clicks the link on `text` in the help window, as the user's mouse does:
    // through the window, where a modal dialog would hold it back.
    void clickLink(const QString& text) {
        QTextBrowser* browser = helpText();
        ASSERT_NE(browser, nullptr);
        // The search starts at the top of the document, ignores case and stops at the first match,
        // so the link has to be the first place where the text occurs.
        const QTextCursor found = browser->document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        // charFormat() describes the character before the cursor's position, which after a search
        // is the last character of the match.
        ASSERT_TRUE(found.charFormat().isAnchor()) << text.toStdString() << " is no link";
        // Aims at the middle of the match, away from the link's edges: for "Other topic", 11
        // characters long, that is 5 characters after its start.
        QTextCursor middle(browser->document());
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        const QPoint inViewport = browser->cursorRect(middle).center();
        // cursorRect() counts from the viewport's corner, but the click goes to the native window,
        // so the point has to be converted to the window's coordinates.
        const QPoint inWindow = browser->viewport()->mapTo(helpWindow(), inViewport);
        QTest::mouseClick(helpWindow()->windowHandle(), Qt::LeftButton, {}, inWindow);
    }

    // Runs `actions` on the first modal dialog named `name` to come up; when
    // none comes up, or the actions leave it open, the test fails and the
    // dialog is closed, so that its loop returns.
    void whenOpen(const QString& name, std::function<void(QDialog&)> actions) {
        // Call this before the function that runs the dialog: that one blocks, and the timer fires
        // from within the dialog's own event loop.
        ++awaited_;
        // As a child of drivers_, a timer that is still waiting goes away with the fixture.
        // drivers_ is declared after the windows and dialogs and so is destroyed before them.
        auto* poll = new QTimer(&drivers_);
        // The lambda runs after this function has returned, so it shares ownership of the clock
        // and holds copies of the name and the actions. Whatever the actions themselves capture by
        // reference must live until the dialog is done.
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        QObject::connect(poll, &QTimer::timeout, poll, [=, this] {
            // The guarded pointer turns null if the dialog is destroyed while the actions run,
            // which the check after them relies on.
            QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            const bool found = dialog && dialog->objectName() == name && dialog->isVisible();
            // With a tick every 10 ms, this allows about 500 looks before the wait is given up.
            if (!found && started->elapsed() < 5000) {
                return;
            }
            // Stopped before the actions run, because they wait in event loops of their own, where
            // another tick would start them a second time. The deletion is deferred since the
            // timer's own signal is still being delivered.
            poll->stop();
            poll->deleteLater();
            --awaited_;
            if (!found) {
                ADD_FAILURE() << "no " << name.toStdString() << " came up";
                // Another modal dialog may be up in place of the awaited one; rejecting it lets
                // the blocked call return.
                if (dialog) {
                    dialog->reject();
                }
                return;
            }
            actions(*dialog);
            // A failed ASSERT in the actions returns only from them and leaves the dialog open. It
            // ends up here, where the dialog is rejected so that the test does not hang.
            if (dialog && dialog->isVisible()) {
                ADD_FAILURE() << name.toStdString() << " stayed open after the test's steps";
                dialog->reject();
            }
        });
        poll->start(10);
    }

    // Members are built in this order, and later ones use earlier ones: mainHandle needs windows
    // and main, help needs mainHandle, and window needs platform. Moving one up would hand out
    // something not yet built.
    fakes::FakeDesktop fakes;
    qt::QtWindowSystem windows;
    qt::QtDialogs dialogs{windows};
    QWidget main;
    WindowHandle mainHandle = windows.handleOf(&main);
    QtHelpSystem help{windows, mainHandle, smallLibrary()};
    Platform platform{windows, fakes.clipboard, fakes.timers, fakes.sounds,
                      dialogs, fakes.profile,   fakes.files,  fakes.clock};
    MainWindow window{mainHandle, platform, nullptr, std::make_unique<MainState>()};

private:
    QObject drivers_;
    int awaited_ = 0;
};

// F1 in a modal dialog opens the help; the help then takes clicks and keys,
// Esc closes it, and what the user types next goes into the dialog's entry.
struct DialogCase {
    // The object name that whenOpen() waits for.
    const char* dialog;
    // The topic F1 must bring up; it also decides which dialog the test runs.
    std::uint32_t panel;
    // Sent as single key clicks, then expected both in the entry and in the result after OK.
    const char* typed;
};

// GoogleTest finds this by the argument's type and uses it to show the dialog's name for a
// parameter.
void PrintTo(const DialogCase& c, std::ostream* out) {
    *out << c.dialog;
}

class HelpFromADialogTest : public HelpWindowTest,
                            public ::testing::WithParamInterface<DialogCase> {};

// The steps are handed to whenOpen() first and run while runNameDialog() or runLocationDialog()
// blocks further down. The results are checked only after that call has returned.
TEST_P(HelpFromADialogTest, TakesInputAndHandsTheTypingBackToTheDialog) {
    const DialogCase& c = GetParam();
    showMain();
    fakes.files.directories.insert(c.typed);
    whenOpen(QString::fromLatin1(c.dialog), [&](QDialog& d) {
        const Qt::WindowFlags flags = d.windowFlags();
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
            << "a dialog border has neither minimise nor maximise button";
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
        EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a dialog border does not size";

        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        auto* entry = d.findChild<QLineEdit*>(QStringLiteral("entry"));
        ASSERT_NE(entry, nullptr);
        // F1 and the typing go to whichever widget has the focus, so the entry must have it before
        // the first key is sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return entry->hasFocus(); }));
        QTest::keyClick(d.windowHandle(), Qt::Key_F1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(c.panel); }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(helpWindow()));
        EXPECT_EQ(QApplication::activeModalWidget(), &d) << "the dialog is still running";

        clickLink(QStringLiteral("Other topic"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); }))
            << "the click reached the help window";
        QTest::keyClick(helpWindow()->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !helpWindow()->isVisible(); }))
            << "Esc closes the help window";
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d)) << "the dialog has the focus again";

        for (const char* key = c.typed; *key != '\0'; ++key) {
            QTest::keyClick(d.windowHandle(), *key);
        }
        // Had the old text been kept, the entry would hold more than what was typed. A mismatch
        // stops here, before Return could accept it.
        ASSERT_EQ(entry->text(), QString::fromLatin1(c.typed)) << "the typing replaced the text";
        QTest::keyClick(d.windowHandle(), Qt::Key_Return);  // OK
    });
    // Passed to the location dialog, which is expected to change it; it starts out different from
    // the typed path so that the change shows.
    std::string directory = "/home/user";
    if (c.panel == HELP_PANEL_NAME) {
        runNameDialog(window);
        EXPECT_EQ(window.state->clips[0].name, c.typed);
    } else {
        runLocationDialog(window, directory);
        EXPECT_EQ(directory, c.typed);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, HelpFromADialogTest,
                         ::testing::Values(DialogCase{"nameDialog", HELP_PANEL_NAME, "typed"},
                                           DialogCase{"locationDialog", HELP_PANEL_LOCATION,
                                                      "/tmp/typed"}));

TEST_F(HelpWindowTest, ParagraphsFlowAndListsStayLists) {
    help.displayPanel(mainHandle, HELP_PANEL_NAME);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(HELP_PANEL_NAME); }));
    QStringList paragraphs;
    QStringList items;
    // A block that belongs to a list counts as an item, any other as a paragraph. The topic's
    // title comes first, as a paragraph of its own.
    for (QTextBlock block = helpText()->document()->begin(); block.isValid();
         block = block.next()) {
        (block.textList() ? items : paragraphs) << block.text();
    }
    EXPECT_EQ(paragraphs, (QStringList{"Naming a clip", "The name dialog names the active clip.",
                                       "See also:"}));
    EXPECT_EQ(items, (QStringList{"Other topic: what else there is to know."}));
}

// An item that names several topics after the one it starts with links each.
TEST_F(HelpWindowTest, AnItemLinksEveryTopicItNames) {
    help.displayPanel(mainHandle, OTHER_TOPIC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); }));
    // The main window is not shown in this test, so nothing waits for activation; the help window
    // must at least be exposed before it is clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(helpWindow()));
    clickLink(QStringLiteral("Where the clips are saved"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return helpShows(HELP_PANEL_LOCATION); }));
    // Following the first link replaced the topic, so the one with both links is asked for again.
    help.displayPanel(mainHandle, OTHER_TOPIC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); }));
    clickLink(QStringLiteral("Naming a clip"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return helpShows(HELP_PANEL_NAME); }));
}

// The panels shown grow from the long topic to the long and the other topic. The test walks back
// and forth between these two by keys and buttons, then replaces the second one.
TEST_F(HelpWindowTest, BackAndForwardGoThroughThePanelsShown) {
    showMain();
    help.displayPanel(mainHandle, LONG_TOPIC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(LONG_TOPIC); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(helpWindow()));
    QWindow* window = helpWindow()->windowHandle();
    auto* back = helpWindow()->findChild<QAbstractButton*>(QStringLiteral("helpBack"));
    auto* forward = helpWindow()->findChild<QAbstractButton*>(QStringLiteral("helpForward"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Back"));
    EXPECT_EQ(forward->text(), QStringLiteral("Forward"));
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    QScrollBar* scroll = helpText()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the long topic needs scrolling";
    // Half way down is neither the top nor the end, so coming back to it cannot be mistaken for a
    // fresh start at 0.
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();
    help.displayPanel(mainHandle, OTHER_TOPIC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); }));
    EXPECT_TRUE(back->isEnabled());

    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    // There is no wait after the key, so the panel has to change while the key press is being
    // handled.
    EXPECT_TRUE(helpShows(LONG_TOPIC));
    EXPECT_EQ(scroll->value(), scrolled) << "where it was scrolled to, of " << scroll->maximum();
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
    EXPECT_TRUE(helpShows(OTHER_TOPIC));
    EXPECT_EQ(scroll->value(), 0);
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_TRUE(helpShows(LONG_TOPIC));
    forward->click();
    EXPECT_TRUE(helpShows(OTHER_TOPIC));
    QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
    EXPECT_TRUE(helpShows(OTHER_TOPIC)) << "nothing to go forward to";

    // A panel asked for after going back is the last one: what came after
    // the panel it replaces is gone.
    back->click();
    // At this point the long topic is shown and the other topic lies ahead. Asking for the naming
    // panel drops the latter, so nothing is left to go forward to and Backspace leads to the long
    // topic.
    help.displayPanel(mainHandle, HELP_PANEL_NAME);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(HELP_PANEL_NAME); }));
    EXPECT_FALSE(forward->isEnabled());
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_TRUE(helpShows(LONG_TOPIC));
    EXPECT_TRUE(QApplication::focusWidget() == helpText()) << "the keyboard stays in the text";
}

TEST_F(HelpWindowTest, TheTextKeepsOffTheWindowsEdges) {
    help.displayPanel(mainHandle, OTHER_TOPIC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); }));
    QTextBrowser* browser = helpText();
    const QRect first = browser->cursorRect(QTextCursor(browser->document()));
    // The left distance is measured from the window's edge, but the one above from the browser's,
    // so that anything the window places over the browser does not count as margin.
    const QPoint inWindow = browser->viewport()->mapTo(helpWindow(), first.topLeft());
    EXPECT_GE(inWindow.x(), 12) << "left of the text";
    EXPECT_GE(browser->viewport()->mapTo(browser, first.topLeft()).y(), 12) << "above the text";
    // Lines wrap short of the right edge by as much.
    const QTextBlock block = browser->document()->begin();
    const QTextLine line = block.layout()->lineAt(0);
    // A line's width is the space it was given to wrap in, not the length of its text, so even a
    // short title shows where longer lines would break.
    const qreal right = block.layout()->position().x() + line.x() + line.width();
    EXPECT_LE(right, browser->viewport()->width() - 12) << "right of the text";
}

TEST_F(HelpWindowTest, EscClosesTheHelpAndTheFocusGoesBack) {
    showMain();
    help.displayPanel(mainHandle, OTHER_TOPIC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(helpWindow()));
    QTest::keyClick(helpWindow()->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !helpWindow()->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));

    // Closing must leave the help usable: the same panel has to come up a second time.
    help.displayPanel(mainHandle, OTHER_TOPIC);
    EXPECT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); })) << "it opens again";
}

TEST_F(HelpWindowTest, OpensBesideTheMainWindow) {
    showMain();
    help.displayPanel(mainHandle, OTHER_TOPIC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpShows(OTHER_TOPIC); }));
    const QRect mainFrame = main.frameGeometry();
    const QRect helpFrame = helpWindow()->frameGeometry();
    EXPECT_FALSE(helpFrame.intersects(mainFrame));
    // QRect::right() is the last column inside the frame, so the help window has to start beyond
    // it.
    EXPECT_GT(helpFrame.left(), mainFrame.right());
    EXPECT_EQ(helpFrame.top(), mainFrame.top());
    EXPECT_TRUE(main.screen()->availableGeometry().contains(helpFrame));
}

struct PlaceCase {
    const char* what;
    QRect mainFrame;
    QRect area;
    QRect expected;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.what;
}

// placeBeside() is static and works on plain rectangles, so these cases need neither a window nor
// an application.
class HelpPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(HelpPlaceTest, PlacesTheFrameBesideTheMainWindow) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(QtHelpSystem::placeBeside(c.mainFrame, QSize(560, 420), c.area), c.expected)
        << c.what;
}

const QRect SCREEN(0, 0, 1280, 1024);

// The expected frames keep 8 pixels from the main window. On the right, 100 + 300 + 8 gives 408;
// on the left, 700 - 8 - 560 gives 132. The narrowed frame starts at 400 + 480 + 8 = 888 and is
// 384 wide, ending 8 short of 1280. With no room on either side it is pushed against the right
// edge, 1280 - 560 = 720, and near the bottom it moves up to 1024 - 420 = 604. An area smaller
// than 560 by 420 cuts the frame down to the area itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpPlaceTest,
    ::testing::Values(
        PlaceCase{"room on the right", {100, 100, 300, 200}, SCREEN, {408, 100, 560, 420}},
        PlaceCase{"room on the left only", {700, 100, 500, 200}, SCREEN, {132, 100, 560, 420}},
        PlaceCase{"narrower to fit on the right", {400, 0, 480, 300}, SCREEN, {888, 0, 384, 420}},
        PlaceCase{"no room: over the main window, on the screen",
                  {100, 0, 1080, 300},
                  SCREEN,
                  {720, 0, 560, 420}},
        PlaceCase{
            "kept above the screen's bottom", {100, 900, 300, 100}, SCREEN, {408, 604, 560, 420}},
        PlaceCase{"on a second screen",
                  {1300, 50, 400, 300},
                  {1280, 0, 1920, 1080},
                  {1708, 50, 560, 420}},
        PlaceCase{"a screen smaller than the window",
                  {0, 0, 100, 100},
                  {0, 0, 400, 300},
                  {0, 0, 400, 300}}));

}  // namespace
}  // namespace stashpad::testing
