// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop layer on Qt's offscreen platform: the menus built from the
// table, their states, the accelerators against the pane, the pane's text
// exchange and the program's dialogs.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "common/ids.h"
#include "dialogs/name_dialog.h"
#include "fakes/harness.h"
#include "offscreen_application.h"
#include "pane/pane_proc.h"
#include "persist/clip_file.h"
#include "persist/location_dialog.h"
#include "persist/settings.h"
#include "qt/pane/clip_viewer.h"
#include "qt/windows/qt_dialogs.h"
#include "qt/windows/qt_main_window.h"

namespace stashpad::testing {
namespace {

using fakes::FakeSounds;

// The real main window and pane on fakes for everything else.
class DesktopTest : public ::testing::Test, private WithApplication {
protected:
    // The body runs after all members are built, so the procedures can capture this and reach
    // window. The directory and its profile entry are set first because MSG_INIT, sent at the end,
    // starts the program on them.
    DesktopTest() {
        fakes.files.directories.insert("/home/user/clips");
        fakes.profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, "/home/user/clips");
        windows.setProc(frame.handle(), [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return mainWindowProc(window, msg, p1, p2).value_or(0);
        });
        // Messages sent to the pane by its handle arrive here, such as MSG_SAVE_APPLICATION in a
        // later test. An empty result becomes 0, since this kind of procedure has to return a
        // number.
        windows.setProc(frame.paneHandle(), [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2).value_or(0);
        });
        // The pane itself gets the optional as it is, so a message that paneProc left alone stays
        // distinct from one it answered with 0.
        frame.pane().setProc([this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2);
        });
        // The fake clipboard notifies through the fake window system: pass its
        // notices on to the real window.
        fakes.windows.procs[frame.handle()] = [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return windows.sendMessage(frame.handle(), msg, p1, p2);
        };
        fakes.clipboard.viewer = NO_WINDOW;
        // The text has to be on the clipboard before MSG_INIT: the start captures it, and later
        // tests count on "first" as the text of the pane and of the active clip.
        fakes.clipboard.text = "first";
        windows.sendMessage(frame.handle(), MSG_INIT, 0, 0);
    }

    // DialogTest moves the state out of window, so its tests must read named.state and not call
    // this.
    MainState& state() { return *window.state; }
    // Menus and actions are found by object names made from their command numbers. The search goes
    // down through all children, so submenus are found as well. An unknown number gives null,
    // which most callers dereference unchecked.
    QMenu* menu(std::uint32_t id) {
        return frame.findChild<QMenu*>(QStringLiteral("menu%1").arg(id));
    }
    QAction* action(std::uint32_t id) {
        return frame.findChild<QAction*>(QStringLiteral("action%1").arg(id));
    }
    // The texts are compared raw, with the "&" of the mnemonic and the tab before the key name.
    QStringList texts(QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions()) {
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        return out;
    }
    // Nothing is popped up: the signal alone makes the menu bring its check marks and disabled
    // items up to date. After changing the state a test has to call this again before it looks at
    // an action.
    void open(std::uint32_t id) { emit menu(id)->aboutToShow(); }
    // Shortcuts act only in the active window.
    void showActive() {
        frame.show();
        frame.activateWindow();
        // A failed assertion returns from this helper alone; the test that called it goes on with
        // the failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    }

    // The order of these members matters. Platform refers to fakes and windows, frame is built on
    // windows, and window takes the handles and the pane of frame. They are destroyed in reverse,
    // so window goes before what it points to.
    fakes::AppHarness fakes;
    qt::QtWindowSystem windows;
    Platform platform{windows,       fakes.clipboard, fakes.timers, fakes.sounds,
                      fakes.dialogs, fakes.profile,   fakes.files,  fakes.clock};
    qt::QtMainWindow frame{windows};
    MainWindow window{frame.handle(), platform, &frame.pane(), nullptr, frame.paneHandle()};
};

TEST_F(DesktopTest, TheActionBarFollowsTheMenuTable) {
    QStringList bar;
    for (QAction* a : frame.menuBar()->actions()) {
        bar << a->text();
    }
    EXPECT_EQ(bar, (QStringList{"&Clipboards", "&Mode", "&Services", "&Options", "&Help"}));
    EXPECT_EQ(texts(menu(IDM_CLIPBOARDS)),
              (QStringList{"Clipboard &1\tCtrl+1", "Clipboard &2\tCtrl+2", "Clipboard &3\tCtrl+3",
                           "Clipboard &4\tCtrl+4", "Clipboard &5\tCtrl+5", "-", "Prev\tCtrl+P",
                           "Next\tCtrl+N", "-", "List...\tCtrl+L", "&History...\tCtrl+H"}));
    EXPECT_EQ(texts(menu(IDM_MODE)), (QStringList{"&Sliding\tCtrl+S", "&Fixed\tCtrl+F",
                                                  "&Append\tCtrl+A", "-", "&Rotate\tCtrl+R"}));
    EXPECT_EQ(texts(menu(IDM_SERVICES)),
              (QStringList{"Set &Name...", "-", "&Create\tCtrl+C", "&Destroy", "&Erase",
                           "&Undo\tCtrl+U", "-", "&Print Clipboard", "Save Clipboards"}));
    // The print and save menus are not on the bar; they are looked up by number like the others,
    // and their items are checked here.
    EXPECT_EQ(texts(menu(IDM_PRINT)), (QStringList{"Now", "-", "LPT1", "LPT2", "LPT3"}));
    EXPECT_EQ(texts(menu(IDM_SAVE)), (QStringList{"Now", "-", "On closing", "Every night",
                                                  "Set location...", "-", "Save as file..."}));
    EXPECT_EQ(texts(menu(IDM_OPTIONS)), (QStringList{"&Settings..."}));
    EXPECT_EQ(texts(menu(IDM_HELP)),
              (QStringList{"&General Help", "&Keys Help", "-", "Program &Information"}));
}

TEST_F(DesktopTest, OpeningAPullDownSetsItsCheckMarksAndDisabledItems) {
    // Indexes count from 0, so activeIndex 2 is the clip of IDM_CLIP3. The clips that resize adds
    // have no text, which the checks on the seventh clip below rely on.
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

    // Index 6 is the seventh clip, which is empty: Erase goes off, while Destroy, off for clip 3,
    // comes on. Undo follows undoText. The menu must be opened again for any of this to show.
    state().activeIndex = 6;
    state().undoText = "kept";
    open(IDM_SERVICES);
    EXPECT_TRUE(action(IDM_DESTROY)->isEnabled());
    EXPECT_TRUE(action(IDM_UNDO)->isEnabled());
    EXPECT_FALSE(action(IDM_ERASE)->isEnabled());
    open(IDM_SAVE);
    EXPECT_FALSE(action(IDM_SAVEASFILE)->isEnabled());
    EXPECT_TRUE(action(IDM_SAVEONCLOSE)->isChecked());
}

TEST_F(DesktopTest, MenuCommandsAreSilentAndAcceleratorsBeep) {
    showActive();
    // Fixed is set through the menu first, so the Ctrl+S below has a mode to change and the note
    // count starts from a command that made no sound.
    action(IDM_FIXED)->trigger();
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Fixed));
    EXPECT_EQ(fakes.sounds.count(FakeSounds::Kind::Note), 0);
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
    for (bool readOnly : {true, false}) {
        frame.pane().setReadOnly(readOnly);
        // The count is taken anew in each pass, because the clip created in the read-only pass is
        // still there in the second.
        const std::uint32_t before = clipCount(state());
        // Ctrl+C and Ctrl+A are also the usual copy and select-all keys of a text control. If the
        // pane took them, no clip would be created and the whole text would end up selected.
        QTest::keyClick(&frame.pane(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipCount(state()), before + 1) << "Ctrl+C is Create";
        QTest::keyClick(&frame.pane(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Append))
            << "Ctrl+A is Append";
        const auto [first, last] = frame.pane().selection();
        EXPECT_EQ(first, last) << "nothing selected";
        // Puts the mode back, so that Append in the second pass is again the work of the key and
        // not left over from the first.
        state().settings.mode = 0;
    }
    // Two passes with one Ctrl+C each make two dialogs. The fake records them and returns, so no
    // modal loop holds up the test.
    EXPECT_EQ(fakes.dialogs.opened.size(), 2u) << "the name dialog opened for each new clip";
}

TEST_F(DesktopTest, ThePanesPopupMenuShowsItsItemsAndTheirStates) {
    auto* popup = frame.findChild<QMenu*>(QStringLiteral("paneMenu"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(texts(popup), (QStringList{"Edit", "-", "Local Copy", "Local Cut", "Local Paste"}));

    // The states are worked out when the menu is about to show, so the signal is sent again after
    // each change below.
    emit popup->aboutToShow();
    EXPECT_FALSE(action(IDM_EDIT)->isChecked());
    EXPECT_FALSE(action(IDM_LOCALCOPY)->isEnabled()) << "nothing selected";
    EXPECT_FALSE(action(IDM_LOCALPASTE)->isEnabled()) << "no local text yet";

    frame.pane().selectAll();
    emit popup->aboutToShow();
    EXPECT_TRUE(action(IDM_LOCALCOPY)->isEnabled());
    // The copy comes before the last opening so that there is a local text for Local Paste to
    // offer; Edit then makes the pane writable.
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
    // The keys go to the inner control, not to the pane around it, because that is the widget that
    // would act on them by itself.
    QWidget* control = frame.pane().control();
    QTest::keyClick(control, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(state().localBuffer, "first") << "Shift+Delete is Local Cut";
    EXPECT_EQ(frame.pane().shownText(), QString());
    QTest::keyClick(control, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(control, Qt::Key_Insert, Qt::ControlModifier);
    // The text is there exactly once: Shift+Insert put back what was cut, and Ctrl+Insert after it
    // left the pane as it was.
    EXPECT_EQ(frame.pane().shownText(), QStringLiteral("first"));
}

TEST_F(DesktopTest, ThePaneExchangesBytesWithCrLfLineBreaks) {
    qt::QtTextPane& pane = frame.pane();
    const std::string text = "one\r\ntwo\r\n\r\nfour";
    // The pane still holds "first" from the fixture. importText inserts at an offset and does not
    // replace, so the old text is deleted first.
    pane.deleteText(0, pane.textLength());
    pane.importText(0, text);
    EXPECT_EQ(pane.shownText(), QStringLiteral("one\ntwo\n\nfour"));
    // Lengths and offsets count the bytes of the exchanged text, with a line break as two. Here
    // that is 3+2+3+2+2+4 = 16, although the control shows 13 characters.
    EXPECT_EQ(pane.textLength(), text.size());
    EXPECT_EQ(pane.exportText(0, text.size()), text);

    // The bytes E9 and FF do not form valid UTF-8 here, so a plain round trip through UTF-8 would
    // lose them. The space and the backslash after them also end the hex escapes, which would
    // otherwise swallow further hex digits.
    const std::string raw = "caf\xE9 \xFF\r\nend";
    pane.deleteText(0, pane.textLength());
    pane.importText(0, raw);
    EXPECT_EQ(pane.exportText(0, pane.textLength()), raw) << "unchanged bytes come back";

    pane.setReadOnly(false);
    // With everything selected, the first typed character replaces the old text.
    pane.selectAll();
    QTest::keyClicks(pane.control(), QStringLiteral("typed"));
    QTest::keyClick(pane.control(), Qt::Key_Return);
    QTest::keyClicks(pane.control(), QStringLiteral("more"));
    EXPECT_EQ(pane.exportText(0, pane.textLength()), "typed\r\nmore");

    // Seven bytes are "typed" and its break, 5+2, so the second line is left whole. An offset that
    // counted the break as one would also take the "m".
    pane.deleteText(0, 7);
    EXPECT_EQ(pane.exportText(0, pane.textLength()), "more");
}

// The read-only pane shows all of a text of megabytes, down to its last line,
// and its far end is one key away.
TEST_F(DesktopTest, AVeryLongTextShowsWholeDownToItsLastLine) {
    qt::QtTextPane& pane = frame.pane();
    std::string text;
    std::size_t lines = 0;
    // 3u << 20 is 3,145,728 bytes. Each numbered line ends in a break and the closing "the end"
    // has none, so there are lines + 1 lines and the last has the index lines.
    while (text.size() < (3u << 20)) {
        text += "line " + std::to_string(++lines) + "\r\n";
    }
    text += "the end";
    pane.deleteText(0, pane.textLength());
    pane.importText(0, text);
    EXPECT_EQ(pane.viewer().lineCount(), lines + 1);
    EXPECT_EQ(pane.viewer().shownLine(lines), QStringLiteral("the end"));
    EXPECT_EQ(pane.exportText(0, pane.textLength()), text);

    // Ctrl+End goes to the end of the text, and Shift+Home selects back to the start of that line:
    // the 7 bytes of "the end", from size - 7 to size.
    QTest::keyClick(pane.control(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(pane.control(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(pane.selection(), std::make_pair(text.size() - 7, text.size()));
    const std::size_t first = pane.viewer().firstVisibleLine();
    // Together the two checks put the index of the last line in the visible range, from first up
    // to but not including first + visibleLineCount().
    EXPECT_LE(first, lines);
    EXPECT_GT(first + pane.viewer().visibleLineCount(), lines) << "the last line is in sight";

    pane.deleteText(0, 5);  // a local cut at the start, in read-only mode
    // The five bytes cut are "line " of the first line, so the text now starts with "1" and its
    // break.
    EXPECT_EQ(pane.exportText(0, pane.textLength()), text.substr(5));
}

TEST_F(DesktopTest, AVeryLongLineShowsWhole) {
    qt::QtTextPane& pane = frame.pane();
    // 2u << 20 is 2,097,152, so with "end" the line has 2,097,155 characters. The distinct ending
    // shows whether the far end is really reached.
    const std::string line = std::string(2u << 20, 'x') + "end";
    pane.deleteText(0, pane.textLength());
    pane.importText(0, "first\r\n" + line);
    EXPECT_EQ(pane.viewer().shownLine(1).size(), static_cast<qsizetype>(line.size()));
    QTest::keyClick(pane.control(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(pane.control(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(pane.control(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(pane.control(), Qt::Key_Left, Qt::ShiftModifier);
    // The selection was made backwards from the end, yet its offsets come in ascending order,
    // which to - from needs.
    const auto [from, to] = pane.selection();
    EXPECT_EQ(pane.exportText(from, to - from), "end");
    EXPECT_GT(pane.viewer().horizontalScrollBar()->value(), 0) << "scrolled to the far end";
    EXPECT_EQ(pane.exportText(0, pane.textLength()), "first\r\n" + line);
}

TEST_F(DesktopTest, ThePaneShowsTheActiveClipAndKeepsItsLook) {
    // The text is written straight into the state, which the pane does not notice. The command
    // below, though it picks the clip already active, brings the pane and the title up to date.
    state().clips[0].text = "abc\r\n";
    state().activeIndex = 0;
    windows.sendMessage(frame.handle(), MSG_COMMAND, IDM_CLIP1, CMDSRC_ACCELERATOR);
    EXPECT_EQ(frame.pane().shownText(), QStringLiteral("abc"));
    // The pane shows no trace of the closing break, while the title keeps it, with a space in
    // place of the carriage return.
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Stashpad: (1) abc \n"));
    EXPECT_EQ(frame.windowIconText(), QStringLiteral("Stashpad: (1) abc \n"));

    frame.pane().setFontName("Monospace,13,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
    frame.pane().setBackColor(static_cast<Color>(0xFF102030));
    // The look is saved to the fake profile through the pane's procedure. The second window shares
    // that platform, so restorePaneState finds the values there; it never gets MSG_INIT, and what
    // it shows comes from the restore alone.
    windows.sendMessage(frame.paneHandle(), MSG_SAVE_APPLICATION, 0, 0);
    qt::QtMainWindow other(windows);
    MainWindow otherWindow{other.handle(), platform, &other.pane(), nullptr};
    restorePaneState(otherWindow);
    EXPECT_EQ(other.pane().font().pointSize(), 13);
    EXPECT_EQ(other.pane().backColor(), static_cast<Color>(0xFF102030));
    EXPECT_FALSE(other.pane().isReadOnly() == false) << "read-only at start";
}

// The window gets the program's own icon as the file holds it, at whatever
// size it is asked for, and the dialogs it owns show it too.
TEST_F(DesktopTest, TheWindowShowsTheProgramsIcon) {
    // A theme icon named "stashpad" would be used in place of the built-in file, and the
    // comparisons below would be against the wrong picture.
    if (QIcon::hasThemeIcon(QStringLiteral("stashpad"))) {
        GTEST_SKIP() << "an installed icon theme provides the icon";
    }
    // QImage treats pictures of different formats as unequal even when they look alike, so the
    // file is brought to the format that the pixmaps give back.
    const QImage file = QImage(QStringLiteral(":/stashpad/icon.png"))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(file.isNull());
    const QIcon icon = frame.windowIcon();
    // The icon holds one picture, the file's own size. Other sizes are scaled from it on request,
    // and the loop compares them with the same smooth scaling.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{file.size()});
    EXPECT_EQ(icon.pixmap(file.size()).toImage(), file);
    for (const int size : {16, 32, 48, 64}) {
        const QImage scaled = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(scaled.size(), QSize(size, size));
        EXPECT_EQ(scaled, file.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // This dialog sets no icon of its own; Qt gives it that of its parent's window.
    QDialog owned(&frame);
    EXPECT_EQ(owned.windowIcon().pixmap(file.size()).toImage(), file);
}

// A scroll bar of this many rows or more has fills that Qt's painter would
// share out among threads.
constexpr int LONG_SCROLL_BAR = 400;

// Without a style the bar keeps the application's, which gives the picture to compare with. The
// bar is never shown: grab() renders it directly, at a length where threads would come into play.
QImage paintedScrollBar(Qt::Orientation orientation, int value, bool enabled, QStyle* style) {
    QScrollBar bar(orientation);
    if (style) {
        bar.setStyle(style);
    }
    bar.setRange(0, 1000);
    bar.setPageStep(100);
    bar.setValue(value);
    bar.setEnabled(enabled);
    bar.resize(orientation == Qt::Vertical ? QSize(16, LONG_SCROLL_BAR)
                                           : QSize(LONG_SCROLL_BAR, 16));
    return bar.grab().toImage();
}

// Linux lists one directory per thread of the process here. Where there is no such directory the
// list is empty and the count is 0.
int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// Pixels of two pictures of one size that differ, and by how much at most
// in any colour channel.
struct PictureDifference {
    int pixels = 0;
    int most = 0;
};

// Both pictures must have the same size, because the loops run over the first and read the second
// at the same places. For colours (10, 20, 30) and (10, 44, 30) the pixel counts once and most
// becomes 24. A difference in alpha alone counts as a pixel but leaves most unchanged.
PictureDifference differenceOf(const QImage& a, const QImage& b) {
    PictureDifference out;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (p != q) {
                ++out.pixels;
                out.most =
                    std::max({out.most, std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            }
        }
    }
    return out;
}

// The pane's scroll bars against the application's own, in several states:
// a vertical one is the same to the pixel; on a horizontal one at most the
// odd corner where two faint outlines meet is a shade apart.
TEST(AlwaysShownScrollBarsTest, LookAsTheApplicationsScrollBarsDo) {
    offscreenApplication();
    QObject owner;
    QStyle* style = qt::newAlwaysShownScrollBarStyle(&owner);
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        for (const int value : {0, 450, 900}) {
            for (const bool enabled : {true, false}) {
                const QImage ours = paintedScrollBar(orientation, value, enabled, style);
                const QImage theirs = paintedScrollBar(orientation, value, enabled, nullptr);
                // Has to stop the test on a mismatch, since differenceOf would read outside the
                // smaller picture.
                ASSERT_EQ(ours.size(), theirs.size());
                const PictureDifference difference = differenceOf(ours, theirs);
                const bool vertical = orientation == Qt::Vertical;
                EXPECT_LE(difference.pixels, vertical ? 0 : 6)
                    << (vertical ? "vertical" : "horizontal") << ", value " << value
                    << (enabled ? "" : ", disabled");
                EXPECT_LE(difference.most, vertical ? 0 : 24);
            }
        }
    }
}

TEST(AlwaysShownScrollBarsTest, StartNoThreadsWhenPainted) {
    offscreenApplication();
    QObject owner;
    QStyle* style = qt::newAlwaysShownScrollBarStyle(&owner);
    // The pane's style is painted before the plain bar. Threads that the plain bar starts could
    // live on in Qt's pool, and a count taken after them would no longer show what the pane's
    // style does.
    const int before = threadCount();
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        paintedScrollBar(orientation, 450, true, style);
    }
    EXPECT_EQ(threadCount(), before);

    // The counter-check: if even the plain bar starts no threads on this machine, the equal counts
    // above prove nothing, and the test is reported as skipped.
    paintedScrollBar(Qt::Vertical, 450, true, nullptr);
    if (threadCount() == before) {
        GTEST_SKIP() << "here the painter started no threads for a plain scroll bar either";
    }
}

// The program's dialog procedures drive real Qt dialogs.
class DialogTest : public DesktopTest {
protected:
    // The base class has already started the program on the fake dialogs. Its state now moves to
    // named, which has the real ones; window is left without it and must not be used for commands
    // any more.
    DialogTest() { named.state = std::move(window.state); }

    void TearDown() override {
        // whenOpen adds one and its timer takes one away when it is done. A count left over means
        // that no event loop ran long enough to finish the wait, for instance because the code
        // opened no dialog at all.
        EXPECT_EQ(awaited_, 0) << "a dialog the test waited for never came up";
    }

    // Runs `actions` on the first modal T to come up. When none comes up
    // within `patienceMs`, or the actions leave it open, the test fails and
    // the modal widget is closed, so exec() returns instead of waiting for
    // the test's time-out.
    template <typename T = QDialog>
    void whenOpen(std::type_identity_t<std::function<void(T&)>> actions, int patienceMs = 5000) {
        // Call this before the code that opens the dialog: exec() blocks, and the timer fires
        // inside its event loop. T is not deduced from the argument, so a plain lambda can be
        // passed and T stays QDialog unless it is named.
        ++awaited_;
        auto* poll = new QTimer(&drivers_);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(poll, &QTimer::timeout, poll, [=, this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The QPointer becomes null if the steps destroy the dialog, which makes the check
            // after them valid. A modal widget of another type gives null here and is waited out
            // like none at all.
            QPointer<T> dialog = qobject_cast<T*>(modal);
            if (!dialog && clock.elapsed() < patienceMs) {
                return;
            }
            // Must come before the steps, which may open a second dialog with an event loop of its
            // own. A timer still running would fire there and carry out the same steps again.
            poll->stop();
            // The timer is in the middle of emitting its signal, so it is deleted later and not on
            // the spot.
            poll->deleteLater();
            --awaited_;
            const char* kind = T::staticMetaObject.className();
            if (!dialog) {
                ADD_FAILURE() << "no " << kind << " came up within " << patienceMs << " ms"
                              << (modal ? std::string("; closed the ") +
                                              modal->metaObject()->className() + " up instead"
                                        : std::string());
                closeModal(modal);
                return;
            }
            actions(*dialog);
            if (dialog && dialog->isVisible()) {
                ADD_FAILURE() << "the " << kind << " stayed open after the test's steps";
                closeModal(dialog);
            }
        });
        poll->start(10);
    }
    // Rejecting makes a dialog's exec() return. Other widgets are just closed, and null, when
    // nothing was up, is ignored.
    static void closeModal(QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else if (modal) {
            modal->close();
        }
    }
    static QLineEdit* entry(QDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("entry")); }
    static void press(QDialog& d, const char* name) {
        auto* button = d.findChild<QPushButton*>(QString::fromLatin1(name));
        // A missing button ends this helper alone; the dialog then stays open, and whenOpen
        // reports and closes it.
        ASSERT_NE(button, nullptr) << "no button " << name;
        button->click();
    }

    qt::QtDialogs realDialogs{windows};
    // Differs from the fixture's platform in the dialogs alone. Files, profile and clipboard are
    // the same fakes, so what a test sets up in them holds here too.
    Platform withDialogs{windows,     fakes.clipboard, fakes.timers, fakes.sounds,
                         realDialogs, fakes.profile,   fakes.files,  fakes.clock};
    // Works on the same frame and pane as window, so a new name shows in the frame's title.
    MainWindow named{frame.handle(), withDialogs, &frame.pane(), nullptr};

private:
    QObject drivers_;  // the timers of whenOpen, stopped with the test
    int awaited_ = 0;
};

// A dialog other than the one awaited would leave exec() waiting for ever:
// the driver closes it and fails the test instead.
TEST_F(DialogTest, AModalDialogThatIsNotTheOneAwaitedIsClosedAndFailsTheTest) {
    ::testing::TestPartResultArray failures;
    QElapsedTimer clock;
    clock.start();
    {
        // Catches failures up to the end of this block, those of the two expectations in it
        // included. The check for exactly one failure below therefore also proves that both of
        // them held.
        const ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        bool ran = false;
        whenOpen<QMessageBox>([&](QMessageBox&) { ran = true; }, 200);
        QDialog other;
        EXPECT_EQ(other.exec(), QDialog::Rejected);
        EXPECT_FALSE(ran);
    }
    // Well under the default patience of 5000 ms, so the 200 ms given above must have been in
    // force.
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("no QMessageBox came up within 200 ms; closed the QDialog"),
              std::string::npos)
        << message;
}

TEST_F(DialogTest, TheNameDialogShowsTheLabelLimitsTheEntryAndNamesTheClip) {
    QString shown;
    int limit = 0;
    QString title;
    // The values are copied out and checked after runNameDialog returns, when the dialog itself
    // may be gone.
    whenOpen([&](QDialog& d) {
        shown = entry(d)->text();
        limit = entry(d)->maxLength();
        title = d.windowTitle();
        entry(d)->setText(QStringLiteral("greeting"));
        press(d, "ok");
    });
    runNameDialog(named);
    // The clip has no name yet, so the entry offers the label taken from its text.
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
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    runNameDialog(named);
    // Still having a name here also matters for the second half, which would otherwise have
    // nothing to remove.
    EXPECT_EQ(activeClip(*named.state).name, "notes");

    whenOpen([](QDialog& d) { press(d, "default"); });
    runNameDialog(named);
    EXPECT_FALSE(activeClip(*named.state).name);
}

TEST_F(DialogTest, TheLocationDialogAsksAboutAMissingDirectory) {
    std::string directory = "/home/user/clips";
    fakes.files.directories.insert("/home/user/clips");
    whenOpen([this](QDialog& d) {
        EXPECT_EQ(entry(d)->maxLength(), 259);
        entry(d)->setText(QStringLiteral("/no/such/place/"));
        // The question box comes up inside the click; answer it with Yes.
        whenOpen<QMessageBox>([](QMessageBox& box) {
            EXPECT_EQ(box.text(),
                      QStringLiteral("/no/such/place is not a valid directory.  Save anyway?"));
            // If the button were missing, this would leave the steps with the box still open;
            // whenOpen would then close it, and the outer click could return.
            ASSERT_NE(box.button(QMessageBox::Yes), nullptr);
            box.button(QMessageBox::Yes)->click();
        });
        press(d, "ok");
    });
    runLocationDialog(named, directory);
    // The directory is passed by reference and changed once the answer is Yes. The slash typed at
    // the end is gone, both here and in the question.
    EXPECT_EQ(directory, "/no/such/place");
}

}  // namespace
}  // namespace stashpad::testing
