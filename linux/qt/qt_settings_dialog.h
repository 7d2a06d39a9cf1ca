#pragma once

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

// The settings dialog: the desktop-wide shortcuts, each with a key-sequence
// editor, and the tray option. Modal to `owner`. True when the user chose OK
// and the values were written to the profile. With `loops`, a close request
// ends it as Cancel does, and once the program closes it does not open.
bool runSettingsDialog(QWidget* owner, ProfileStore& profile, ModalLoops* loops = nullptr);

}  // namespace stashpad::qt
