// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "platform/window_system.h"

namespace stashpad {

// The desktop's one system clipboard, text only, with the viewer role.
//
// Every access is bracketed by open() and close(). The change notice reaches
// the registered viewer as MSG_CLIPBOARD_CHANGE: synchronously inside
// writeText() for the program's own write, and synchronously inside
// setViewer() once after registration.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;

    // False when another program holds the clipboard or its text could not be
    // fetched in time. Opens nest on the program's thread: a notice delivered
    // inside setViewer() may open and close the clipboard again.
    virtual bool open(WindowHandle window) = 0;
    virtual void close(WindowHandle window) = 0;

    // The current text with CR LF line breaks, or null when no text is held.
    // The buffer is shared, never changed: a large copy is held once.
    virtual std::shared_ptr<const std::string> readText() = 0;
    // The class of the program whose copy readText() gives (X11's WM_CLASS),
    // or empty when the desktop does not tell or the text is the program's.
    virtual std::string readOwnerClass() = 0;
    // Why the program writes: the user picked a text, or a capture that was
    // just handled makes the program publish (Append, Rotate).
    enum class Write { Pick, AfterCapture };
    // Make `text` the clipboard's text; the clipboard shares it. A write
    // after a capture never takes the clipboard from a copy newer than the
    // one captured: it is dropped then (no notice), and that newer copy
    // arrives as a change of its own.
    virtual void writeText(std::shared_ptr<const std::string> text, Write why) = 0;

    // The text just read is none of the program's (capture is paused): when
    // its owner leaves, the text before it comes back, as after a password.
    virtual void forgetText() = 0;

    // Whether the viewer hears of pastes: each time another program pastes
    // the text the program put on the clipboard, MSG_CLIPBOARD_PASTE reaches
    // the viewer synchronously, before the next paste is answered, so that a
    // text written then is what that next paste gets. False where the
    // desktop does not show pastes or the user did not ask for it.
    virtual bool tellsPastes() const { return false; }

    virtual WindowHandle queryViewer() = 0;
    // Requires the clipboard to be open.
    virtual void setViewer(WindowHandle window) = 0;

    // Which clipboard this is, in the words `stashpad status` gives: "x11",
    // "wayland data control (ext)", "wayland data control (wlr)".
    virtual std::string name() const = 0;
};

}  // namespace stashpad
