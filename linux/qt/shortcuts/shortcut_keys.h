// SPDX-License-Identifier: GPL-3.0-or-later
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
    // Known, but a key that programs type, without Ctrl, Alt or Super: the
    // grab would take it away from every program, so the shortcut is off.
    bool bare = false;
    QString text;  // the combination as the user reads it
    // The desktop portal's preferred trigger ("CTRL+ALT+1"); empty when the
    // key has no name there.
    QString trigger;

    // The key the desktop is given: known, and not bare.
    bool usable() const { return known && !bare; }
};

ShortcutKey shortcutKeyOf(const QString& portableText);

// Keys that no program types, which may be shortcuts without Ctrl, Alt or
// Super: F13 to F35 and the media keys.
bool standsAlone(Qt::Key key);

// Why `combination` cannot be a desktop-wide shortcut, in a sentence for the
// user; empty when it can be one.
QString shortcutRefusal(QKeyCombination combination);

}  // namespace stashpad::qt
