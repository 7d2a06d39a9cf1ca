// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QWidget;

namespace stashpad {
class ProfileStore;
}

namespace stashpad::qt {

class ModalLoops;

// "Keep running in the tray when the window is closed": the option
// CloseToTray.
bool readCloseToTray(ProfileStore& profile);

// What the settings dialog asks of the program.
struct SettingsDialogHooks {
    // True when a key field starts recording (it has the keyboard focus), so
    // that the desktop-wide shortcuts let their keys through to it; false when
    // no field records any more, at the latest when the dialog closes.
    std::function<void(bool recording)> recording;
    // F1: the dialog's help panel.
    std::function<void()> showHelp;
};

// The settings dialog: the desktop-wide shortcuts, each with a key field, and
// the tray option. Modal to `owner`. A key field takes a combination with
// Ctrl, Alt or Super (or F13 to F35, a media key) and tells why it refuses any
// other; Esc, F1 and Enter stay the dialog's; Backspace empties the field.
// It shows the options the profile holds when it opens. True when the user
// chose OK and the values were written to the profile.
// With `loops`, a close request ends it as Cancel does, and once the program
// closes it does not open.
bool runSettingsDialog(QWidget* owner, ProfileStore& profile, SettingsDialogHooks hooks = {},
                       ModalLoops* loops = nullptr);

}  // namespace stashpad::qt
