#pragma once

#include <cstdint>

#include "platform/window_system.h"

namespace stashpad {

// Modal dialogs built from the program's templates (IDD_* ids). The dialog's
// own procedure lives in the program; the platform builds the window, runs
// its loop and returns the value the dialog was dismissed with.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual MsgResult runModalDialog(WindowHandle owner, std::uint32_t templateId) = 0;
};

}  // namespace stashpad
