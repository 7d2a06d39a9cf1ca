// SPDX-License-Identifier: GPL-3.0-or-later
// Capture of one copied text in each mode, and name derivation, for texts of
// 1 KB, 1 MB and 50 MB. Each capture includes the one copy of the text that
// reading the clipboard makes.

#include <benchmark/benchmark.h>

#include "clips/capture.h"
#include "clips/labels.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;

std::string textOfSize(std::size_t size, char fill) {
    std::string text(size, fill);
    for (std::size_t i = 79; i < size; i += 80) {
        text[i - 1] = '\r';
        text[i] = '\n';
    }
    return text;
}

void setUp(AppHarness& app, CaptureMode mode) {
    app.setMode(mode);
    for (Clip& clip : app.state().clips) {
        clip.text = "short clip";
    }
}

void BM_CaptureSliding(benchmark::State& bench) {
    AppHarness app;
    setUp(app, CaptureMode::Sliding);
    const std::string texts[2] = {textOfSize(bench.range(0), 'a'), textOfSize(bench.range(0), 'b')};
    int i = 0;
    for (auto _ : bench) {
        captureText(app.window, app.state(), texts[i ^= 1]);
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0));
}

void BM_CaptureFixed(benchmark::State& bench) {
    AppHarness app;
    setUp(app, CaptureMode::Fixed);
    const std::string text = textOfSize(bench.range(0), 'a');
    for (auto _ : bench) {
        captureText(app.window, app.state(), text);
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0));
}

// Appends to a clip of 1 KB, which is reset first so that it does not grow
// from one iteration to the next. The combined text is published.
void BM_CaptureAppend(benchmark::State& bench) {
    AppHarness app;
    setUp(app, CaptureMode::Append);
    const std::string base = textOfSize(1024, 'z');
    const std::string text = textOfSize(bench.range(0), 'a');
    for (auto _ : bench) {
        app.state().clips[0].text = base;
        captureText(app.window, app.state(), text);
        app.clipboard.writes.clear();
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0));
}

// Rotate discards the copy and publishes the next clip, here as large as the
// copied text.
void BM_CaptureRotate(benchmark::State& bench) {
    AppHarness app;
    setUp(app, CaptureMode::Rotate);
    const std::string text = textOfSize(bench.range(0), 'a');
    for (Clip& clip : app.state().clips) {
        clip.text = text;
    }
    for (auto _ : bench) {
        captureText(app.window, app.state(), text);
        app.clipboard.writes.clear();
        app.sounds.events.clear();
    }
    bench.SetBytesProcessed(bench.iterations() * bench.range(0));
}

void BM_DeriveClipName(benchmark::State& bench) {
    std::string text = textOfSize(bench.range(0), 'a');
    text.replace(0, 3, "   ");
    for (auto _ : bench) {
        benchmark::DoNotOptimize(deriveClipName(text));
    }
}

constexpr std::int64_t KB = 1024;
constexpr std::int64_t MB = 1024 * 1024;

BENCHMARK(BM_CaptureSliding)->Arg(KB)->Arg(MB)->Arg(50 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureFixed)->Arg(KB)->Arg(MB)->Arg(50 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureAppend)->Arg(KB)->Arg(MB)->Arg(50 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureRotate)->Arg(KB)->Arg(MB)->Arg(50 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveClipName)->Arg(KB)->Arg(MB)->Arg(50 * MB);

}  // namespace
}  // namespace stashpad
