// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for the real pane widget: how long showing a clip takes, how long
// Ctrl+End takes, what the read-only view costs in memory besides the clip's
// own bytes (it shows them, it does not copy them), what the clip and its
// view hold together against the text's size, and how the edit control fills
// (its longest stall and the time until all is in) for texts from 1 KB to
// 50 MB and a single long line. Runs on the display it is given
// (QT_QPA_PLATFORM=offscreen needs none):
//
//     QT_QPA_PLATFORM=offscreen build/release/bench/stashpad_pane_timing

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include "base/shared_text.h"
#include "qt/pane/qt_text_pane.h"

namespace {

using stashpad::SharedText;
using stashpad::qt::QtTextPane;

// Filling the edit control is given up after this long.
constexpr double EDIT_LIMIT_MS = 20000;

// A figure of /proc/self/status ("VmRSS", "VmHWM") in MB.
double statusMegabytes(const char* field) {
    double kilobytes = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
                kilobytes = std::atof(line + length + 1);
                break;
            }
        }
        std::fclose(status);
    }
    return kilobytes / 1024;
}

double residentMegabytes() {
    return statusMegabytes("VmRSS");
}

std::string numberedLines(std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    for (std::size_t line = 1; text.size() < size; ++line) {
        text += "line " + std::to_string(line) + " of a text to show in the pane\r\n";
    }
    text.resize(size);
    return text;
}

std::string singleLine(std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        text += "words on one long line ";
    }
    text.resize(size);
    return text;
}

double msSince(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` or for at most `limitMs`, and returns the
// longest time the loop was away (a timer that fires whenever the loop is
// free measures it).
double longestStall(const std::function<bool()>& done, double limitMs, double* total) {
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceBeat;
    sinceBeat.start();
    double longest = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(sinceBeat));
        sinceBeat.restart();
    });
    beat.start();
    while (!done() && msSince(clock) < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    longest = std::max(longest, msSince(sinceBeat));
    *total = msSince(clock);
    return longest;
}

void key(QWidget* control, Qt::Key key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(control, &press);
    QApplication::sendEvent(control, &release);
}

void measure(const char* name, const std::function<std::string()>& make) {
    QWidget window;
    auto* pane = new QtTextPane(&window);
    pane->setGeometry(0, 0, 800, 600);
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();

    // The clip's text, as the program holds it: one shared buffer. What the
    // cases before freed goes back to the system first, so that it is not
    // counted as free room here.
    malloc_trim(0);
    const double idle = residentMegabytes();
    const SharedText clip(make());
    const std::string& text = *clip;
    const double before = residentMegabytes();
    QElapsedTimer clock;
    clock.start();
    pane->setShown(false);
    pane->showText(clip, text.size());
    pane->setShown(true);
    pane->viewer().viewport()->repaint();
    const double show = msSince(clock);
    QCoreApplication::processEvents();
    const double shown = residentMegabytes();
    const double viewMemory = shown - before;
    const double textMegabytes = static_cast<double>(text.size()) / (1 << 20);

    clock.restart();
    key(pane->control(), Qt::Key_End, Qt::ControlModifier);
    pane->viewer().viewport()->repaint();
    const double toEnd = msSince(clock);

    clock.restart();
    key(pane->control(), Qt::Key_Home, Qt::ControlModifier);
    pane->viewer().viewport()->repaint();
    const double toStart = msSince(clock);

    double filled = 0;
    clock.restart();
    pane->setReadOnly(false);
    const double first = msSince(clock);
    const double stall =
        std::max(first, longestStall([&] { return !pane->isLoading(); }, EDIT_LIMIT_MS, &filled));
    filled += first;
    const bool allIn = !pane->isLoading();
    const double editMemory = residentMegabytes() - before;

    clock.restart();
    const std::string back = pane->exportText(0, pane->textLength());
    pane->setReadOnly(true);
    pane->viewer().viewport()->repaint();
    const double leave = msSince(clock);

    std::printf(
        "%-26s show %8.1f ms | Ctrl+End %6.1f ms | Ctrl+Home %6.1f ms | view +%6.1f MB | "
        "edit: longest stall %6.1f ms, %s %8.1f ms, +%7.1f MB | leave %7.1f ms%s | "
        "clip and view +%6.1f MB = %.2f x the text\n",
        name, show, toEnd, toStart, viewMemory, stall, allIn ? "all in after" : "GAVE UP after",
        filled, editMemory, leave, back == text ? "" : " | BYTES CHANGED", shown - idle,
        (shown - idle) / textMegabytes);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("text size and shape        figures (one run each)\n");
    measure("1 KB, 17 lines", [] { return numberedLines(1 << 10); });
    measure("1 MB, 16,000 lines", [] { return numberedLines(1 << 20); });
    measure("1 MB on a single line", [] { return singleLine(1 << 20); });
    measure("50 MB, 800,000 lines", [] { return numberedLines(50 << 20); });
    measure("50 MB on a single line", [] { return singleLine(50 << 20); });
    std::printf("peak resident (VmHWM) %.1f MB, resident now (VmRSS) %.1f MB\n",
                statusMegabytes("VmHWM"), residentMegabytes());
    return 0;
}
