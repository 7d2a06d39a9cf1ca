#pragma once

#include <QString>

#include "x11/global_keys.h"

namespace stashpad::qt {

// A shortcut's key as the desktop takes it, from a key sequence in Qt's
// portable text ("Ctrl+Alt+1"). Only the first key combination counts.
struct ShortcutKey {
    bool off = true;      // no sequence: the shortcut is off
    bool known = false;   // the key has an X keysym; else the shortcut is off too
    x11::KeyChord chord;  // when known: Ctrl is Control, Alt Mod1, Shift Shift, Meta Mod4
    QString text;         // the combination as the user reads it
    // The desktop portal's preferred trigger ("CTRL+ALT+1"); empty when the
    // key has no name there.
    QString trigger;
};

ShortcutKey shortcutKeyOf(const QString& portableText);

}  // namespace stashpad::qt
