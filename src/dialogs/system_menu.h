// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/dialogs.h"

namespace stashpad {

// Leaves only Move, Close and the window list in a dialog's system menu.
void trimSystemMenu(Dialogs& dialogs, WindowHandle dialog);

}  // namespace stashpad
