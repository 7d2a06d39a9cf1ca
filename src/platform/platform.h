// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/help_system.h"
#include "platform/history.h"
#include "platform/notifier.h"
#include "platform/printer.h"
#include "platform/profile_store.h"
#include "platform/program_desktop.h"
#include "platform/recovery_store.h"
#include "platform/sounds.h"
#include "platform/threads.h"
#include "platform/timers.h"
#include "platform/window_system.h"

namespace stashpad {

// The desktop facilities the program reaches, handed in at start-up.
struct Platform {
    WindowSystem& windows;
    SystemClipboard& clipboard;
    Timers& timers;
    Sounds& sounds;
    Dialogs& dialogs;
    ProfileStore& profile;
    Files& files;
    Clock& clock;
    HelpSystem* help = nullptr;  // none when the help library is missing
    // Shared with the print jobs, which may outlive the program's run.
    std::shared_ptr<Threads> threads{};
    std::shared_ptr<PrinterPorts> printers{};
    // Where failures are told in words; none: they are only heard.
    Notifier* notifier = nullptr;
    // Where captured texts are also recorded; none: they are not.
    CopyHistory* history = nullptr;
    // Where the clips are kept while the program runs, for a run that ends
    // without closing; none: they are not.
    RecoveryStore* recovery = nullptr;
    // What only the desktop does for the program's commands; none: nothing.
    ProgramDesktop* desktop = nullptr;
};

}  // namespace stashpad
