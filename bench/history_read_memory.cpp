// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of reading one large history entry, against the entry's size:
//   stashpad_history_read_memory [MEGABYTES]   (default 200)
// One entry of that many megabytes (lines ended by CR LF) is recorded; then,
// from idle, `stashpad history --null`'s answer is made (the text with LF
// line ends), the same answer filtered by a text found only at the entry's
// end (the check reads it all), and the history window's fetch of the
// whole text. For each: the
// peak resident size above idle and what stays after the answer is dropped,
// in MB and as a multiple of the entry. The goal: a peak under 1.2 times the
// entry, and nothing kept.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include "app/remote_protocol.h"
#include "qt/history/history_files.h"
#include "qt/history/qt_history.h"

namespace {

using namespace stashpad;

double statusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
        }
    }
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void waitFor(const bool& done) {
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Runs `step` from idle and prints its peak and what it keeps.
void measure(const char* what, double entryMb, const std::function<void()>& step) {
    malloc_trim(0);
    const double idle = statusMb("VmRSS");
    resetPeak();
    step();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    const double peak = statusMb("VmHWM") - idle;
    const double kept = statusMb("VmRSS") - idle;
    std::printf("%-22s peak %7.1f MB above idle (%.2fx the entry), kept %7.1f MB\n", what, peak,
                peak / entryMb, kept);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("history.sqlite")).toStdString();
    qt::QtHistory history(path, qt::recoveryPathFor(path, "bench"),
                          {true, {10, std::uint64_t{4} << 30}}, [](std::string_view text) {
                              std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()),
                                           text.data());
                          });
    std::size_t expected = 0;
    {
        auto text = std::make_shared<std::string>();
        text->reserve(megabytes << 20);
        for (std::size_t n = 0; text->size() + 64 < (megabytes << 20); ++n) {
            const std::string line = "line " + std::to_string(n) + " of a large copy\r\n";
            text->append(line);
            expected += line.size() - 1;
        }
        text->append("The end");
        expected += 7;
        history.record(std::move(text), "bench");
    }
    const double entryMb = static_cast<double>(expected) / (1 << 20);

    std::int64_t id = 0;
    bool listed = false;
    history.search({}, 1, [&](std::vector<qt::HistoryLine> lines) {
        id = lines.empty() ? 0 : lines.front().id;
        listed = true;
    });
    waitFor(listed);

    bool right = false;
    measure("history --null", entryMb, [&] {
        bool answered = false;
        HistoryQuery query;
        query.nullSeparated = true;
        history.answer(query, [&](RemoteReply reply) {
            right = reply.bytes.size() == expected + 1;
            answered = true;
        });
        waitFor(answered);
    });
    measure("history --null END", entryMb, [&] {
        bool answered = false;
        HistoryQuery query;
        query.nullSeparated = true;
        query.filter = "the END";
        history.answer(query, [&](RemoteReply reply) {
            right = right && reply.bytes.size() == expected + 1;
            answered = true;
        });
        waitFor(answered);
    });
    measure("window's whole text", entryMb, [&] {
        bool fetched = false;
        history.fetchText(id, [&](std::shared_ptr<const std::string> text) {
            right = right && text && text->size() > expected;
            fetched = true;
        });
        waitFor(fetched);
    });
    if (!right) {
        std::fprintf(stderr, "the answers do not hold the whole entry\n");
        return 1;
    }
    return 0;
}
