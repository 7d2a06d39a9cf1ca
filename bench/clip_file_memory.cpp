// Peak memory of loading and of saving a large clip file through the real
// profile store, against the file's size.
//   stashpad_clip_file_memory [MEGABYTES]   (default 200)
// Each step runs in a child process of its own, so its peak resident size
// (ru_maxrss) is its own.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "linux/real_files.h"

namespace {

using stashpad::testing::RealStoreApp;

// Runs `body` in a child and returns its peak resident size in MB.
double peakMegabytes(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
    stashpad::testing::TempDir dir;
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;

    const double savePeak = peakMegabytes([&] {
        RealStoreApp app(dir.path());
        std::string text(size, 'x');
        for (std::size_t i = 0; i < text.size(); i += 4099) {
            text[i] = static_cast<char>(0x80 + i % 64);  // bytes that need escapes
        }
        app.setTexts({std::move(text)});
        if (!app.save()) {
            std::fprintf(stderr, "save failed\n");
            std::_Exit(1);
        }
    });
    struct stat st {};
    ::stat((dir / "clips/Stashpad.INI").c_str(), &st);
    const double fileMegabytes = static_cast<double>(st.st_size) / (1 << 20);

    const double loadPeak = peakMegabytes([&] {
        RealStoreApp app(dir.path());
        if (!app.load() || app.window.state->clips[0].text->size() != size) {
            std::fprintf(stderr, "load failed\n");
            std::_Exit(1);
        }
    });
    std::printf("text %ld MB, file %.0f MB\n", megabytes, fileMegabytes);
    std::printf("save: peak %.0f MB (the text itself %ld MB)\n", savePeak, megabytes);
    std::printf("load: peak %.0f MB, limit 2 x file + 50 MB = %.0f MB: %s\n", loadPeak,
                2 * fileMegabytes + 50, loadPeak < 2 * fileMegabytes + 50 ? "within" : "OVER");
    return loadPeak < 2 * fileMegabytes + 50 ? 0 : 1;
}
