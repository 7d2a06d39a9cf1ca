// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of loading and of saving a large clip file through the real
// profile store, against the file's size and the text's.
//   stashpad_clip_file_memory [MEGABYTES]   (default 200)
// Each step runs in a child process of its own. A save is measured from the
// moment the text is in the list: its peak resident size above that (the
// idle memory), for a first save and for a save of a changed text over the
// file the first one wrote. Loading is measured as a whole (ru_maxrss).

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "linux/real_files.h"

namespace {

using stashpad::Clip;
using stashpad::testing::RealStoreApp;

// Runs `body` in a child, which reports a figure in MB through a pipe;
// returns it, or the child's peak resident size when it reports none.
double inChild(const std::function<double()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const double figure = body();
        if (::write(fds[1], &figure, sizeof figure) != sizeof figure) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    double figure = -1;
    const bool reported = ::read(fds[0], &figure, sizeof figure) == sizeof figure;
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a step failed\n");
        std::exit(1);
    }
    return reported && figure >= 0 ? figure : static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in MB.
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix)) {
            return std::atof(line.c_str() + prefix.size()) / 1024.0;
        }
    }
    return 0;
}

// Lets the peak resident size start again from the present one.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

// A text of `size` bytes that is no valid UTF-8, so that it is stored with
// escapes: every 4099th byte is one beyond ASCII.
std::string largeText(std::size_t size, char fill) {
    std::string text(size, fill);
    for (std::size_t i = 0; i < text.size(); i += 4099) {
        text[i] = static_cast<char>(0x80 + i % 64);
    }
    return text;
}

// Puts `text` as the only clip, without a copy, and saves; returns the
// save's peak above the memory before it.
double savePeakAboveIdle(RealStoreApp& app, std::string text) {
    app.window.state->clips.clear();
    app.window.state->clips.push_back(Clip{std::move(text), std::nullopt});
    app.window.state->activeIndex = 0;
    const double idle = statusMegabytes("VmRSS");
    if (!resetPeak()) {
        return -1;
    }
    if (!app.save()) {
        std::fprintf(stderr, "save failed\n");
        std::_Exit(1);
    }
    return statusMegabytes("VmHWM") - idle;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
    stashpad::testing::TempDir dir;
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;

    const double firstSave = inChild([&] {
        RealStoreApp app(dir.path());
        return savePeakAboveIdle(app, largeText(size, 'x'));
    });
    struct stat st {};
    ::stat((dir / "clips/Stashpad.INI").c_str(), &st);
    const double fileMegabytes = static_cast<double>(st.st_size) / (1 << 20);
    const double changedSave = inChild([&] {
        RealStoreApp app(dir.path());
        return savePeakAboveIdle(app, largeText(size, 'y'));
    });

    const double loadPeak = inChild([&] {
        RealStoreApp app(dir.path());
        if (!app.load() || app.window.state->clips[0].text->size() != size) {
            std::fprintf(stderr, "load failed\n");
            std::_Exit(1);
        }
        return -1.0;  // the whole child's peak
    });
    const double saveLimit = 1.5 * static_cast<double>(megabytes);
    const double loadLimit = 2 * fileMegabytes + 50;
    const auto verdict = [](double figure, double limit) {
        return figure < limit ? "within" : "OVER";
    };
    std::printf("text %ld MB, file %.0f MB\n", megabytes, fileMegabytes);
    std::printf("first save: peak %.0f MB above idle, limit 1.5 x text = %.0f MB: %s\n", firstSave,
                saveLimit, verdict(firstSave, saveLimit));
    std::printf("save of a changed text: peak %.0f MB above idle: %s\n", changedSave,
                verdict(changedSave, saveLimit));
    std::printf("load: peak %.0f MB, limit 2 x file + 50 MB = %.0f MB: %s\n", loadPeak, loadLimit,
                verdict(loadPeak, loadLimit));
    const bool within = firstSave < saveLimit && changedSave < saveLimit && loadPeak < loadLimit;
    return within ? 0 : 1;
}
