// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and loading the clip file through the real profile store, in a
// temporary directory: 1,000 to 100,000 clips of 1 KB, 100 clips of 1 MB, one
// of 50 MB. Loading should grow with the file's size alone.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "linux/real_files.h"

namespace stashpad {
namespace {

using testing::RealStoreApp;
using testing::TempDir;

std::vector<std::string> clipTexts(std::int64_t count, std::int64_t size) {
    std::vector<std::string> texts;
    for (std::int64_t i = 0; i < count; ++i) {
        std::string text = "clip " + std::to_string(i) + "\r\n";
        text.resize(static_cast<std::size_t>(size), static_cast<char>('a' + i % 26));
        texts.push_back(std::move(text));
    }
    return texts;
}

// Saves the list into an empty directory: the whole file is written.
void BM_SaveClips(benchmark::State& bench) {
    TempDir dir;
    RealStoreApp app(dir.path());
    app.setTexts(clipTexts(bench.range(0), bench.range(1)));
    for (auto _ : bench) {
        bench.PauseTiming();
        std::filesystem::remove(app.clipFile());
        bench.ResumeTiming();
        if (!app.save()) {
            bench.SkipWithError("save failed");
        }
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0) * bench.range(1));
}

// Saves the same list again: each value is found unchanged, nothing written.
void BM_SaveUnchangedClips(benchmark::State& bench) {
    TempDir dir;
    RealStoreApp app(dir.path());
    app.setTexts(clipTexts(bench.range(0), bench.range(1)));
    app.save();
    for (auto _ : bench) {
        if (!app.save()) {
            bench.SkipWithError("save failed");
        }
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0) * bench.range(1));
}

// Each save follows a change of the first clip, as after a capture: the file
// is written again, the other values as they were.
void BM_SaveOneChangedClip(benchmark::State& bench) {
    TempDir dir;
    RealStoreApp app(dir.path());
    app.setTexts(clipTexts(bench.range(0), bench.range(1)));
    app.save();
    std::string first = clipTexts(1, bench.range(1)).front();
    for (auto _ : bench) {
        bench.PauseTiming();
        first[0] = first[0] == 'c' ? 'C' : 'c';
        app.window.state->clips[0].text = first;
        bench.ResumeTiming();
        if (!app.save()) {
            bench.SkipWithError("save failed");
        }
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0) * bench.range(1));
}

void BM_LoadClips(benchmark::State& bench) {
    TempDir dir;
    {
        RealStoreApp app(dir.path());
        app.setTexts(clipTexts(bench.range(0), bench.range(1)));
        app.save();
    }
    RealStoreApp app(dir.path());
    timespec stamp{1000000000, 0};
    for (auto _ : bench) {
        // A new modification time, as after another instance's save.
        bench.PauseTiming();
        ++stamp.tv_sec;
        const timespec times[2] = {stamp, stamp};
        ::utimensat(AT_FDCWD, app.clipFile().c_str(), times, 0);
        bench.ResumeTiming();
        if (!app.load()) {
            bench.SkipWithError("load failed");
        }
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0) * bench.range(1));
}

constexpr std::int64_t KB = 1024;
constexpr std::int64_t MB = 1024 * KB;

BENCHMARK(BM_SaveClips)
    ->Args({10000, KB})
    ->Args({100, MB})
    ->Args({1, 50 * MB})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchangedClips)
    ->Args({10000, KB})
    ->Args({100, MB})
    ->Args({1, 50 * MB})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChangedClip)
    ->Args({10000, KB})
    ->Args({100, MB})
    ->Args({1, 50 * MB})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadClips)
    ->Args({1000, KB})
    ->Args({10000, KB})
    ->Args({100000, KB})
    ->Args({100, MB})
    ->Args({1, 50 * MB})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stashpad
