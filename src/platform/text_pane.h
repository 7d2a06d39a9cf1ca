#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace stashpad {

// A colour as the window system stores it: a signed 32-bit RGB value.
using Color = std::int32_t;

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
};

}  // namespace stashpad
