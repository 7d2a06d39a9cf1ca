// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop-wide shortcuts' keys, their profile group [Shortcuts] and the
// settings dialog, on Qt's offscreen platform.

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "fakes/fake_program.h"
#include "fakes/fakes.h"
#include "offscreen_application.h"
#include "persist/options_table.h"
#include "qt/shortcuts/qt_global_shortcuts.h"
#include "qt/shortcuts/shortcut_keys.h"
#include "qt/windows/qt_settings_dialog.h"

namespace stashpad::testing {
namespace {

// Follows a shortcut from its text to an X11 key and a portal trigger, into the profile and
// through the settings dialog. The parameterised tests feed text to shortcutKeyOf and compare each
// part of the answer. The profile tests read and write a fake store, and the dialog tests build on
// the same fixture: run() opens the modal dialog, plays a test's steps inside its event loop and
// returns whether it was accepted. What OK or Cancel did is then read from the store.
constexpr std::uint16_t SHIFT = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t CONTROL = XCB_MOD_MASK_CONTROL;
// X11 has no modifier named Alt or Super: these tests take Mod1 for Alt and Mod4 for Super.
constexpr std::uint16_t ALT = XCB_MOD_MASK_1;
constexpr std::uint16_t META = XCB_MOD_MASK_4;

// One text with the X11 and the portal form of its key. A keysym of 0 means the key must come back
// as not known, and the other two fields are then not compared. An empty trigger beside a keysym
// marks a key that X11 can grab but that gets no name for the portal.
struct KeyCase {
    const char* text;
    xcb_keysym_t keysym;  // 0: no key the grabs can use
    std::uint16_t modifiers;
    const char* trigger;  // the portal's
};

class ShortcutKeyTest : public ::testing::TestWithParam<KeyCase>, private WithApplication {};

TEST_P(ShortcutKeyTest, TheSequenceBecomesAKeysymAndModifiers) {
    const KeyCase& c = GetParam();
    const qt::ShortcutKey key = qt::shortcutKeyOf(QString::fromUtf8(c.text));
    // Text that names no usable key is unknown, not off: off is kept for an empty sequence.
    EXPECT_FALSE(key.off);
    EXPECT_EQ(key.known, c.keysym != 0);
    if (c.keysym != 0) {
        // Printed in hexadecimal on failure, as the table writes most keysyms.
        EXPECT_EQ(key.chord.keysym, c.keysym) << std::hex << key.chord.keysym;
        EXPECT_EQ(key.chord.modifiers, c.modifiers);
        EXPECT_EQ(key.trigger, QString::fromUtf8(c.trigger));
    }
}

// A letter has its small letter's keysym whichever way it is written, because Shift is carried in
// the modifiers. Function keys count on from F1 at 0xffbe, so F35 is 0xffbe + 34 = 0xffe0. The
// trigger puts Shift before Ctrl whatever the order typed: "Ctrl+Shift+9" gives "SHIFT+CTRL+9".
INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutKeyTest,
    ::testing::Values(
        KeyCase{"Ctrl+Alt+1", '1', CONTROL | ALT, "CTRL+ALT+1"},
        KeyCase{"Ctrl+Alt+P", 'p', CONTROL | ALT, "CTRL+ALT+p"},
        KeyCase{"ctrl+alt+v", 'v', CONTROL | ALT, "CTRL+ALT+v"},
        KeyCase{"Shift+Meta+A", 'a', SHIFT | META, "SHIFT+LOGO+a"},
        KeyCase{"Ctrl+Shift+9", '9', CONTROL | SHIFT, "SHIFT+CTRL+9"},
        KeyCase{"Meta+F1", 0xffbe, META, "LOGO+F1"}, KeyCase{"Alt+F35", 0xffe0, ALT, "ALT+F35"},
        KeyCase{"Ctrl+Space", 0x20, CONTROL, "CTRL+space"},
        KeyCase{"Alt+Tab", 0xff09, ALT, "ALT+Tab"},
        KeyCase{"Ctrl+Return", 0xff0d, CONTROL, "CTRL+Return"},
        KeyCase{"Ctrl+Esc", 0xff1b, CONTROL, "CTRL+Escape"},
        KeyCase{"Ctrl+Backspace", 0xff08, CONTROL, "CTRL+BackSpace"},
        KeyCase{"Ctrl+Ins", 0xff63, CONTROL, "CTRL+Insert"},
        KeyCase{"Ctrl+Del", 0xffff, CONTROL, "CTRL+Delete"},
        KeyCase{"Ctrl+Home", 0xff50, CONTROL, "CTRL+Home"},
        KeyCase{"Ctrl+End", 0xff57, CONTROL, "CTRL+End"},
        KeyCase{"Ctrl+PgUp", 0xff55, CONTROL, "CTRL+Prior"},
        KeyCase{"Ctrl+PgDown", 0xff56, CONTROL, "CTRL+Next"},
        KeyCase{"Alt+Left", 0xff51, ALT, "ALT+Left"}, KeyCase{"Alt+Up", 0xff52, ALT, "ALT+Up"},
        KeyCase{"Alt+Right", 0xff53, ALT, "ALT+Right"},
        KeyCase{"Alt+Down", 0xff54, ALT, "ALT+Down"}, KeyCase{"Print", 0xff61, 0, "Print"},
        KeyCase{"Ctrl+Pause", 0xff13, CONTROL, "CTRL+Pause"},
        KeyCase{"Ctrl+Alt+,", 0x2c, CONTROL | ALT, "CTRL+ALT+comma"},
        KeyCase{"Ctrl+/", 0x2f, CONTROL, "CTRL+slash"},
        KeyCase{"Ctrl+Alt+[", 0x5b, CONTROL | ALT, "CTRL+ALT+bracketleft"},
        KeyCase{"Meta+`", 0x60, META, "LOGO+grave"}, KeyCase{"Ctrl+Alt+§", 0xa7, CONTROL | ALT, ""},
        KeyCase{"Ctrl+Alt+Ä", 0xe4, CONTROL | ALT, ""},  // letters by their small keysym
        KeyCase{"Ctrl+Alt+1, Ctrl+Alt+2", '1', CONTROL | ALT, "CTRL+ALT+1"},  // the first only
        KeyCase{"Media Play", 0x1008ff14, 0, "XF86AudioPlay"},
        KeyCase{"Ctrl+Volume Up", 0x1008ff13, CONTROL, "CTRL+XF86AudioRaiseVolume"},
        KeyCase{"Ctrl+Alt+Help", 0, 0, ""},
        KeyCase{"Num+5", 0, 0, ""},  // keypad keys are not grabbed
        KeyCase{"Ctrl+Alt+Nonsense", 0, 0, ""}));

// Which keys may be shortcuts in every program: a key that programs type needs
// Ctrl, Alt or Super, or the grab would take it away from all of them.
struct AloneCase {
    const char* text;
    bool refused;
};

class ShortcutAloneTest : public ::testing::TestWithParam<AloneCase>, private WithApplication {};

// The rule is asked in three ways that must agree: the key's bare flag, usable(), and the refusal
// text that is empty for a permitted combination.
TEST_P(ShortcutAloneTest, AKeyProgramsTypeNeedsCtrlAltOrSuper) {
    const AloneCase& c = GetParam();
    const qt::ShortcutKey key = qt::shortcutKeyOf(QString::fromUtf8(c.text));
    // A key that is not known would tell nothing about this rule, so the row ends here.
    ASSERT_TRUE(key.known) << c.text;
    EXPECT_EQ(key.bare, c.refused) << c.text;
    EXPECT_EQ(key.usable(), !c.refused) << c.text;
    const QKeySequence sequence(QString::fromUtf8(c.text), QKeySequence::PortableText);
    // Takes the first combination of the sequence, the same part that shortcutKeyOf uses.
    const QString refusal = qt::shortcutRefusal(sequence[0]);
    EXPECT_EQ(!refusal.isEmpty(), c.refused) << c.text << ": " << refusal.toStdString();
}

// Shift alone does not lift a refusal, as Shift+A and Shift+F5 show. F12 and F13 mark the border:
// function keys from F13 up and the media keys in the table may stand alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutAloneTest,
    ::testing::Values(AloneCase{"Esc", true}, AloneCase{"F1", true}, AloneCase{"A", true},
                      AloneCase{"Shift+A", true}, AloneCase{"Shift+F5", true},
                      AloneCase{"Space", true}, AloneCase{"Print", true}, AloneCase{"Return", true},
                      AloneCase{"F12", true}, AloneCase{"F13", false},
                      AloneCase{"Shift+F35", false}, AloneCase{"Media Play", false},
                      AloneCase{"Volume Mute", false}, AloneCase{"Ctrl+A", false},
                      AloneCase{"Alt+F1", false}, AloneCase{"Meta+V", false},
                      AloneCase{"Ctrl+Shift+Esc", false}));

// A sequence of blanks counts as empty too.
TEST(ShortcutKeyOffTest, AnEmptySequenceIsOff) {
    EXPECT_TRUE(qt::shortcutKeyOf(QString()).off);
    EXPECT_TRUE(qt::shortcutKeyOf(QStringLiteral(" ")).off);
    EXPECT_FALSE(qt::shortcutKeyOf(QStringLiteral("Ctrl+Alt+1")).off);
}

// Gives each test an empty profile, so a value is there only if the test or the code it calls
// wrote it.
class ShortcutProfileTest : public ::testing::Test, private WithApplication {
protected:
    // Reads the raw text, past the shortcuts' own reader. A missing key gives nullopt and a
    // shortcut that was turned off gives an empty string; the tests depend on that difference.
    std::optional<std::string> stored(const char* group, const char* key) {
        return profile.readString(USER_PROFILE, group, key);
    }
    // Declared before profile, which is constructed from it.
    std::set<std::string> directories;
    fakes::FakeProfileStore profile{directories};
};

// Fixes the order of the actions as well as their commands. Other tests reach into the list by
// number, so an action inserted in the middle shifts their indexes too.
TEST_F(ShortcutProfileTest, TheActionsRunTheProgramsCommands) {
    const std::vector<qt::ShortcutAction>& actions = qt::shortcutActions();
    ASSERT_EQ(actions.size(), 12u);
    // Each command in the command line's words; pausing as it toggles.
    const std::vector<std::vector<std::string>> words{
        {"select", "1"}, {"select", "2"},    {"select", "3"},    {"select", "4"},
        {"select", "5"}, {"select", "prev"}, {"select", "next"}, {"pick"},
        {"toggle"},      {"mode", "next"},   {"resume"},         {"history", "--window"}};
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // A fresh program for each action, so that takeCommands() holds this action's command
        // alone.
        fakes::FakeProgram program;
        // The pause action toggles: from the paused state it must run "resume", which is what the
        // table expects at index 10.
        program.state.paused = true;
        actions[i].command(program);
        EXPECT_EQ(program.takeCommands(), std::vector<std::vector<std::string>>{words[i]})
            << actions[i].key;
    }
    EXPECT_STREQ(actions[7].key, "ClipList");
    EXPECT_STREQ(actions[7].defaultSequence, "Ctrl+Alt+V");
}

// Index 0 is stored as empty and index 7 with another key. The other ten are not stored at all and
// must come back as their defaults.
TEST_F(ShortcutProfileTest, AMissingKeyIsTheDefaultAndAnEmptyOneIsOff) {
    profile.writeString(USER_PROFILE, "Shortcuts", "SelectClip1", "");
    profile.writeString(USER_PROFILE, "Shortcuts", "ClipList", "Meta+Shift+V");

    std::vector<QString> expected = qt::defaultShortcuts();
    expected[0] = QString();
    expected[7] = QStringLiteral("Meta+Shift+V");
    EXPECT_EQ(qt::readShortcuts(profile), expected);
}

// Every sequence is written, even one that equals its default: NextClip was not changed and is
// still found in the profile. An action that is off is written as an empty string, since a missing
// key would read back as the default.
TEST_F(ShortcutProfileTest, WrittenSequencesReadBack) {
    std::vector<QString> sequences = qt::defaultShortcuts();
    sequences[1] = QString();
    sequences[10] = QStringLiteral("Ctrl+Alt+F12");
    qt::writeShortcuts(profile, sequences);

    EXPECT_EQ(stored("Shortcuts", "SelectClip2"), "");
    EXPECT_EQ(stored("Shortcuts", "PauseCapture"), "Ctrl+Alt+F12");
    EXPECT_EQ(stored("Shortcuts", "NextClip"), "Ctrl+Alt+N");
    EXPECT_EQ(qt::readShortcuts(profile), sequences);
}

// The manual page lists every shortcut with its profile key and its default.
TEST(ShortcutManualTest, TheManualPageListsEveryShortcut) {
    // The build supplies the path. Without the file the test stops here rather than report every
    // entry as absent.
    std::ifstream file(STASHPAD_MANUAL_PAGE, std::ios::binary);
    ASSERT_TRUE(file) << STASHPAD_MANUAL_PAGE;
    std::ostringstream page;
    page << file.rdbuf();
    for (const qt::ShortcutAction& action : qt::shortcutActions()) {
        // The match is exact, line break and colon included: ".B ClipList" on one line, then
        // "Ctrl+Alt+V:" at the start of the next.
        const std::string entry =
            std::string(".B ") + action.key + "\n" + action.defaultSequence + ":";
        EXPECT_NE(page.str().find(entry), std::string::npos) << entry;
    }
}

// The settings dialog, run as the program runs it: modal, with `steps`
// done on it once it shows.
class SettingsDialogTest : public ShortcutProfileTest {
protected:
    // Returns whether the dialog was accepted. runSettingsDialog blocks until the dialog closes,
    // so the steps are queued beforehand with a zero timer and run inside the dialog's own event
    // loop. They must close the dialog themselves; if they do not, the test fails and the dialog
    // is rejected, or the call would never return.
    bool run(std::function<void(QDialog&)> steps) {
        QTimer::singleShot(0, &owner, [this, steps] {
            // Found by object name among the children of owner, so the dialog must be created with
            // owner as its parent.
            QDialog* dialog = owner.findChild<QDialog*>(QStringLiteral("settingsDialog"));
            if (dialog == nullptr) {
                ADD_FAILURE() << "no settings dialog";
                return;
            }
            steps(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open after the test's steps";
                dialog->reject();
            }
        });
        return qt::runSettingsDialog(&owner, profile, hooks);
    }

    // Each key field's object name is the profile key of its action. The result is null when there
    // is no such field.
    static QKeySequenceEdit* edit(QDialog& dialog, const char* key) {
        return dialog.findChild<QKeySequenceEdit*>(QString::fromLatin1(key));
    }
    // click() runs the button's handlers before it returns, so a test can look at the outcome on
    // the next line.
    static void press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
        dialog.findChild<QDialogButtonBox*>()->button(which)->click();
    }

    static QLabel* refusal(QDialog& dialog) {
        return dialog.findChild<QLabel*>(QStringLiteral("shortcutRefusal"));
    }

    QWidget owner;
    // A test fills in the hooks it needs before it calls run().
    qt::SettingsDialogHooks hooks;
};

TEST_F(SettingsDialogTest, OkWritesTheShortcutsAndTheTrayOption) {
    // A value other than the default, to show that the fields start from the profile.
    profile.writeString(USER_PROFILE, "Shortcuts", "SelectClip3", "Meta+3");
    const bool accepted = run([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Stashpad Settings"));
        EXPECT_TRUE(dialog.isModal());
        for (const qt::ShortcutAction& action : qt::shortcutActions()) {
            EXPECT_NE(edit(dialog, action.key), nullptr) << action.key;
        }
        EXPECT_EQ(edit(dialog, "SelectClip3")->keySequence(),
                  QKeySequence(QStringLiteral("Meta+3")));
        EXPECT_EQ(edit(dialog, "ClipList")->keySequence(),
                  QKeySequence(QStringLiteral("Ctrl+Alt+V")));
        // Typed as the user types it: one combination, the last one typed.
        QKeySequenceEdit* clipList = edit(dialog, "ClipList");
        // The second combination replaces the first, where a plain QKeySequenceEdit would append
        // it to the sequence.
        QTest::keyClick(clipList, Qt::Key_F9, Qt::MetaModifier);
        QTest::keyClick(clipList, Qt::Key_F10, Qt::MetaModifier | Qt::ShiftModifier);
        EXPECT_EQ(clipList->keySequence().count(), 1);
        edit(dialog, "SelectClip1")->clear();
        QCheckBox* tray = dialog.findChild<QCheckBox*>(QStringLiteral("closeToTray"));
        // Inside the steps a failed ASSERT leaves only the lambda; run() then finds the dialog
        // open and rejects it.
        ASSERT_NE(tray, nullptr);
        EXPECT_EQ(tray->text(),
                  QStringLiteral("Keep running in the tray when the window is closed"));
        EXPECT_FALSE(tray->isChecked());
        tray->setChecked(true);
        press(dialog, QDialogButtonBox::Ok);
    });

    EXPECT_TRUE(accepted);
    EXPECT_EQ(stored("Shortcuts", "SelectClip1"), "");
    // This field was not touched: OK writes the defaults along with the changes.
    EXPECT_EQ(stored("Shortcuts", "SelectClip2"), "Ctrl+Alt+2");
    EXPECT_EQ(stored("Shortcuts", "SelectClip3"), "Meta+3");
    EXPECT_EQ(stored("Shortcuts", "ClipList"), "Meta+Shift+F10");
    EXPECT_EQ(stored("Options", "CloseToTray"), "true");
    EXPECT_TRUE(qt::readCloseToTray(profile));
}

// The label and the profile key use different words for one option, so the test pins both, and
// reads the value back through readProgramOptions as well.
TEST_F(SettingsDialogTest, StepOnPasteIsWrittenAsRotateOnPaste) {
    const bool accepted = run([](QDialog& dialog) {
        auto* step = dialog.findChild<QCheckBox*>(QStringLiteral("rotateOnPaste"));
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->text(), QStringLiteral("Step on paste"));
        EXPECT_FALSE(step->isChecked());
        step->setChecked(true);
        press(dialog, QDialogButtonBox::Ok);
    });

    EXPECT_TRUE(accepted);
    EXPECT_EQ(stored("Options", "RotateOnPaste"), "true");
    EXPECT_TRUE(readProgramOptions(profile).rotateOnPaste);
}

// This option is on when the profile says nothing, so the test turns it off; leaving it on would
// not show that OK wrote the change.
TEST_F(SettingsDialogTest, OkWritesTheClipboardManagerOption) {
    const bool accepted = run([](QDialog& dialog) {
        QCheckBox* manager = dialog.findChild<QCheckBox*>(QStringLiteral("clipboardManager"));
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->text(), QStringLiteral("Keep the clipboard of a program that exits"));
        EXPECT_TRUE(manager->isChecked());  // on by default
        manager->setChecked(false);
        press(dialog, QDialogButtonBox::Ok);
    });

    EXPECT_TRUE(accepted);
    EXPECT_EQ(stored("Options", "ClipboardManager"), "false");
    EXPECT_FALSE(stashpad::readProgramOptions(profile).clipboardManager);
}

// The list of programs is stored just as typed, comma and space included. The check box starts
// checked with no value stored, so its default is on.
TEST_F(SettingsDialogTest, TheSecretOptionsShowAndWriteTheirValues) {
    profile.writeString(USER_PROFILE, "Options", "ExcludedPrograms", "keepassxc");
    const bool accepted = run([](QDialog& dialog) {
        auto* excluded = dialog.findChild<QLineEdit*>(QStringLiteral("excludedPrograms"));
        auto* marked = dialog.findChild<QCheckBox*>(QStringLiteral("secretWhenMarked"));
        ASSERT_NE(excluded, nullptr);
        ASSERT_NE(marked, nullptr);
        EXPECT_EQ(excluded->text(), QStringLiteral("keepassxc"));
        EXPECT_TRUE(excluded->toolTip().contains(QStringLiteral("Wayland")));
        EXPECT_EQ(marked->text(),
                  QStringLiteral("Treat a marked copy as secret whatever its value"));
        EXPECT_TRUE(marked->isChecked());
        excluded->setText(QStringLiteral("keepassxc, Bitwarden"));
        marked->setChecked(false);
        press(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(stored("Options", "ExcludedPrograms"), "keepassxc, Bitwarden");
    EXPECT_EQ(stored("Options", "SecretWhenMarked"), "false");
}

// Starts with one option stored and the shortcut missing, so it can show both halves of the rule:
// an old value stays as it was, and a missing key stays missing rather than becoming empty.
TEST_F(SettingsDialogTest, CancelWritesNothing) {
    profile.writeString(USER_PROFILE, "Options", "CloseToTray", "true");
    const bool accepted = run([](QDialog& dialog) {
        EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("closeToTray"))->isChecked());
        edit(dialog, "SelectClip1")->clear();
        dialog.findChild<QCheckBox*>(QStringLiteral("closeToTray"))->setChecked(false);
        press(dialog, QDialogButtonBox::Cancel);
    });

    EXPECT_FALSE(accepted);
    EXPECT_EQ(stored("Shortcuts", "SelectClip1"), std::nullopt);
    EXPECT_EQ(stored("Options", "CloseToTray"), "true");
}

// Ctrl+Alt+2 is the default of SelectClip2, so giving it to CycleMode makes a clash. OK must then
// leave the settings dialog open and put up a message that names both actions.
TEST_F(SettingsDialogTest, OneSequenceForTwoActionsIsRefusedWithBothNamed) {
    bool refused = false;
    bool stillOpen = false;
    const bool accepted = run([&](QDialog& dialog) {
        edit(dialog, "CycleMode")->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+2")));
        // The press returns while the message is still up, which is what lets the next line find
        // it. A message that blocked here would leave the test waiting.
        press(dialog, QDialogButtonBox::Ok);
        QMessageBox* refusal = dialog.findChild<QMessageBox*>(QStringLiteral("sameShortcutTwice"));
        refused = refusal != nullptr;
        // Noted now, because the second OK below closes the dialog.
        stillOpen = dialog.isVisible();
        if (refusal != nullptr) {
            EXPECT_TRUE(refusal->text().contains(QStringLiteral("\"Select clip 2\"")))
                << refusal->text().toStdString();
            EXPECT_TRUE(refusal->text().contains(QStringLiteral("\"Next capture mode\"")))
                << refusal->text().toStdString();
            refusal->close();
        }
        // The user gives it another key: now OK takes it.
        edit(dialog, "CycleMode")->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+3")));
        // Ctrl+Alt+3 is SelectClip3's default, so without this the second OK would meet another
        // clash.
        edit(dialog, "SelectClip3")->clear();
        press(dialog, QDialogButtonBox::Ok);
    });

    EXPECT_TRUE(refused);
    EXPECT_TRUE(stillOpen) << "OK was refused";
    EXPECT_TRUE(accepted);
    EXPECT_EQ(stored("Shortcuts", "CycleMode"), "Ctrl+Alt+3");
    EXPECT_EQ(stored("Shortcuts", "SelectClip3"), "");
}

// A combination typed into a key field: taken as the shortcut, or refused
// with a word why, the field keeping what it had.
struct TypedCase {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* taken;  // null: refused
};

void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << c.what;
}

// The base fixture is already a GoogleTest test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SettingsKeyFieldTest : public SettingsDialogTest,
                             public ::testing::WithParamInterface<TypedCase> {};

// The ClipList field starts at its default, Ctrl+Alt+V. A permitted combination replaces that, and
// a refused one leaves it and shows a reason that begins with the combination typed. Either way
// the dialog stays open and OK still works, as a refusal never reaches the field's value.
TEST_P(SettingsKeyFieldTest, TakesACombinationOrSaysWhyNot) {
    const TypedCase& c = GetParam();
    const bool accepted = run([&](QDialog& dialog) {
        QKeySequenceEdit* field = edit(dialog, "ClipList");
        ASSERT_NE(refusal(dialog), nullptr);
        EXPECT_FALSE(refusal(dialog)->isVisible());
        // Brings the refusal up first, so that the check after the permitted key shows it going
        // away and not merely absent.
        if (c.taken != nullptr) {
            QTest::keyClick(field, Qt::Key_A);  // refused first: the word goes with the next
            EXPECT_TRUE(refusal(dialog)->isVisible());
        }
        QTest::keyClick(field, c.key, c.modifiers);
        if (c.taken != nullptr) {
            EXPECT_EQ(field->keySequence(), QKeySequence(QString::fromLatin1(c.taken)));
            EXPECT_FALSE(refusal(dialog)->isVisible());
        } else {
            EXPECT_EQ(field->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+V")));
            EXPECT_TRUE(refusal(dialog)->isVisible());
            const QString why = refusal(dialog)->text();
            // The reason names the key in the platform's own notation, so the expected start is
            // built in the same format and not taken from the table.
            const QString typed = QKeySequence(QKeyCombination(c.modifiers, c.key))
                                      .toString(QKeySequence::NativeText);
            EXPECT_TRUE(why.startsWith(typed)) << why.toStdString();
            EXPECT_TRUE(why.contains(QStringLiteral("needs Ctrl, Alt or Super")))
                << why.toStdString();
        }
        EXPECT_TRUE(dialog.isVisible());
        press(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_TRUE(accepted);
    // After a refusal OK writes the default that the field had kept.
    EXPECT_EQ(stored("Shortcuts", "ClipList"), c.taken != nullptr ? c.taken : "Ctrl+Alt+V");
}

// The same border as for the keys alone, now through real key events: Shift does not help, F13 and
// the media key pass. Plain F1, Esc, Tab, Backspace and Return have no row, because they have
// meanings of their own in the dialog and are tested below. With Ctrl or Alt, F1 and Esc are
// ordinary shortcuts.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsKeyFieldTest,
    ::testing::Values(TypedCase{"a letter", Qt::Key_A, Qt::NoModifier, nullptr},
                      TypedCase{"Shift and a letter", Qt::Key_A, Qt::ShiftModifier, nullptr},
                      TypedCase{"Space", Qt::Key_Space, Qt::NoModifier, nullptr},
                      TypedCase{"F5", Qt::Key_F5, Qt::NoModifier, nullptr},
                      TypedCase{"Shift+F5", Qt::Key_F5, Qt::ShiftModifier, nullptr},
                      TypedCase{"Print", Qt::Key_Print, Qt::NoModifier, nullptr},
                      TypedCase{"Shift+Esc", Qt::Key_Escape, Qt::ShiftModifier, nullptr},
                      TypedCase{"Delete", Qt::Key_Delete, Qt::NoModifier, nullptr},
                      TypedCase{"F13", Qt::Key_F13, Qt::NoModifier, "F13"},
                      TypedCase{"Shift+F35", Qt::Key_F35, Qt::ShiftModifier, "Shift+F35"},
                      TypedCase{"a media key", Qt::Key_MediaPlay, Qt::NoModifier, "Media Play"},
                      TypedCase{"Ctrl+Alt+Q", Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier,
                                "Ctrl+Alt+Q"},
                      TypedCase{"Super+V", Qt::Key_V, Qt::MetaModifier, "Meta+V"},
                      TypedCase{"Alt+Esc", Qt::Key_Escape, Qt::AltModifier, "Alt+Esc"},
                      TypedCase{"Ctrl+F1", Qt::Key_F1, Qt::ControlModifier, "Ctrl+F1"}));

// The field is changed first, so that the test shows Esc dropping a pending change and not just
// closing an untouched dialog.
TEST_F(SettingsDialogTest, EscInAKeyFieldCancelsTheDialog) {
    const bool accepted = run([](QDialog& dialog) {
        QKeySequenceEdit* field = edit(dialog, "SelectClip1");
        QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(field, Qt::Key_Escape);
        // The dialog is already hidden when keyClick returns, so run() has nothing left to close.
        EXPECT_FALSE(dialog.isVisible()) << "Esc closed the dialog";
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(stored("Shortcuts", "SelectClip1"), std::nullopt);
}

// F1 is sent to a key field, which must neither record nor refuse it, and then to a check box.
// Both must reach the same hook, and the dialog must stay open.
TEST_F(SettingsDialogTest, F1AsksForTheHelpWhereverTheFocusIs) {
    int helps = 0;
    hooks.showHelp = [&helps] { ++helps; };
    const bool accepted = run([&](QDialog& dialog) {
        QKeySequenceEdit* field = edit(dialog, "SelectClip1");
        QTest::keyClick(field, Qt::Key_F1);
        EXPECT_EQ(helps, 1);
        EXPECT_EQ(field->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+1")));
        EXPECT_FALSE(refusal(dialog)->isVisible());
        // The counter goes to 2, one call for each press, so a key handled by both the field and
        // the dialog would be noticed.
        QTest::keyClick(dialog.findChild<QCheckBox*>(QStringLiteral("closeToTray")), Qt::Key_F1);
        EXPECT_EQ(helps, 2);
        EXPECT_TRUE(dialog.isVisible());
        press(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(stored("Shortcuts", "SelectClip1"), "Ctrl+Alt+1");
}

// The keys that work the dialog are not recorded by a key field, or the user could not leave it by
// keyboard.
TEST_F(SettingsDialogTest, TabMovesOnBackspaceEmptiesAFieldAndEnterIsOk) {
    const bool accepted = run([](QDialog& dialog) {
        // A widget has the focus only in an active window, so the hasFocus() checks need this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QKeySequenceEdit* first = edit(dialog, "SelectClip1");
        QKeySequenceEdit* second = edit(dialog, "SelectClip2");
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        EXPECT_TRUE(second->hasFocus());
        // Shift+Tab arrives as Backtab with the Shift modifier, and is sent here in that form.
        QTest::keyClick(second, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Tab);
        // Clears the field that has the focus; the check on the first field shows that its
        // neighbour keeps its key.
        QTest::keyClick(second, Qt::Key_Backspace);
        EXPECT_TRUE(second->keySequence().isEmpty());
        EXPECT_EQ(first->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+1")));
        // Return accepts the dialog, so no button is pressed here.
        QTest::keyClick(second, Qt::Key_Return);
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(stored("Shortcuts", "SelectClip1"), "Ctrl+Alt+1");
    EXPECT_EQ(stored("Shortcuts", "SelectClip2"), "");
}

// The program lets its shortcuts' keys through while a field records, so
// that a field can take them.
TEST_F(SettingsDialogTest, AKeyFieldRecordsWhileItHasTheFocus) {
    // Keeps every call in order, so that a repeated or superfluous one shows up as well as a wrong
    // last state.
    std::vector<bool> recording;
    hooks.recording = [&recording](bool now) { recording.push_back(now); };
    const bool accepted = run([&](QDialog& dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        edit(dialog, "SelectClip1")->setFocus();
        EXPECT_EQ(recording, std::vector<bool>{true});
        // Going from one key field to another makes no call: a false and a true in between would
        // add two entries.
        edit(dialog, "SelectClip2")->setFocus();
        EXPECT_EQ(recording, std::vector<bool>{true}) << "still recording";
        dialog.findChild<QCheckBox*>(QStringLiteral("closeToTray"))->setFocus();
        EXPECT_EQ(recording, (std::vector<bool>{true, false}));
        edit(dialog, "ClipList")->setFocus();
        EXPECT_EQ(recording, (std::vector<bool>{true, false, true}));
        // Cancelled while ClipList still has the focus. The final false must therefore come from
        // closing the dialog, or the program would go on as if a field were recording.
        press(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(recording, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace stashpad::testing
