// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's byte map without Qt: indexing the lines of a large text,
// mapping it to the edit control's characters, and exporting it after an
// edit, on 50 MB.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "pane/clip_lines.h"
#include "pane/pane_text_map.h"

namespace {

using stashpad::LineIndex;
using stashpad::PaneTextMap;
using stashpad::UnitMap;

// Times the pane's text classes on one text, which is built at the first call and then kept for
// all the benchmarks. Two of them copy it into a shared buffer before their loop, because the map
// takes its bytes that way. The export benchmark also keeps the control's characters in a plain
// string, which stands in for a real edit control.
const std::string& largeText() {
    static const std::string text = [] {
        std::string out;
        for (std::size_t line = 1; out.size() < (50u << 20); ++line) {
            // Each line mixes ASCII, a two-byte character (C3 A9) and FF, which is never valid in
            // UTF-8, so the map cannot treat bytes and characters as one to one.
            out += "line " + std::to_string(line) + " caf\xC3\xA9 \xFF text\r\n";
        }
        return out;
    }();
    return text;
}

void BM_IndexLines(benchmark::State& state) {
    LineIndex index;
    for (auto _ : state) {
        index.build(largeText());
        benchmark::DoNotOptimize(index.lineCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeText().size()));
}
BENCHMARK(BM_IndexLines)->Unit(benchmark::kMillisecond);

void BM_MapToControlCharacters(benchmark::State& state) {
    const auto bytes = std::make_shared<const std::string>(largeText());
    for (auto _ : state) {
        // A new map and an empty string in each pass make every pass convert the text from its
        // first byte.
        UnitMap map(bytes);
        std::u16string units;
        map.readTo(bytes->size(), &units);
        benchmark::DoNotOptimize(units.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_MapToControlCharacters)->Unit(benchmark::kMillisecond);

// The characters of the control after one typed character in the middle.
class Control : public PaneTextMap::Reader {
public:
    std::u16string read(std::size_t position, std::size_t count) const override {
        // A count that runs past the end is cut short, but a position past the end throws.
        return units.substr(position, count);
    }
    std::u16string units;
};

void BM_ExportAfterAnEdit(benchmark::State& state) {
    const auto bytes = std::make_shared<const std::string>(largeText());
    auto map = std::make_shared<UnitMap>(bytes);
    Control control;
    map->readTo(bytes->size(), &control.units);
    PaneTextMap text;
    text.reset(map);
    const std::size_t middle = control.units.size() / 2;
    // Replacing 0 units by 1 inserts the character. The string changes first, because the report
    // that follows gives its new size along with the 0 removed and 1 added. Both happen once,
    // before the loop, so each pass exports the same edited text.
    control.units.replace(middle, 0, 1, u'!');
    text.contentsChanged(middle, 0, 1, control.units.size());
    for (auto _ : state) {
        const auto exported = text.exportText(control);
        benchmark::DoNotOptimize(exported.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_ExportAfterAnEdit)->Unit(benchmark::kMillisecond);

}  // namespace
