// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/shortcuts/shortcut_keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <QKeySequence>
#include <QLatin1StringView>

namespace stashpad::qt {
namespace {

// Translates a key sequence's text into what the desktop takes: a keysym with a modifier mask for
// X grabs, and a trigger text for the portal. shortcutKeyOf() parses the text and fills its result
// in stages, so a key that fails a stage keeps the defaults of the later fields. keysymOf() finds
// the key by code ranges and two constant tables, and shortcutRefusal() judges whether the key may
// be taken from other programs. Nothing is kept between calls.
struct NamedKey {
    Qt::Key key;
    xcb_keysym_t keysym;
    const char* name;  // the keysym's name, as XKB and the portal know it
};

// The keys beyond letters, digits and F-keys.
constexpr std::array NAMED_KEYS{
    NamedKey{Qt::Key_Space, 0x0020, "space"},
    NamedKey{Qt::Key_Tab, 0xff09, "Tab"},
    NamedKey{Qt::Key_Return, 0xff0d, "Return"},
    NamedKey{Qt::Key_Enter, 0xff8d, "KP_Enter"},
    NamedKey{Qt::Key_Escape, 0xff1b, "Escape"},
    NamedKey{Qt::Key_Backspace, 0xff08, "BackSpace"},
    NamedKey{Qt::Key_Insert, 0xff63, "Insert"},
    NamedKey{Qt::Key_Delete, 0xffff, "Delete"},
    NamedKey{Qt::Key_Home, 0xff50, "Home"},
    NamedKey{Qt::Key_End, 0xff57, "End"},
    NamedKey{Qt::Key_PageUp, 0xff55, "Prior"},
    NamedKey{Qt::Key_PageDown, 0xff56, "Next"},
    NamedKey{Qt::Key_Left, 0xff51, "Left"},
    NamedKey{Qt::Key_Up, 0xff52, "Up"},
    NamedKey{Qt::Key_Right, 0xff53, "Right"},
    NamedKey{Qt::Key_Down, 0xff54, "Down"},
    NamedKey{Qt::Key_Print, 0xff61, "Print"},
    NamedKey{Qt::Key_Pause, 0xff13, "Pause"},
    // ASCII punctuation: Qt's key codes and the keysyms are the characters.
    NamedKey{Qt::Key_Exclam, 0x21, "exclam"},
    NamedKey{Qt::Key_QuoteDbl, 0x22, "quotedbl"},
    NamedKey{Qt::Key_NumberSign, 0x23, "numbersign"},
    NamedKey{Qt::Key_Dollar, 0x24, "dollar"},
    NamedKey{Qt::Key_Percent, 0x25, "percent"},
    NamedKey{Qt::Key_Ampersand, 0x26, "ampersand"},
    NamedKey{Qt::Key_Apostrophe, 0x27, "apostrophe"},
    NamedKey{Qt::Key_ParenLeft, 0x28, "parenleft"},
    NamedKey{Qt::Key_ParenRight, 0x29, "parenright"},
    NamedKey{Qt::Key_Asterisk, 0x2a, "asterisk"},
    NamedKey{Qt::Key_Plus, 0x2b, "plus"},
    NamedKey{Qt::Key_Comma, 0x2c, "comma"},
    NamedKey{Qt::Key_Minus, 0x2d, "minus"},
    NamedKey{Qt::Key_Period, 0x2e, "period"},
    NamedKey{Qt::Key_Slash, 0x2f, "slash"},
    NamedKey{Qt::Key_Colon, 0x3a, "colon"},
    NamedKey{Qt::Key_Semicolon, 0x3b, "semicolon"},
    NamedKey{Qt::Key_Less, 0x3c, "less"},
    NamedKey{Qt::Key_Equal, 0x3d, "equal"},
    NamedKey{Qt::Key_Greater, 0x3e, "greater"},
    NamedKey{Qt::Key_Question, 0x3f, "question"},
    NamedKey{Qt::Key_At, 0x40, "at"},
    NamedKey{Qt::Key_BracketLeft, 0x5b, "bracketleft"},
    NamedKey{Qt::Key_Backslash, 0x5c, "backslash"},
    NamedKey{Qt::Key_BracketRight, 0x5d, "bracketright"},
    NamedKey{Qt::Key_AsciiCircum, 0x5e, "asciicircum"},
    NamedKey{Qt::Key_Underscore, 0x5f, "underscore"},
    NamedKey{Qt::Key_QuoteLeft, 0x60, "grave"},
    NamedKey{Qt::Key_BraceLeft, 0x7b, "braceleft"},
    NamedKey{Qt::Key_Bar, 0x7c, "bar"},
    NamedKey{Qt::Key_BraceRight, 0x7d, "braceright"},
    NamedKey{Qt::Key_AsciiTilde, 0x7e, "asciitilde"},
};

// The media keys, by the keysyms of XFree86's vendor range.
constexpr std::array MEDIA_KEYS{
    NamedKey{Qt::Key_VolumeDown, 0x1008ff11, "XF86AudioLowerVolume"},
    NamedKey{Qt::Key_VolumeMute, 0x1008ff12, "XF86AudioMute"},
    NamedKey{Qt::Key_VolumeUp, 0x1008ff13, "XF86AudioRaiseVolume"},
    NamedKey{Qt::Key_MediaPlay, 0x1008ff14, "XF86AudioPlay"},
    NamedKey{Qt::Key_MediaStop, 0x1008ff15, "XF86AudioStop"},
    NamedKey{Qt::Key_MediaPrevious, 0x1008ff16, "XF86AudioPrev"},
    NamedKey{Qt::Key_MediaNext, 0x1008ff17, "XF86AudioNext"},
    NamedKey{Qt::Key_MediaRecord, 0x1008ff1c, "XF86AudioRecord"},
    NamedKey{Qt::Key_MediaPause, 0x1008ff31, "XF86AudioPause"},
    NamedKey{Qt::Key_LaunchMedia, 0x1008ff32, "XF86AudioMedia"},
    NamedKey{Qt::Key_AudioRewind, 0x1008ff3e, "XF86AudioRewind"},
    NamedKey{Qt::Key_AudioForward, 0x1008ff97, "XF86AudioForward"},
    NamedKey{Qt::Key_MicMute, 0x1008ffb2, "XF86AudioMicMute"},
};

// F1 to F35 are consecutive in Qt's codes and in the keysyms, where F35 is 0xffbe + 34 = 0xffe0. A
// larger count would run into 0xffe1, the left Shift key.
constexpr int F_KEYS = 35;
constexpr int TYPED_F_KEYS = 12;  // F13 and above are on no usual keyboard

// A template because the two tables differ in length. The result points into the table, which
// lives as long as the program, and is null when the key is not listed.
template <std::size_t N>
const NamedKey* namedKey(const std::array<NamedKey, N>& table, Qt::Key key) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [key](const NamedKey& named) { return named.key == key; });
    return found != table.end() ? &*found : nullptr;
}

// The keysym of `key`, and its name when the portal can be given one.
std::optional<std::pair<xcb_keysym_t, QString>> keysymOf(Qt::Key key) {
    // Key_C lies 2 after Key_A, so it gives 'a' + 2, the keysym 0x63, and the name "c".
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Letters are grabbed by their lower-case keysym; Shift is a modifier.
        const auto lower = static_cast<xcb_keysym_t>(key - Qt::Key_A + 'a');
        return std::pair{lower, QString(QChar(lower))};
    }
    // Qt's digit codes are the ASCII characters, and so are the keysyms: Key_1 is 0x31 in both.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const auto digit = static_cast<xcb_keysym_t>(key);
        return std::pair{digit, QString(QChar(digit))};
    }
    if (key >= Qt::Key_F1 && key < Qt::Key_F1 + F_KEYS) {
        // For F5, n is 4: the keysym is 0xffc2 and the name "F5".
        const int n = key - Qt::Key_F1;
        return std::pair{static_cast<xcb_keysym_t>(0xffbe + n), QStringLiteral("F%1").arg(n + 1)};
    }
    const NamedKey* named = namedKey(NAMED_KEYS, key);
    if (named == nullptr) {
        named = namedKey(MEDIA_KEYS, key);
    }
    if (named != nullptr) {
        return std::pair{named->keysym, QString::fromLatin1(named->name)};
    }
    // The rest of Latin-1: Qt names the letters by their capitals, X grabs
    // them by the small ones (× and ß have no other case).
    if (key >= 0xa0 && key <= 0xff) {
        // É, 0xc9, becomes é, 0xe9; a code already in small form stays as it is. The name is left
        // empty, so these keys can be grabbed in X but give the portal no trigger.
        const bool capital = key >= 0xc0 && key <= 0xde && key != 0xd7;
        return std::pair{static_cast<xcb_keysym_t>(capital ? key + 0x20 : key), QString()};
    }
    // Reached, for example, by a modifier key on its own; the caller then leaves `known` false.
    return std::nullopt;
}

}  // namespace

ShortcutKey shortcutKeyOf(const QString& portableText) {
    ShortcutKey result;
    const QKeySequence sequence =
        QKeySequence::fromString(portableText, QKeySequence::PortableText);
    // The text itself is tested, not the parsed sequence, which can be empty for an unreadable
    // text too. Only blank text means that the user wants the shortcut off.
    if (portableText.trimmed().isEmpty()) {
        return result;
    }
    result.off = false;
    if (sequence.isEmpty()) {
        // With no combination to print, the user is shown the text as written. `off` is false and
        // `known` too, which bind() reports as a key that cannot be used.
        result.text = portableText;
        return result;
    }
    // "Ctrl+K, Ctrl+C" is taken as Ctrl+K. The sequence is not empty here, so the index is valid.
    const QKeyCombination combination = sequence[0];
    // Set before the key is judged, so that a message about a rejected key can name it.
    result.text = QKeySequence(combination).toString(QKeySequence::NativeText);
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // Any other modifier makes the key unknown instead of being dropped: "Num+1", a keypad key,
    // must not turn into a grab of plain 1.
    constexpr Qt::KeyboardModifiers usable =
        Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
    const auto keysym = keysymOf(combination.key());
    if (!keysym || (modifiers & ~usable) != Qt::KeyboardModifiers()) {
        return result;
    }
    result.known = true;
    // A bare key still gets its chord and trigger below; callers must ask usable() before they
    // hand them to the desktop.
    result.bare = !shortcutRefusal(combination).isEmpty();
    result.chord.keysym = keysym->first;
    QString trigger;
    // The order here is the order in the trigger: Ctrl+Alt+1 gives the mask 4 | 8 = 12 and
    // "CTRL+ALT+1", while Ctrl+Shift+A gives "SHIFT+CTRL+a".
    const std::array<std::tuple<Qt::KeyboardModifier, std::uint16_t, const char*>, 4> mapping{{
        {Qt::ShiftModifier, XCB_MOD_MASK_SHIFT, "SHIFT+"},
        {Qt::ControlModifier, XCB_MOD_MASK_CONTROL, "CTRL+"},
        {Qt::AltModifier, XCB_MOD_MASK_1, "ALT+"},
        {Qt::MetaModifier, XCB_MOD_MASK_4, "LOGO+"},
    }};
    for (const auto& [qtModifier, xModifier, name] : mapping) {
        if (modifiers.testFlag(qtModifier)) {
            result.chord.modifiers |= xModifier;
            trigger += QLatin1StringView(name);
        }
    }
    // Without a key name the prefix is dropped as well, as "CTRL+" alone names no key. Ctrl+É thus
    // has a chord but an empty trigger.
    if (!keysym->second.isEmpty()) {
        result.trigger = trigger + keysym->second;
    }
    return result;
}

bool standsAlone(Qt::Key key) {
    // F1 + 12 is F13, the first key accepted, and F1 + 35 lies one past F35. Print and Pause are
    // in the other table, so they need a modifier.
    return (key >= Qt::Key_F1 + TYPED_F_KEYS && key < Qt::Key_F1 + F_KEYS) ||
           namedKey(MEDIA_KEYS, key) != nullptr;
}

QString shortcutRefusal(QKeyCombination combination) {
    // Shift is left out, since Shift with a letter is ordinary typing: Shift+A is refused, while
    // Ctrl+Shift+A passes.
    constexpr Qt::KeyboardModifiers chording =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Only the modifiers and the kind of key are judged, not whether the key has a keysym;
    // shortcutKeyOf() has settled that before it calls here.
    if ((combination.keyboardModifiers() & chording) != Qt::KeyboardModifiers() ||
        standsAlone(combination.key())) {
        return {};
    }
    // shortcutKeyOf() sets `bare` from this text being non-empty, so an empty text must keep
    // meaning that the key is accepted.
    return QStringLiteral(
               "%1 is refused: a shortcut needs Ctrl, Alt or Super, or it would take "
               "the key away from every program.")
        .arg(QKeySequence(combination).toString(QKeySequence::NativeText));
}

}  // namespace stashpad::qt
