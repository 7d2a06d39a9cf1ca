// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "app/program_interface.h"

namespace stashpad {
class ProfileStore;
struct ProgramOptions;
}  // namespace stashpad

namespace stashpad::qt {

// One action a desktop-wide shortcut can run: its key in the profile group
// [Shortcuts], its default in Qt's portable key-sequence text, the program's
// command it runs, and the text the settings dialog shows.
struct ShortcutAction {
    const char* key;
    const char* defaultSequence;
    void (*command)(ProgramInterface& program);
    const char* label;
};

// Every action, in the order the settings dialog lists them.
const std::vector<ShortcutAction>& shortcutActions();

// The key sequence of each action: the profile's value, the default when the
// key is missing, empty (off) when the value is empty.
std::vector<QString> readShortcuts(ProfileStore& profile);
// Every action's default sequence.
std::vector<QString> defaultShortcuts();
// The sequences the options hold, one per action.
std::vector<QString> shortcutsOf(const ProgramOptions& options);
void writeShortcuts(ProfileStore& profile, const std::vector<QString>& sequences);

// Shortcuts that work in every program: key grabs on the X root window (with
// the lock-modifier variants, renewed when the keyboard mapping changes), or
// the desktop portal's global shortcuts on a Wayland session. A key another
// program holds is told once through `tellOnce`; the others keep working.
class QtGlobalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Tells the user something once (a notification or a box).
        std::function<void(std::string_view text)> tellOnce;
    };

    // The actions' commands go to `program`, which outlives the shortcuts.
    QtGlobalShortcuts(ProgramInterface& program, Hooks hooks, QObject* parent = nullptr);
    ~QtGlobalShortcuts() override;

    // Binds the sequences, one per shortcutActions() entry (empty: off),
    // replacing any earlier binding.
    void bind(const std::vector<QString>& sequences);

    // Suspended, the X grabs are released, so that the keys reach the
    // focused window, as while the user types new keys for the shortcuts;
    // resumed, the bound keys are grabbed again. A binding made meanwhile
    // waits for the resumption. The portal's shortcuts stay as they are.
    void setSuspended(bool suspended);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace stashpad::qt
