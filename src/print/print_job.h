// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/shared_text.h"
#include "common/main_window.h"

namespace stashpad {

inline constexpr std::size_t PRINT_STACK_SIZE = 16384;
// Writes in a row that accept nothing before the job gives up.
inline constexpr int PRINT_STALL_LIMIT = 10;

// What a print worker owns: a share of the text (which nobody changes) and
// the port number, a share of the printer ports and of the way back to the
// main thread, and what to do there with the outcome. A job still writing
// when the program ends therefore touches nothing that has gone: its report
// is dropped instead.
struct PrintJob {
    SharedText jobText;
    std::uint32_t port = 1;
    std::shared_ptr<PrinterPorts> printers;
    std::shared_ptr<Threads> threads;
    // Runs on the main thread: 0, or the system's error code.
    std::function<void(int error)> report;
};

// "Now" of Print Clipboard: prints the active clip on a worker thread.
MsgResult printActiveClip(MainWindow& window);

// The worker's body: writes the whole text to the port and hands the outcome
// to the main thread.
void printWorker(PrintJob job);

}  // namespace stashpad
