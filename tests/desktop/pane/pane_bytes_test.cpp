// SPDX-License-Identifier: GPL-3.0-or-later
// The real pane on Qt's offscreen platform: every byte of a clip comes back
// from edit mode and from the local clipboard as it was, the read-only view
// shows texts of any size whole, and the keyboard opens the popup menu.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "offscreen_application.h"
#include "pane/pane.h"
#include "pane/pane_proc.h"
#include "pane/pane_text_map.h"
#include "persist/clip_file.h"
#include "persist/settings.h"
#include "qt/windows/qt_main_window.h"

namespace stashpad::testing {
namespace {

// Compares texts of megabytes; a difference is told by where it begins.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    const auto differ =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(differ.first - actual.begin());
    const std::size_t from = at < 16 ? 0 : at - 16;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": " << ::testing::PrintToString(actual.substr(from, 40)) << " against "
           << ::testing::PrintToString(expected.substr(from, 40));
}

// The real main window and pane; the rest of the desktop is fakes.
class PaneDesktopTest : public ::testing::Test, private WithApplication {
protected:
    PaneDesktopTest() {
        fakes.files.directories.insert("/home/user/clips");
        fakes.profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, "/home/user/clips");
        windows.setProc(frame.handle(), [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return mainWindowProc(window, msg, p1, p2).value_or(0);
        });
        windows.setProc(frame.paneHandle(), [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2).value_or(0);
        });
        frame.pane().setProc([this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2);
        });
        fakes.windows.procs[frame.handle()] = [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return windows.sendMessage(frame.handle(), msg, p1, p2);
        };
        fakes.clipboard.viewer = NO_WINDOW;
        fakes.clipboard.text = "first";
        windows.sendMessage(frame.handle(), MSG_INIT, 0, 0);
        frame.resize(500, 300);
        frame.show();
        frame.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
        pane().setFocus();
    }

    qt::QtTextPane& pane() { return frame.pane(); }
    MainState& state() { return *window.state; }
    // The active clip shown, as a switch shows it.
    void show(const std::string& text) {
        state().clips[0].text = text;
        state().activeIndex = 0;
        showActiveClip(window);
    }
    void enterEditMode() {
        runPaneCommand(window, IDM_EDIT);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !pane().isLoading(); }, 60000));
        ASSERT_FALSE(pane().isReadOnly());
    }
    void leaveEditMode() { runPaneCommand(window, IDM_EDIT); }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(pane().control(), key, mods);
        }
    }
    QMenu* popup() { return frame.findChild<QMenu*>(QStringLiteral("paneMenu")); }

    fakes::AppHarness fakes;
    qt::QtWindowSystem windows;
    Platform platform{windows,       fakes.clipboard, fakes.timers, fakes.sounds,
                      fakes.dialogs, fakes.profile,   fakes.files,  fakes.clock};
    qt::QtMainWindow frame{windows};
    MainWindow window{frame.handle(), platform, &frame.pane(), nullptr, frame.paneHandle()};
};

// Texts with a byte that a text control holds differently from the clip,
// each with "XYZ" right after it.
struct OddText {
    const char* name;
    std::string bytes;
};

std::string binaryBlob() {
    std::string blob;
    unsigned value = 777;
    for (int i = 0; i < 200; ++i) {
        value = value * 1103515245u + 12345u;
        blob += static_cast<char>(1 + (value >> 16) % 255);  // no NUL
    }
    return blob.substr(0, 100) + "XYZ" + blob.substr(100);
}

const std::vector<OddText>& oddTexts() {
    static const std::vector<OddText> texts{
        {"invalid_utf8",
         "caf\xE9 na\xEFve \xFF\xFEXYZ end\x01"
         "ctl"},
        {"no_break_space", "one\xC2\xA0XYZ two"},
        {"lone_cr", "one\rXYZ two"},
        {"lone_lf", "one\nXYZ two"},
        {"line_separator", "one\xE2\x80\xA8XYZ two"},
        {"tabs", "one\t\tXYZ\ttwo"},
        {"binary", binaryBlob()},
    };
    return texts;
}

// How many characters (or breaks, or invalid bytes) come before `byte`.
int charactersBefore(const std::string& bytes, std::size_t byte) {
    int count = 0;
    for (std::size_t at = 0; at < byte; at = readGroup(bytes, at).end) {
        ++count;
    }
    return count;
}

struct EditCase {
    std::size_t text;
    const char* where;
};

class PaneEditBytesTest : public PaneDesktopTest, public ::testing::WithParamInterface<EditCase> {
protected:
    const std::string& original() const { return oddTexts()[GetParam().text].bytes; }
};

TEST_P(PaneEditBytesTest, TypingInEditModeKeepsEveryOtherByte) {
    const std::string& text = original();
    show(text);
    enterEditMode();
    const std::string where = GetParam().where;
    std::size_t byte = 0;
    if (where == "start") {
        key(Qt::Key_Home, Qt::ControlModifier);
    } else if (where == "end") {
        key(Qt::Key_End, Qt::ControlModifier);
        byte = text.size();
    } else {
        // In the middle: right after "XYZ", after the odd byte.
        byte = text.find("XYZ") + 3;
        key(Qt::Key_Home, Qt::ControlModifier);
        key(Qt::Key_Right, Qt::NoModifier, charactersBefore(text, byte));
    }
    QTest::keyClicks(pane().control(), QStringLiteral(" X"));
    leaveEditMode();
    std::string expected = text;
    expected.insert(byte, " X");
    EXPECT_EQ(*state().clips[0].text, expected);
    EXPECT_EQ(fakes.clipboard.writes.back(), expected) << "published as edited";
    EXPECT_EQ(pane().exportText(0, pane().textLength()), expected) << "the view shows the edit";
}

std::vector<EditCase> editCases() {
    std::vector<EditCase> cases;
    for (std::size_t text = 0; text < oddTexts().size(); ++text) {
        for (const char* where : {"start", "middle", "end"}) {
            cases.push_back({text, where});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OddTexts, PaneEditBytesTest, ::testing::ValuesIn(editCases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             return std::string(oddTexts()[info.param.text].name) + "_" +
                                    info.param.where;
                         });

class PaneSelectBytesTest : public PaneDesktopTest,
                            public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PaneSelectBytesTest, LocalCopyTakesTheSelectedBytesInBothModes) {
    const std::string& text = oddTexts()[GetParam()].bytes;
    show(text);
    const std::size_t xyz = text.find("XYZ");
    // Read-only: the keyboard selects "XYZ", and the first three characters.
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_Right, Qt::NoModifier, charactersBefore(text, xyz));
    key(Qt::Key_Right, Qt::ShiftModifier, 3);
    key(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(state().localBuffer, "XYZ");
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_Right, Qt::ShiftModifier, 3);
    key(Qt::Key_Insert, Qt::ControlModifier);
    const std::size_t three = readGroup(text, readGroup(text, readGroup(text, 0).end).end).end;
    EXPECT_EQ(state().localBuffer, text.substr(0, three));

    // Edit mode: the control's own search selects "XYZ".
    enterEditMode();
    QTextCursor found = pane().editor().document()->find(QStringLiteral("XYZ"));
    ASSERT_FALSE(found.isNull());
    pane().editor().setTextCursor(found);
    key(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(state().localBuffer, "XYZ");
    EXPECT_EQ(pane().selection(), std::make_pair(xyz, xyz + 3));

    // A local cut and paste there move bytes, and the rest stays.
    key(Qt::Key_Delete, Qt::ShiftModifier);
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Insert, Qt::ShiftModifier);
    leaveEditMode();
    EXPECT_EQ(*state().clips[0].text, text.substr(0, xyz) + text.substr(xyz + 3) + "XYZ");
}

INSTANTIATE_TEST_SUITE_P(OddTexts, PaneSelectBytesTest,
                         ::testing::Range<std::size_t>(0, oddTexts().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(oddTexts()[info.param].name);
                         });

TEST_F(PaneDesktopTest, ALocalPasteOfInvalidBytesInEditModeKeepsThem) {
    show("abc");
    state().localBuffer = "\xFF\r\xFE";
    enterEditMode();
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClicks(pane().control(), QStringLiteral("!"));
    leaveEditMode();
    EXPECT_EQ(*state().clips[0].text, "abc\xFF\r\xFE!");
}

// The view reads the clip's own buffer, the final line break left unshown,
// and keeps none of its own.
TEST_F(PaneDesktopTest, TheViewShowsTheClipsOwnBytes) {
    for (const std::string text : {"one\r\ntwo\r\n", "one\r\ntwo", "one\r\n\r\n"}) {
        show(text);
        const std::string shown = text.ends_with("\r\n") ? text.substr(0, text.size() - 2) : text;
        EXPECT_EQ(pane().viewer().buffer(), state().clips[0].text.buffer()) << text;
        EXPECT_EQ(pane().viewer().text().data(), state().clips[0].text->data()) << text;
        EXPECT_EQ(pane().exportText(0, pane().textLength()), shown);
        EXPECT_EQ(pane().shownText(),
                  QString::fromUtf8(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    // The edit control starts from the shown bytes only.
    show("abc\r\n");
    enterEditMode();
    EXPECT_EQ(pane().editor().toPlainText(), QStringLiteral("abc"));
    EXPECT_EQ(pane().exportText(0, pane().textLength()), "abc");
}

// After edit mode, and after a local change in read-only mode, the clip and
// the view hold one buffer between them.
TEST_F(PaneDesktopTest, ACommittedTextIsOneBufferThatTheClipAndTheViewShare) {
    show("abc\r\ndef\r\n");
    enterEditMode();
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(pane().control(), QStringLiteral("!"));
    leaveEditMode();
    EXPECT_EQ(state().clips[0].text, "abc\r\ndef!");
    EXPECT_EQ(pane().viewer().buffer(), state().clips[0].text.buffer());

    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_Right, Qt::ShiftModifier, 3);
    key(Qt::Key_Delete, Qt::ShiftModifier);  // a local cut, read-only
    commitPaneEdits(window, true);
    EXPECT_EQ(state().clips[0].text, "\r\ndef!");
    EXPECT_EQ(pane().viewer().buffer(), state().clips[0].text.buffer());
    EXPECT_EQ(fakes.clipboard.writes.back(), "\r\ndef!");
}

// A clip shown while the pane is in edit mode replaces the edits there.
TEST_F(PaneDesktopTest, AClipShownInEditModeReplacesTheEditedText) {
    show("first");
    enterEditMode();
    QTest::keyClicks(pane().control(), QStringLiteral("typed "));
    show("second\r\n");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !pane().isLoading(); }, 60000));
    EXPECT_FALSE(pane().isReadOnly());
    EXPECT_EQ(pane().editor().toPlainText(), QStringLiteral("second"));
    leaveEditMode();
    EXPECT_EQ(state().clips[0].text, "second");
}

TEST_F(PaneDesktopTest, LeavingEditModeUntouchedPublishesTheSameBytes) {
    const std::string text =
        "caf\xE9 na\xEFve \xFF\xFE end\x01"
        "ctl\r\nnext\rline\xC2\xA0x";
    show(text);
    enterEditMode();
    leaveEditMode();
    EXPECT_EQ(*state().clips[0].text, text);
    EXPECT_EQ(fakes.clipboard.writes.back(), text);
}

// A text of megabytes enters the edit control in steps: the control takes no
// typing until all is in, and the pane's text is the clip's all the while.
TEST_F(PaneDesktopTest, ALargeTextEntersEditModeInStepsAndLosesNothing) {
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) {
        text += "line " + std::to_string(i) + (i % 1000 == 0 ? " \xFF\r\n" : "\r\n");
    }
    text += "\rthe end";
    show(text);
    runPaneCommand(window, IDM_EDIT);
    ASSERT_TRUE(pane().isLoading()) << "not all at once";
    EXPECT_TRUE(pane().editor().isReadOnly());
    EXPECT_EQ(pane().editor().viewport()->cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(sameBytes(pane().exportText(0, pane().textLength()), text));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !pane().isLoading(); }, 60000));
    EXPECT_FALSE(pane().editor().isReadOnly());
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(pane().control(), QStringLiteral("!"));
    leaveEditMode();
    EXPECT_TRUE(sameBytes(*state().clips[0].text, text + "!"));
}

TEST_F(PaneDesktopTest, LeavingEditModeWhileTheTextLoadsKeepsTheText) {
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) {
        text += "row " + std::to_string(i) + "\r\n";
    }
    text += "the end";
    show(text);
    runPaneCommand(window, IDM_EDIT);
    ASSERT_TRUE(pane().isLoading());
    leaveEditMode();
    EXPECT_TRUE(pane().isReadOnly());
    EXPECT_FALSE(pane().isLoading());
    EXPECT_TRUE(sameBytes(*state().clips[0].text, text));
    EXPECT_EQ(pane().viewer().lineCount(),
              static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
}

TEST_F(PaneDesktopTest, TheViewDrawsTheLastLineOfAHugeText) {
    std::string text;
    for (int i = 1; i <= 200000; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    show(text);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(pane().viewer().lineCount(), 200000u) << "the final line break is not shown";
    EXPECT_EQ(pane().viewer().shownLine(199999), QStringLiteral("line 200000"));
    key(Qt::Key_Home, Qt::ShiftModifier);
    key(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(state().localBuffer, "line 200000");

    // The cursor's line is drawn: dark pixels where the text stands.
    const QImage image = pane().viewer().viewport()->grab().toImage();
    const QRect line = pane().viewer().cursorRect();
    int ink = 0;
    for (int y = std::max(0, line.top()); y <= std::min(image.height() - 1, line.bottom()); ++y) {
        for (int x = 0; x < image.width() / 2; ++x) {
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
}

// Shift+F10 and the Menu key open the popup menu at the text cursor, at once,
// in either mode.
TEST_F(PaneDesktopTest, TheKeyboardOpensThePopupMenuAtTheTextCursor) {
    show("one\r\ntwo\r\nthree");
    for (bool editMode : {false, true}) {
        if (editMode) {
            enterEditMode();
        }
        key(Qt::Key_End, Qt::ControlModifier);
        const QPoint cursor =
            editMode
                ? pane().editor().viewport()->mapToGlobal(pane().editor().cursorRect().bottomLeft())
                : pane().viewer().viewport()->mapToGlobal(
                      pane().viewer().cursorRect().bottomLeft());
        key(Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(popup()->isVisible()) << "edit mode " << editMode;
        EXPECT_LE((popup()->pos() - cursor).manhattanLength(), 4) << "edit mode " << editMode;
        popup()->close();

        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
        QApplication::sendEvent(pane().control(), &menuKey);
        ASSERT_TRUE(popup()->isVisible()) << "edit mode " << editMode;
        popup()->close();
    }
    EXPECT_FALSE(state().popupPending);
}

// The background tells the modes apart: read-only, the window's colour of the
// desktop or the colour stored for the pane; white in edit mode; and the
// colour stored on closing is the read-only one, in edit mode too.
class PaneColourTest : public PaneDesktopTest,
                       public ::testing::WithParamInterface<std::optional<QRgb>> {
protected:
    // The colour a control draws where it shows no text, as #AARRGGBB.
    static std::string drawnBackground(QWidget* view) {
        const QImage image = view->grab().toImage();
        return hex(image.pixelColor(image.width() - 2, image.height() - 2));
    }
    static std::string hex(const QColor& color) {
        return color.name(QColor::HexArgb).toStdString();
    }
};

TEST_P(PaneColourTest, ReadOnlyHasItsColourAndEditModeIsWhite) {
    const QColor desktop = QApplication::palette().color(QPalette::Active, QPalette::Window);
    ASSERT_NE(desktop, QColor(Qt::white)) << "the palette must tell the modes apart";
    QColor readOnly = desktop;
    if (const std::optional<QRgb> stored = GetParam()) {
        fakes.profile.writeData(USER_PROFILE, APP_NAME, KEY_COLOR,
                                std::to_string(static_cast<Color>(*stored)) + '\0');
        restorePaneState(window);
        readOnly = QColor::fromRgba(*stored);
    }
    show("one\r\ntwo");
    QWidget* viewer = pane().viewer().viewport();
    QWidget* editor = pane().editor().viewport();
    EXPECT_EQ(drawnBackground(viewer), hex(readOnly));
    const auto ink = [](QWidget* view) { return view->palette().color(QPalette::Text); };
    EXPECT_GE(qt::contrastRatio(ink(viewer), readOnly), qt::MIN_INK_CONTRAST);
    enterEditMode();
    EXPECT_EQ(drawnBackground(editor), "#ffffffff");
    EXPECT_GE(qt::contrastRatio(ink(editor), Qt::white), qt::MIN_INK_CONTRAST);
    EXPECT_EQ(state().savedBackColor, static_cast<Color>(readOnly.rgba()));

    windows.sendMessage(frame.paneHandle(), MSG_SAVE_APPLICATION, 0, 0);
    const auto* saved = fakes.profile.user(KEY_COLOR);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->bytes, std::to_string(static_cast<Color>(readOnly.rgba())) + '\0');

    leaveEditMode();
    EXPECT_EQ(drawnBackground(viewer), hex(readOnly));
    EXPECT_TRUE(pane().isReadOnly());
}

// The text keeps the desktop's colour where it reads, and turns black or
// white where it would not: a dark theme's light text on edit mode's white.
TEST(PaneInkTest, TheTextReadsOnEveryBackground) {
    struct Case {
        QRgb background;
        QRgb preferred;
        QRgb expected;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u},  // black on white stays
        {0xFFFFFFFFu, 0xFFEFF0F1u, 0xFF000000u},  // a dark theme's text on white
        {0xFF102030u, 0xFF000000u, 0xFFFFFFFFu},  // black on a dark colour
        {0xFF102030u, 0xFFEFF0F1u, 0xFFEFF0F1u},  // light on dark stays
        {0xFF808080u, 0xFF777777u, 0xFF000000u},  // grey on grey: black reads best
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qt::readableInk(QColor::fromRgba(c.background), QColor::fromRgba(c.preferred)),
                  QColor::fromRgba(c.expected))
            << std::hex << c.background << " " << c.preferred;
    }
    EXPECT_NEAR(qt::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(StoredColours, PaneColourTest,
                         ::testing::Values(std::nullopt, std::optional<QRgb>(0xFF102030u)));

}  // namespace
}  // namespace stashpad::testing
