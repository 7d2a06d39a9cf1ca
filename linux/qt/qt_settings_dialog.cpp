/*
 * Builds and runs the modal dialog that edits the shortcuts and the tray option kept in the
 * profile. The fields are filled from the profile when the dialog is built, and the handler of OK
 * writes them back once it finds no two shortcuts alike. That handler works on locals of
 * runSettingsDialog, which stay alive because the function remains in exec() until the dialog
 * ends.
 */
#include "qt/qt_settings_dialog.h"

#include <optional>
#include <utility>
#include <vector>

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

#include "platform/profile_store.h"
#include "qt/qt_global_shortcuts.h"

namespace stashpad::qt {
namespace {

// A key-sequence editor that takes one key combination: once it is typed
// the edit is over, and the next key starts a new one.
class OneCombinationEdit : public QKeySequenceEdit {
public:
    using QKeySequenceEdit::QKeySequenceEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class records the key first, so the sequence read next already includes it.
        QKeySequenceEdit::keyPressEvent(event);
        const QKeySequence sequence = keySequence();
        // An empty sequence has no last combination: the index would be -1.
        if (!sequence.isEmpty()) {
            // Setting the sequence ends the recording.
            setKeySequence(QKeySequence(sequence[sequence.count() - 1]));
        }
    }
};

// The labels of the first two actions that have the same sequence, or
// nothing when each is used once.
std::optional<std::pair<QString, QString>> sameTwice(const std::vector<QKeySequence>& sequences) {
    // Both lists share an index, so the caller passes one sequence per action, in the order of
    // shortcutActions().
    const std::vector<ShortcutAction>& actions = shortcutActions();
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        // An empty sequence is a shortcut turned off, and several may be off at once. With F5,
        // empty, empty, F5 the result is the labels of actions 0 and 3.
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
    // The comparison is exact: "True" or "1" reads as off.
    return profile.readString(USER_PROFILE, OPTIONS_GROUP, CLOSE_TO_TRAY_KEY) == "true";
}

bool runSettingsDialog(QWidget* owner, ProfileStore& profile) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("settingsDialog"));
    dialog.setWindowTitle(QStringLiteral("Stashpad Settings"));

    auto* shortcuts = new QFormLayout;
    std::vector<QKeySequenceEdit*> edits;
    // Indexed by action below, so it needs an entry for each of them.
    const std::vector<QString> current = readShortcuts(profile);
    const std::vector<ShortcutAction>& actions = shortcutActions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // The dialog owns the field; `edits` only borrows the pointer for the OK handler.
        auto* edit = new OneCombinationEdit(
            QKeySequence::fromString(current[i], QKeySequence::PortableText), &dialog);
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
    closeToTray->setChecked(readCloseToTray(profile));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK is not wired straight to accept(), so that the handler can return early and leave the
    // dialog open with what was typed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        std::vector<QKeySequence> sequences;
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
            // open() returns at once, so the box has to outlive this handler and deletes itself
            // when closed.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
        std::vector<QString> texts;
        for (const QKeySequence& sequence : sequences) {
            // A sequence loaded from the profile and not retyped can hold several combinations:
            // "Ctrl+K, Ctrl+C" is saved as "Ctrl+K". A shortcut that is off still adds an empty
            // text, which keeps the later ones at their action's index.
            texts.push_back(sequence.isEmpty()
                                ? QString()
                                : QKeySequence(sequence[0]).toString(QKeySequence::PortableText));
        }
        writeShortcuts(profile, texts);
        profile.writeString(USER_PROFILE, OPTIONS_GROUP, CLOSE_TO_TRAY_KEY,
                            closeToTray->isChecked() ? "true" : "false");
        dialog.accept();
    });

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Desktop-wide shortcuts:"), &dialog));
    // The form layout was created without a parent; adding it here hands it to the dialog's
    // layout.
    layout->addLayout(shortcuts);
    layout->addWidget(closeToTray);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace stashpad::qt
