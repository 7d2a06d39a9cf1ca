// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/help.h"

namespace stashpad {

void showHelpPanel(MainWindow& window, std::uint32_t panel) {
    if (window.platform.help != nullptr) {
        // Only the low 16 bits are passed on: 32776 stays as it is, while 0x10047 would become
        // 0x47.
        window.platform.help->displayPanel(window.handle, panel & 0xFFFFu);
    }
}

}  // namespace stashpad
