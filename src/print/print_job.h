#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/main_window.h"

namespace stashpad {

inline constexpr std::size_t PRINT_STACK_SIZE = 16384;
// Writes in a row that accept nothing before the job gives up.
inline constexpr int PRINT_STALL_LIMIT = 10;

// What a print worker gets: its own copy of the text and the port number.
struct PrintJob {
    std::string jobText;
    std::uint32_t port;
};

// "Now" of Print Clipboard: prints the active clip on a worker thread.
MsgResult printActiveClip(MainWindow& window);

// The worker's body: writes the whole text to the port and reports the
// outcome on the main thread, a note beep or "Error %d printing".
void printWorker(PrintJob job, PrinterPorts& printers, Threads& threads, Dialogs& dialogs,
                 Sounds& sounds);

}  // namespace stashpad
