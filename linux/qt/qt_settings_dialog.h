#pragma once

#include <functional>

class QWidget;

namespace stashpad {
class ProfileStore;
}

namespace stashpad::qt {

class ModalLoops;

// The profile key of "Keep running in the tray when the window is closed",
// in the group [Options]; off unless the value is "true".
inline constexpr const char* OPTIONS_GROUP = "Options";
inline constexpr const char* CLOSE_TO_TRAY_KEY = "CloseToTray";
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
// True when the user chose OK and the values were written to the profile.
// With `loops`, a close request ends it as Cancel does, and once the program
// closes it does not open.
bool runSettingsDialog(QWidget* owner, ProfileStore& profile, SettingsDialogHooks hooks = {},
                       ModalLoops* loops = nullptr);

}  // namespace stashpad::qt
