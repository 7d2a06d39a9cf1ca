// The desktop layer on Qt's offscreen platform: the menus built from the
// table, their states, the accelerators against the pane, the pane's text
// exchange and the program's dialogs.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "dialogs/name_dialog.h"
#include "fakes/harness.h"
#include "pane/pane_proc.h"
#include "persist/clip_file.h"
#include "persist/location_dialog.h"
#include "persist/settings.h"
#include "qt/qt_dialogs.h"
#include "qt/qt_main_window.h"

namespace stashpad::testing {
namespace {

using fakes::FakeSounds;

// Feeds menu signals, keystrokes and window messages into a real main window and pane, then reads
// the outcome from the program's state, the widgets and the fakes. DesktopTest connects the window
// procedures to the Qt side and sends MSG_INIT from its constructor, so a test starts with the
// text "first" captured. Menu states are read after the menu's aboutToShow signal. DialogTest
// moves that state into a second MainWindow with real dialogs, and queues the user's actions
// before it opens one, because the opening call blocks until the dialog closes.
QApplication& application() {
    static int argc = 1;
    static char name[] = "stashpad_desktop_tests";
    static char* argv[] = {name, nullptr};
    // Made on the first call and kept to the end of the process. QApplication holds on to argc and
    // argv, which is why they are static too.
    static QApplication* app = [] {
        // Qt picks its platform while the application is constructed, so the variable has to be
        // set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Made first, so the widgets of a test find the application.
struct WithApplication {
    WithApplication() { application(); }
};

// The real main window and pane on fakes for everything else.
class DesktopTest : public ::testing::Test, private WithApplication {
protected:
    DesktopTest() {
        fakes.files.directories.insert("/home/user/clips");
        fakes.profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, "/home/user/clips");
        // The procedure returns an empty optional for a message it leaves alone; the window system
        // wants a plain number, so that becomes 0.
        windows.setProc(frame.handle(), [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return mainWindowProc(window, msg, p1, p2).value_or(0);
        });
        windows.setProc(frame.paneHandle(), [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2).value_or(0);
        });
        // The pane itself gets the optional as it is, so it can tell an unhandled message from one
        // answered with 0.
        frame.pane().setProc([this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2);
        });
        // The fake clipboard notifies through the fake window system: pass its
        // notices on to the real window.
        fakes.windows.procs[frame.handle()] = [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return windows.sendMessage(frame.handle(), msg, p1, p2);
        };
        fakes.clipboard.viewer = NO_WINDOW;
        // The text has to be on the clipboard before MSG_INIT, which captures it as the first
        // clip.
        fakes.clipboard.text = "first";
        windows.sendMessage(frame.handle(), MSG_INIT, 0, 0);
    }

    MainState& state() { return *window.state; }
    QMenu* menu(std::uint32_t id) {
        return frame.findChild<QMenu*>(QStringLiteral("menu%1").arg(id));
    }
    QAction* action(std::uint32_t id) {
        return frame.findChild<QAction*>(QStringLiteral("action%1").arg(id));
    }
    QStringList texts(QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions()) {
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        return out;
    }
    // Sends the signal Qt sends before a menu shows, without putting the menu on the screen, where
    // it would take the keyboard.
    void open(std::uint32_t id) { emit menu(id)->aboutToShow(); }
    // Shortcuts act only in the active window.
    void showActive() {
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    }

    fakes::AppHarness fakes;
    qt::QtWindowSystem windows;
    Platform platform{windows,       fakes.clipboard, fakes.timers, fakes.sounds,
                      fakes.dialogs, fakes.profile,   fakes.files,  fakes.clock};
    qt::QtMainWindow frame{windows};
    // Last of the members, because it takes the handles and the pane from the frame and a
    // reference to the platform.
    MainWindow window{frame.handle(), platform, &frame.pane(), nullptr, frame.paneHandle()};
};

TEST_F(DesktopTest, TheActionBarFollowsTheMenuTable) {
    QStringList bar;
    for (QAction* a : frame.menuBar()->actions()) {
        bar << a->text();
    }
    EXPECT_EQ(bar, (QStringList{"&Clipboards", "&Mode", "&Services", "&Help"}));
    EXPECT_EQ(texts(menu(IDM_CLIPBOARDS)),
              (QStringList{"Clipboard &1\tCtrl+1", "Clipboard &2\tCtrl+2", "Clipboard &3\tCtrl+3",
                           "Clipboard &4\tCtrl+4", "Clipboard &5\tCtrl+5", "-", "Prev\tCtrl+P",
                           "Next\tCtrl+N", "-", "List...\tCtrl+L"}));
    EXPECT_EQ(texts(menu(IDM_MODE)), (QStringList{"&Sliding\tCtrl+S", "&Fixed\tCtrl+F",
                                                  "&Append\tCtrl+A", "-", "&Rotate\tCtrl+R"}));
    EXPECT_EQ(texts(menu(IDM_SERVICES)),
              (QStringList{"Set &Name...", "-", "&Create\tCtrl+C", "&Destroy", "&Erase",
                           "&Undo\tCtrl+U", "-", "&Print Clipboard", "Save Clipboards"}));
    EXPECT_EQ(texts(menu(IDM_PRINT)), (QStringList{"Now", "-", "LPT1", "LPT2", "LPT3"}));
    EXPECT_EQ(texts(menu(IDM_SAVE)), (QStringList{"Now", "-", "On closing", "Every night",
                                                  "Set location...", "-", "Save as file..."}));
    EXPECT_EQ(texts(menu(IDM_HELP)),
              (QStringList{"&General Help", "&Keys Help", "-", "Program &Information"}));
}

TEST_F(DesktopTest, OpeningAPullDownSetsItsCheckMarksAndDisabledItems) {
    // Seven clips, so that index 2 is among the five in the menu and index 6 is past them. Apart
    // from the captured text they are empty until the test fills them.
    state().clips.resize(7);
    state().clips[2].text = "three";
    state().activeIndex = 2;
    open(IDM_CLIPBOARDS);
    EXPECT_TRUE(action(IDM_CLIP3)->isChecked());
    EXPECT_FALSE(action(IDM_CLIP1)->isChecked());

    open(IDM_SERVICES);
    EXPECT_FALSE(action(IDM_DESTROY)->isEnabled());
    EXPECT_FALSE(action(IDM_UNDO)->isEnabled());
    EXPECT_TRUE(action(IDM_ERASE)->isEnabled()) << "clip 3 holds the captured text";

    // The seventh clip is one that can be destroyed. It was left empty by the resize, so there is
    // nothing in it to erase or to save as a file.
    state().activeIndex = 6;
    state().undoText = "kept";
    open(IDM_SERVICES);
    EXPECT_TRUE(action(IDM_DESTROY)->isEnabled());
    EXPECT_TRUE(action(IDM_UNDO)->isEnabled());
    EXPECT_FALSE(action(IDM_ERASE)->isEnabled());
    open(IDM_SAVE);
    EXPECT_FALSE(action(IDM_SAVEASFILE)->isEnabled());
    // The test never set this and the fixture's profile holds only the directory, so the mark
    // shows the default.
    EXPECT_TRUE(action(IDM_SAVEONCLOSE)->isChecked());
}

TEST_F(DesktopTest, MenuCommandsAreSilentAndAcceleratorsBeep) {
    showActive();
    action(IDM_FIXED)->trigger();
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Fixed));
    EXPECT_EQ(fakes.sounds.count(FakeSounds::Kind::Note), 0);
    // The same kind of command as the menu's above, but from the keyboard: the mode changes again
    // and the count of notes goes from 0 to 1.
    QTest::keyClick(&frame.pane(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Sliding));
    EXPECT_EQ(fakes.sounds.count(FakeSounds::Kind::Note), 1);
    open(IDM_MODE);
    EXPECT_TRUE(action(IDM_SLIDING)->isChecked());
    EXPECT_FALSE(action(IDM_FIXED)->isChecked());
}

TEST_F(DesktopTest, AcceleratorsWinOverThePaneInBothModes) {
    showActive();
    frame.pane().setFocus();
    // Qt's text widgets have their own Ctrl+C and Ctrl+A, also when they are read-only, so both
    // modes have to be tried.
    for (bool readOnly : {true, false}) {
        frame.pane().setReadOnly(readOnly);
        // Counted anew in each pass, since the first pass leaves one clip more behind.
        const std::uint32_t before = clipCount(state());
        QTest::keyClick(&frame.pane(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipCount(state()), before + 1) << "Ctrl+C is Create";
        QTest::keyClick(&frame.pane(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Append))
            << "Ctrl+A is Append";
        EXPECT_EQ(frame.pane().textCursor().selectedText(), QString()) << "nothing selected";
        // Without this the second pass would find Append still set from the first, and its check
        // would prove nothing.
        state().settings.mode = 0;
    }
    EXPECT_EQ(fakes.dialogs.opened.size(), 2u) << "the name dialog opened for each new clip";
}

TEST_F(DesktopTest, ThePanesPopupMenuShowsItsItemsAndTheirStates) {
    auto* popup = frame.findChild<QMenu*>(QStringLiteral("paneMenu"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(texts(popup), (QStringList{"Edit", "-", "Local Copy", "Local Cut", "Local Paste"}));

    emit popup->aboutToShow();
    EXPECT_FALSE(action(IDM_EDIT)->isChecked());
    EXPECT_FALSE(action(IDM_LOCALCOPY)->isEnabled()) << "nothing selected";
    EXPECT_FALSE(action(IDM_LOCALPASTE)->isEnabled()) << "no local text yet";

    // The item states belong to the moment the menu opens, so after each change to the selection
    // or mode the signal is sent again.
    frame.pane().selectAll();
    emit popup->aboutToShow();
    EXPECT_TRUE(action(IDM_LOCALCOPY)->isEnabled());
    // Fills localBuffer with the selected "first", and that is what turns Local Paste on at the
    // next opening.
    action(IDM_LOCALCOPY)->trigger();
    action(IDM_EDIT)->trigger();
    emit popup->aboutToShow();
    EXPECT_TRUE(action(IDM_EDIT)->isChecked());
    EXPECT_TRUE(action(IDM_LOCALCUT)->isEnabled());
    EXPECT_TRUE(action(IDM_LOCALPASTE)->isEnabled());
    EXPECT_FALSE(frame.pane().isReadOnly());
    EXPECT_EQ(state().localBuffer, "first");
}

TEST_F(DesktopTest, TheLocalClipboardKeysNeverReachTheControl) {
    showActive();
    frame.pane().setReadOnly(false);
    frame.pane().setFocus();
    frame.pane().selectAll();
    // Qt's text widgets use these three keys for cut, paste and copy as well. With the pane
    // editable and all of it selected, a cut or paste by Qt's own clipboard would change the text
    // checked at the end.
    QTest::keyClick(&frame.pane(), Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(&frame.pane(), Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(&frame.pane(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(frame.pane().toPlainText(), QStringLiteral("first"));
}

TEST_F(DesktopTest, ThePaneExchangesBytesWithCrLfLineBreaks) {
    qt::QtTextPane& pane = frame.pane();
    const std::string text = "one\r\ntwo\r\n\r\nfour";
    pane.deleteText(0, pane.textLength());
    pane.importText(0, text);
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("one\ntwo\n\nfour"));
    // Lengths and offsets count bytes with each break as CR LF: this text has 16 bytes, while the
    // control shows 13 characters.
    EXPECT_EQ(pane.textLength(), text.size());
    EXPECT_EQ(pane.exportText(0, text.size()), text);

    // Neither \xE9 nor \xFF is valid UTF-8 here, so the control can't hold them as they are; the
    // export still has to return the very bytes.
    const std::string raw = "caf\xE9 \xFF\r\nend";
    pane.deleteText(0, pane.textLength());
    pane.importText(0, raw);
    EXPECT_EQ(pane.exportText(0, pane.textLength()), raw) << "unchanged bytes come back";

    pane.setReadOnly(false);
    pane.selectAll();
    // Everything is selected, so the first key replaces the raw text and only typed characters are
    // left to export.
    QTest::keyClicks(&pane, QStringLiteral("typed"));
    QTest::keyClick(&pane, Qt::Key_Return);
    QTest::keyClicks(&pane, QStringLiteral("more"));
    EXPECT_EQ(pane.exportText(0, pane.textLength()), "typed\r\nmore");

    // Seven bytes are "typed" and its CR LF, 5 + 2, so exactly the first line goes.
    pane.deleteText(0, 7);
    EXPECT_EQ(pane.exportText(0, pane.textLength()), "more");
}

TEST_F(DesktopTest, AVeryLongTextShowsItsBeginningButStaysWhole) {
    qt::QtTextPane& pane = frame.pane();
    std::string text;
    while (text.size() < (3u << 20)) {
        text += "line " + std::to_string(text.size()) + "\r\n";
    }
    pane.deleteText(0, pane.textLength());
    pane.importText(0, text);
    // The text has over 3 MB, the control at most 1,048,576 characters; length and export must
    // still speak of the whole text.
    EXPECT_LE(pane.toPlainText().size(), 1 << 20);
    EXPECT_EQ(pane.exportText(0, pane.textLength()), text);

    pane.deleteText(0, 5);  // a local cut at the start, in read-only mode
    EXPECT_EQ(pane.exportText(0, pane.textLength()), text.substr(5));

    pane.setReadOnly(false);
    EXPECT_EQ(pane.toPlainText().size(),
              static_cast<qsizetype>(text.size() - 5 - std::count(text.begin(), text.end(), '\r')));
    EXPECT_EQ(pane.exportText(0, pane.textLength()), text.substr(5));
}

TEST_F(DesktopTest, AVeryLongLineShowsItsBeginningButStaysWhole) {
    qt::QtTextPane& pane = frame.pane();
    const std::string line(2u << 20, 'x');
    pane.deleteText(0, pane.textLength());
    pane.importText(0, "first\r\n" + line);
    // A single line is held to far less than a text of many lines: here 20,480 characters of a
    // line of 2,097,152.
    EXPECT_LE(pane.toPlainText().size(), 20 << 10);
    EXPECT_TRUE(pane.toPlainText().startsWith(QStringLiteral("first\nxxx")));
    EXPECT_EQ(pane.exportText(0, pane.textLength()), "first\r\n" + line);
}

TEST_F(DesktopTest, ThePaneShowsTheActiveClipAndKeepsItsLook) {
    state().clips[0].text = "abc\r\n";
    state().activeIndex = 0;
    // The clip was changed behind the window's back; the command that selects it makes the pane
    // and the titles take up the new text.
    windows.sendMessage(frame.handle(), MSG_COMMAND, IDM_CLIP1, CMDSRC_ACCELERATOR);
    EXPECT_EQ(frame.pane().toPlainText(), QStringLiteral("abc"));
    // In the titles the CR has become a blank and the LF has stayed, whereas the pane shows no
    // break after "abc".
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Stashpad: (1) abc \n"));
    EXPECT_EQ(frame.windowIconText(), QStringLiteral("Stashpad: (1) abc \n"));

    // This is the form QFont::toString writes. Its second field is the point size, the 13 looked
    // for below.
    frame.pane().setFontName("Monospace,13,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
    frame.pane().setBackColor(static_cast<Color>(0xFF102030));
    // Saves the look to the fake profile. The second window shares the platform and so the
    // profile, and can only have font and colour from there.
    windows.sendMessage(frame.paneHandle(), MSG_SAVE_APPLICATION, 0, 0);
    qt::QtMainWindow other(windows);
    MainWindow otherWindow{other.handle(), platform, &other.pane(), nullptr};
    restorePaneState(otherWindow);
    EXPECT_EQ(other.pane().font().pointSize(), 13);
    EXPECT_EQ(other.pane().backColor(), static_cast<Color>(0xFF102030));
    EXPECT_FALSE(other.pane().isReadOnly() == false) << "read-only at start";
}

// The program's dialog procedures drive real Qt dialogs.
class DialogTest : public DesktopTest {
protected:
    // The base fixture has already run MSG_INIT, so the state comes filled. After the move a test
    // has to use named.state, since state() would look into the window that gave its state away.
    DialogTest() { named.state = std::move(window.state); }

    // Runs `actions` on the dialog once it is up.
    static void whenOpen(std::function<void(QDialog&)> actions) {
        // The timer fires in the dialog's own event loop, so this has to be called before the
        // dialog is opened. The actions are copied, because whenOpen() has returned by then.
        QTimer::singleShot(0, [actions] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog) {
                actions(*dialog);
            }
        });
    }
    static QLineEdit* entry(QDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("entry")); }
    static void press(QDialog& d, const char* name) {
        d.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }

    qt::QtDialogs realDialogs{windows};
    // Differs from the fixture's platform in the dialogs alone.
    Platform withDialogs{windows,     fakes.clipboard, fakes.timers, fakes.sounds,
                         realDialogs, fakes.profile,   fakes.files,  fakes.clock};
    MainWindow named{frame.handle(), withDialogs, &frame.pane(), nullptr};
};

TEST_F(DialogTest, TheNameDialogShowsTheLabelLimitsTheEntryAndNamesTheClip) {
    QString shown;
    int limit = 0;
    QString title;
    whenOpen([&](QDialog& d) {
        shown = entry(d)->text();
        limit = entry(d)->maxLength();
        title = d.windowTitle();
        entry(d)->setText(QStringLiteral("greeting"));
        press(d, "ok");
    });
    // Returns after the dialog has closed, so the locals that the queued actions fill by reference
    // are ready to be checked.
    runNameDialog(named);
    // The clip has no name yet, so the entry starts with its text.
    EXPECT_EQ(shown, QStringLiteral("first"));
    EXPECT_EQ(limit, 49);
    EXPECT_EQ(title, QStringLiteral("Stashpad"));
    EXPECT_EQ(activeClip(*named.state).name, "greeting");
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Stashpad: (1) greeting"));
}

TEST_F(DialogTest, EscapeLeavesTheNameAndDefaultRemovesIt) {
    activeClip(*named.state).name = "notes";
    whenOpen([](QDialog& d) {
        entry(d)->setText(QStringLiteral("typed"));
        // The entry already holds "typed", so this shows that Escape drops an edit, not merely
        // that nothing was entered.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    runNameDialog(named);
    EXPECT_EQ(activeClip(*named.state).name, "notes");

    whenOpen([](QDialog& d) { press(d, "default"); });
    runNameDialog(named);
    // The name is absent afterwards, not an empty string.
    EXPECT_FALSE(activeClip(*named.state).name);
}

TEST_F(DialogTest, TheLocationDialogAsksAboutAMissingDirectory) {
    std::string directory = "/home/user/clips";
    fakes.files.directories.insert("/home/user/clips");
    whenOpen([](QDialog& d) {
        EXPECT_EQ(entry(d)->maxLength(), 259);
        // The slash at the end is dropped: the question and the directory handed back both read
        // /no/such/place.
        entry(d)->setText(QStringLiteral("/no/such/place/"));
        // The question box comes up inside the click; answer it with Yes.
        QTimer::singleShot(0, [] {
            // The box lies over the dialog, so it is now the active modal widget.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) {
                EXPECT_EQ(box->text(),
                          QStringLiteral("/no/such/place is not a valid directory.  Save anyway?"));
                box->button(QMessageBox::Yes)->click();
            }
        });
        // This click doesn't return until the box is answered, so the timer above must be queued
        // first.
        press(d, "ok");
    });
    runLocationDialog(named, directory);
    EXPECT_EQ(directory, "/no/such/place");
}

}  // namespace
}  // namespace stashpad::testing
