// SPDX-License-Identifier: GPL-3.0-or-later
// Clip services on a list of 10,000 clips of 100 bytes each.

#include <benchmark/benchmark.h>

#include "clips/capture.h"
#include "clips/services.h"
#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;

// Times clip services, run through an application harness built on fakes, when the list is long.
// Each benchmark makes its own harness and fills the list before its loop, so no benchmark sees
// another's clips. Each pass runs one service and then clears the fakes' records; that clearing
// sits inside the loop, so its small cost is part of every figure.
constexpr std::uint32_t LIST_SIZE = 10000;

void fill(AppHarness& app, std::uint32_t count) {
    app.state().clips.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        app.state().clips.push_back(Clip{std::string(100, 'a' + i % 26), std::nullopt});
    }
    app.state().activeIndex = count / 2;
}

// Without this the fakes' records would pile up from pass to pass, and later passes would carry
// the weight of earlier ones.
void settle(AppHarness& app) {
    app.clipboard.writes.clear();
    app.pane.log.clear();
    app.windows.titleHistory.clear();
    app.windows.sent.clear();
    app.dialogs.opened.clear();
    app.sounds.events.clear();
}

void BM_Switch(benchmark::State& bench) {
    AppHarness app;
    fill(app, LIST_SIZE);
    std::uint32_t index = 0;
    for (auto _ : bench) {
        // 7919 shares no factor with 10,000, so the index (7919, 5838, 3757, ...) visits each clip
        // once before it repeats.
        switchActiveClip(app.window, index = (index + 7919) % LIST_SIZE);
        settle(app);
    }
}

void BM_PrevNext(benchmark::State& bench) {
    AppHarness app;
    fill(app, LIST_SIZE);
    const auto id = static_cast<std::uint32_t>(bench.range(0));
    for (auto _ : bench) {
        app.command(id);
        settle(app);
    }
}

// Runs a fixed number of times so that the list stays near 10,000 clips.
void BM_Create(benchmark::State& bench) {
    AppHarness app;
    fill(app, LIST_SIZE);
    for (auto _ : bench) {
        app.command(IDM_CREATE);
        // Back to the middle, so that each pass starts from the same index whatever the command
        // did to it.
        app.state().activeIndex = LIST_SIZE / 2;
        settle(app);
    }
}

void BM_Destroy(benchmark::State& bench) {
    AppHarness app;
    // The 1000 extra clips match the 1000 iterations set at registration: with one clip removed a
    // pass, the list shrinks from 11,000 to no less than 10,000.
    fill(app, LIST_SIZE + 1000);
    for (auto _ : bench) {
        app.state().activeIndex = LIST_SIZE / 2;
        runClipService(app.window, IDM_DESTROY);
        settle(app);
    }
}

void BM_Rotate(benchmark::State& bench) {
    AppHarness app;
    fill(app, LIST_SIZE);
    app.setMode(CaptureMode::Rotate);
    for (auto _ : bench) {
        captureText(app.window, app.state(), std::nullopt);
        settle(app);
    }
}

BENCHMARK(BM_Switch);
BENCHMARK(BM_PrevNext)->Arg(IDM_PREV)->Arg(IDM_NEXT);
BENCHMARK(BM_Create)->Iterations(1000);
BENCHMARK(BM_Destroy)->Iterations(1000);
BENCHMARK(BM_Rotate);

}  // namespace
}  // namespace stashpad
