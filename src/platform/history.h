// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

namespace stashpad {

// The history of what other programs copied, kept by the desktop beside the
// clips: newest first, searchable, and never holding the program's own texts.
class CopyHistory {
public:
    virtual ~CopyHistory() = default;

    // A text another program copied and the program captured, from a program
    // of class `ownerClass` (empty when unknown). Returns at once: the text is
    // stored off the program's thread, stamped with the time of this call.
    virtual void record(std::shared_ptr<const std::string> text, std::string ownerClass) = 0;
};

}  // namespace stashpad
