// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/qt_settings_dialog.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "persist/options_table.h"
#include "platform/profile_store.h"
#include "qt/shortcuts/qt_global_shortcuts.h"
#include "qt/shortcuts/shortcut_keys.h"
#include "qt/windows/modal_loops.h"

namespace stashpad::qt {
namespace {

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_unknown:
            return true;
        default:
            return false;
    }
}

// A key field: it takes one key combination, the last one typed, when the
// desktop can have it as a shortcut; a refused one leaves the field as it was
// and `told` hears why (an empty text once a combination is taken). The keys
// every dialog uses stay the dialog's.
class ShortcutEdit : public QKeySequenceEdit {
public:
    ShortcutEdit(const QKeySequence& sequence, std::function<void(const QString&)> told,
                 QWidget* parent)
        : QKeySequenceEdit(sequence, parent), told_(std::move(told)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const Qt::KeyboardModifiers modifiers =
            event->modifiers() &
            (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        if (isModifierKey(key)) {
            return;  // the field waits for the key they go with
        }
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
            (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
            focusNextPrevChild(key == Qt::Key_Tab && modifiers == Qt::NoModifier);
            return;
        }
        if (modifiers == Qt::NoModifier) {
            switch (key) {
                case Qt::Key_Escape:  // Cancel
                case Qt::Key_F1:      // help
                case Qt::Key_Return:  // OK
                case Qt::Key_Enter:
                    event->ignore();
                    return;
                case Qt::Key_Backspace:
                    clear();  // off
                    told_(QString());
                    return;
                default:
                    break;
            }
        }
        const QString refusal = shortcutRefusal(QKeyCombination(modifiers, Qt::Key(key)));
        if (!refusal.isEmpty()) {
            QApplication::beep();
            told_(refusal);
            return;
        }
        QKeySequenceEdit::keyPressEvent(event);
        const QKeySequence sequence = keySequence();
        if (!sequence.isEmpty()) {
            // Setting the sequence ends the recording.
            setKeySequence(QKeySequence(sequence[sequence.count() - 1]));
        }
        told_(QString());
    }

private:
    std::function<void(const QString&)> told_;
};

// The dialog, with F1 for its help wherever the focus is.
class SettingsDialog : public QDialog {
public:
    SettingsDialog(QWidget* owner, std::function<void()> showHelp)
        : QDialog(owner), showHelp_(std::move(showHelp)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
            if (showHelp_) {
                showHelp_();
            }
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    std::function<void()> showHelp_;
};

// The labels of the first two actions that have the same sequence, or
// nothing when each is used once.
std::optional<std::pair<QString, QString>> sameTwice(const std::vector<QKeySequence>& sequences) {
    const std::vector<ShortcutAction>& actions = shortcutActions();
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        for (std::size_t j = i + 1; j < sequences.size() && !sequences[i].isEmpty(); ++j) {
            if (sequences[j] == sequences[i]) {
                return std::pair{QString::fromUtf8(actions[i].label),
                                 QString::fromUtf8(actions[j].label)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool readCloseToTray(ProfileStore& profile) {
    return readFlag(profile, CLOSE_TO_TRAY);
}

bool runSettingsDialog(QWidget* owner, ProfileStore& profile, SettingsDialogHooks hooks,
                       ModalLoops* loops) {
    if (isClosing(loops)) {
        return false;
    }
    SettingsDialog dialog(owner, hooks.showHelp);
    dialog.setObjectName(QStringLiteral("settingsDialog"));
    dialog.setWindowTitle(QStringLiteral("Stashpad Settings"));

    auto* refusal = new QLabel(&dialog);
    refusal->setObjectName(QStringLiteral("shortcutRefusal"));
    refusal->setWordWrap(true);
    refusal->hide();
    const auto tell = [refusal](const QString& text) {
        refusal->setText(text);
        refusal->setVisible(!text.isEmpty());
    };

    auto* shortcuts = new QFormLayout;
    std::vector<QKeySequenceEdit*> edits;
    const ProgramOptions options = readProgramOptions(profile);
    const std::vector<QString> current = shortcutsOf(options);
    const std::vector<ShortcutAction>& actions = shortcutActions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        auto* edit = new ShortcutEdit(
            QKeySequence::fromString(current[i], QKeySequence::PortableText), tell, &dialog);
        edit->setObjectName(QString::fromLatin1(actions[i].key));
        edit->setClearButtonEnabled(true);  // empty: the shortcut is off
        auto* label = new QLabel(QString::fromUtf8(actions[i].label) + QLatin1Char(':'), &dialog);
        label->setBuddy(edit);
        edit->findChild<QLineEdit*>()->setAccessibleName(QString::fromUtf8(actions[i].label));
        shortcuts->addRow(label, edit);
        edits.push_back(edit);
    }

    auto* closeToTray = new QCheckBox(
        QStringLiteral("Keep running in the tray when the window is closed"), &dialog);
    closeToTray->setObjectName(QStringLiteral("closeToTray"));
    closeToTray->setChecked(options.closeToTray);
    auto* clipboardManager =
        new QCheckBox(QStringLiteral("Keep the clipboard of a program that exits"), &dialog);
    clipboardManager->setObjectName(QStringLiteral("clipboardManager"));
    clipboardManager->setChecked(options.clipboardManager);

    auto* rotateOnPaste = new QCheckBox(QStringLiteral("Step on paste"), &dialog);
    rotateOnPaste->setObjectName(QStringLiteral("rotateOnPaste"));
    rotateOnPaste->setToolTip(
        QStringLiteral("In Rotate, step to the next clip each time another program pastes, "
                       "instead of on each copy"));
    rotateOnPaste->setChecked(options.rotateOnPaste);

    // The copies never captured; read when the program starts.
    auto* excluded = new QLineEdit(QString::fromStdString(options.excludedPrograms), &dialog);
    excluded->setObjectName(QStringLiteral("excludedPrograms"));
    excluded->setAccessibleName(QStringLiteral("Programs whose copies are never captured"));
    excluded->setPlaceholderText(QStringLiteral("keepassxc, bitwarden"));
    excluded->setToolTip(QStringLiteral(
        "Program classes (either string of the window's WM_CLASS, any case), separated by "
        "commas. Their copies are treated as secrets: not captured, not stored, not restored. "
        "Not available on Wayland, where the program of a copy is unknown. Takes effect when "
        "Stashpad next starts."));
    auto* excludedLabel =
        new QLabel(QStringLiteral("Programs whose copies are never captured:"), &dialog);
    excludedLabel->setBuddy(excluded);
    auto* secretWhenMarked =
        new QCheckBox(QStringLiteral("Treat a marked copy as secret whatever its value"), &dialog);
    secretWhenMarked->setObjectName(QStringLiteral("secretWhenMarked"));
    secretWhenMarked->setChecked(options.secretWhenMarked);
    secretWhenMarked->setToolTip(
        QStringLiteral("A copy that carries the password-manager hint is never captured, "
                       "whatever the hint says. Takes effect when Stashpad next starts."));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        std::vector<QKeySequence> sequences;
        sequences.reserve(edits.size());
        for (const QKeySequenceEdit* edit : edits) {
            sequences.push_back(edit->keySequence());
        }
        if (const auto twice = sameTwice(sequences)) {
            // Refused: one key cannot run two actions.
            auto* box = new QMessageBox(
                QMessageBox::Warning, QStringLiteral("Stashpad"),
                QStringLiteral("\"%1\" and \"%2\" have the same shortcut. Give one of them "
                               "another key, or none.")
                    .arg(twice->first, twice->second),
                QMessageBox::Ok, &dialog);
            box->setObjectName(QStringLiteral("sameShortcutTwice"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
        std::vector<QString> texts;
        texts.reserve(sequences.size());
        for (const QKeySequence& sequence : sequences) {
            texts.push_back(sequence.isEmpty()
                                ? QString()
                                : QKeySequence(sequence[0]).toString(QKeySequence::PortableText));
        }
        writeShortcuts(profile, texts);
        writeFlag(profile, CLOSE_TO_TRAY, closeToTray->isChecked());
        writeFlag(profile, ROTATE_ON_PASTE, rotateOnPaste->isChecked());
        writeFlag(profile, CLIPBOARD_MANAGER, clipboardManager->isChecked());
        writeText(profile, EXCLUDED_PROGRAMS, excluded->text().toStdString());
        writeFlag(profile, SECRET_WHEN_MARKED, secretWhenMarked->isChecked());
        dialog.accept();
    });

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Desktop-wide shortcuts:"), &dialog));
    layout->addLayout(shortcuts);
    layout->addWidget(refusal);
    layout->addWidget(closeToTray);
    layout->addWidget(rotateOnPaste);
    layout->addWidget(clipboardManager);
    layout->addWidget(excludedLabel);
    layout->addWidget(excluded);
    layout->addWidget(secretWhenMarked);
    layout->addWidget(buttons);

    // A key field records while it has the focus: the program's own
    // shortcuts then reach it instead of running.
    bool recording = false;
    const auto record = [&](bool now) {
        if (now != recording) {
            recording = now;
            if (hooks.recording) {
                hooks.recording(now);
            }
        }
    };
    // Modal to its owner only: the help window, which belongs to no other
    // window, stays usable while the dialog runs.
    dialog.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    const QMetaObject::Connection focus =
        QObject::connect(qApp, &QApplication::focusChanged, &dialog, [&](QWidget*, QWidget* now) {
            record(now != nullptr && std::find(edits.begin(), edits.end(), now) != edits.end());
        });
    const ModalLoops::Running running(loops, dialog, [&dialog] {
        if (dialog.isVisible()) {  // not answered meanwhile
            dialog.reject();
        }
    });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    QObject::disconnect(focus);
    record(false);
    return accepted;
}

}  // namespace stashpad::qt
