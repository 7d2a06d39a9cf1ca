// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/shared_text.h"
#include "platform/window_system.h"

namespace stashpad {

// A colour as the window system stores it: a signed 32-bit RGB value.
using Color = std::int32_t;

// The first parameter of MSG_CONTEXT_MENU as the pane sends it: the pointer
// asked for the menu (a right press), or a key did (Shift+F10, the Menu key).
enum : MsgParam { CONTEXT_MENU_POINTER = 0, CONTEXT_MENU_KEYBOARD = 1 };

// The multi-line text control that shows the active clip. Text crosses this
// interface in one form only: bytes with CR LF line breaks. Positions and
// lengths count bytes of that form, so a line break counts two.
class TextPane {
public:
    virtual ~TextPane() = default;

    // A hidden pane is not redrawn until it is shown again.
    virtual void setShown(bool shown) = 0;

    // Length of the whole text in exchange form.
    virtual std::size_t textLength() const = 0;
    virtual void deleteText(std::size_t position, std::size_t count) = 0;
    virtual void importText(std::size_t position, std::string_view text) = 0;
    virtual std::string exportText(std::size_t position, std::size_t count) const = 0;

    // Replaces the whole text with the first `shownLength` bytes of `text`
    // (all of it when it is shorter; nothing when it is absent). The pane
    // keeps the buffer itself: it shows those bytes, it does not copy them.
    virtual void showText(SharedText text, std::size_t shownLength) = 0;
    // The whole text as one buffer: the one the pane shows when that is its
    // whole text, else a new one.
    virtual SharedText sharedText() const = 0;

    // The selection's two ends, first <= last; equal when it is empty.
    virtual std::pair<std::size_t, std::size_t> selection() const = 0;
    // Puts `text` in place of the selection (at the cursor when it is empty).
    virtual void replaceSelection(std::string_view text) = 0;

    virtual bool isReadOnly() const = 0;
    virtual void setReadOnly(bool readOnly) = 0;

    // The font as a name-and-size text; "" when the pane reports none.
    virtual std::string fontName() const = 0;
    virtual void setFontName(std::string_view font) = 0;

    virtual Color backColor() const = 0;
    // Returns the colour the pane had before.
    virtual Color setBackColor(Color color) = 0;

    // Where the text cursor stands, in the pane's own coordinates (x to the
    // right, y downwards from its top-left corner): just below the cursor,
    // kept within the part of the pane that shows text.
    virtual Point cursorPoint() const = 0;
};

}  // namespace stashpad
