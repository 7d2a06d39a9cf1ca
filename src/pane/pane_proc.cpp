#include "pane/pane_proc.h"

#include "persist/settings.h"

namespace stashpad {

ProcResult paneProc(MainWindow& window, std::uint32_t msg, MsgParam, MsgParam) {
    switch (msg) {
        case MSG_SAVE_APPLICATION:
            if (window.state) {
                savePaneState(window);
            }
            return PASS_ON;
        default:
            return PASS_ON;
    }
}

}  // namespace stashpad
