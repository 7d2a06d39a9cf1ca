// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/print_job.h"

#include <cerrno>
#include <string_view>
#include <utility>

namespace stashpad {
namespace {

// Writes the text to the port: 0, or the error code of the open or the write
// that failed.
int printText(const PrintJob& job) {
    PrinterPorts& printers = *job.printers;
    const int device = printers.open(job.port);
    if (device < 0) {
        return -device;
    }
    const std::string_view text = job.jobText.view();
    int error = 0;
    std::size_t written = 0;
    int stalls = 0;
    while (written < text.size()) {
        const long accepted = printers.write(device, text.data() + written, text.size() - written);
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
    printers.close(device);
    return error;
}

// On the main thread: a note beep, or "Error %d printing" owned by the desktop
// and the failure in words, naming the device.
void reportPrintOutcome(MainWindow& window, std::uint32_t port, const std::string& device,
                        bool started, int error) {
    Platform& platform = window.platform;
    FailureNotices& notices = window.failureNotices;
    if (error == 0) {
        platform.sounds.noteBeep();
        notices.succeeded(FailureKind::Print);
        return;
    }
    const std::string what = std::string(started ? "Could not print" : "Could not start printing") +
                             " to LPT" + std::to_string(port) + " (" + device + ")";
    notices.failed(platform.notifier, FailureKind::Print, NoticeUrgency::Normal, window.handle,
                   describeFailure(what, error));
    platform.dialogs.messageBox(NO_WINDOW, "Error " + std::to_string(error) + " printing",
                                MessageBoxKind::Plain, MessageBoxButtons::Ok);
}

}  // namespace

void printWorker(PrintJob job) {
    const int error = printText(job);
    // The box and the beep belong to the main thread.
    job.threads->postToMainThread([report = std::move(job.report), error] { report(error); });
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
    const std::uint32_t port = window.state->settings.printerPort;
    const std::string device = platform.printers->deviceName(port);
    // The report runs only while the program runs (the way back drops it
    // afterwards), so the main window it refers to is still there.
    MainWindow* owner = &window;
    auto job = std::make_shared<PrintJob>(PrintJob{
        active.text, port, platform.printers, platform.threads, [owner, port, device](int error) {
            reportPrintOutcome(*owner, port, device, true, error);
        }});
    const int error =
        platform.threads->start(PRINT_STACK_SIZE, [job] { printWorker(std::move(*job)); });
    if (error != 0) {
        reportPrintOutcome(window, port, device, false, error);
    }
    return 0;
}

}  // namespace stashpad
