// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <QPointer>

class QMimeData;

namespace stashpad::x11 {

// The PRIMARY selection: the text the user selects in the pane, offered as
// every X11 text view offers it (a middle click in another program pastes
// it). The selection is taken at once, and its text is made, in LF form,
// only when another program asks for it: selecting in a text of any size
// costs nothing until then. Qt's window serves it, a large text in INCR
// steps; STRING and TEXT, which Qt would turn into Latin-1, are answered
// here with the bytes themselves when they fit one property. The program
// never reads PRIMARY back: its capture watches CLIPBOARD alone.
//
// Create after QGuiApplication, on the GUI thread, and use it only there.
class PrimarySelection {
public:
    PrimarySelection();
    ~PrimarySelection();
    PrimarySelection(const PrimarySelection&) = delete;
    PrimarySelection& operator=(const PrimarySelection&) = delete;

    // Offers the bytes from `first` to `last` of `text` (CR LF form). The
    // buffer is kept, not copied, while the selection is ours.
    void offer(std::shared_ptr<const std::string> text, std::size_t first, std::size_t last);

private:
    class SelectedText;
    class RequestWatch;

    QPointer<QMimeData> offered_;  // Qt deletes it when another program selects
    std::unique_ptr<RequestWatch> watch_;
};

}  // namespace stashpad::x11
