#include "print/print_job.h"

#include <cerrno>
#include <memory>

namespace stashpad {

void printWorker(PrintJob job, PrinterPorts& printers, Threads& threads, Dialogs& dialogs,
                 Sounds& sounds) {
    int error = 0;
    const int device = printers.open(job.port);
    if (device < 0) {
        error = -device;
    } else {
        std::size_t written = 0;
        int stalls = 0;
        while (written < job.jobText.size()) {
            const long accepted =
                printers.write(device, job.jobText.data() + written, job.jobText.size() - written);
            if (accepted < 0) {
                error = static_cast<int>(-accepted);
                break;
            }
            // A device that keeps accepting nothing would never let the job end.
            stalls = accepted == 0 ? stalls + 1 : 0;
            if (stalls >= PRINT_STALL_LIMIT) {
                error = EIO;
                break;
            }
            written += static_cast<std::size_t>(accepted);
        }
    }
    // The box and the beep belong to the main thread.
    threads.postToMainThread([error, &dialogs, &sounds] {
        if (error != 0) {
            dialogs.messageBox(NO_WINDOW, "Error " + std::to_string(error) + " printing",
                               MessageBoxKind::Plain, MessageBoxButtons::Ok);
        } else {
            sounds.noteBeep();
        }
    });
    if (device >= 0) {
        printers.close(device);
    }
}

MsgResult printActiveClip(MainWindow& window) {
    Platform& platform = window.platform;
    const Clip& active = activeClip(*window.state);
    if (isEmptyClip(active)) {
        platform.dialogs.messageBox(window.handle,
                                    "Nothing to print.  The active clipboard is empty.",
                                    MessageBoxKind::Plain, MessageBoxButtons::Ok);
        return 0;
    }
    if (!platform.threads || !platform.printers) {
        return 0;
    }
    auto job =
        std::make_shared<PrintJob>(PrintJob{*active.text, window.state->settings.printerPort});
    PrinterPorts& printers = *platform.printers;
    Threads& threads = *platform.threads;
    Dialogs& dialogs = platform.dialogs;
    Sounds& sounds = platform.sounds;
    threads.start(PRINT_STACK_SIZE, [job, &printers, &threads, &dialogs, &sounds] {
        printWorker(std::move(*job), printers, threads, dialogs, sounds);
    });
    return 0;
}

}  // namespace stashpad
