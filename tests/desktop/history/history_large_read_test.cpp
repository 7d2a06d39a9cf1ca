// SPDX-License-Identifier: GPL-3.0-or-later
// Reading whole history entries: the bytes come out exactly, with CR LF made
// LF across the pieces they are read in, and `history --null`'s answer of a
// large entry costs about its size once, on the process's peak resident size.
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/remote_commands.h"
#include "app/remote_protocol.h"
#include "offscreen_application.h"
#include "qt/history/history_database.h"
#include "qt/history/history_files.h"
#include "qt/history/qt_history.h"

namespace stashpad::testing {
namespace {

using qt::HistoryDatabase;
using qt::HistoryEntry;

constexpr std::size_t PIECE = 1 << 16;  // what the reader takes at a time

class HistoryLargeReadTest : public ::testing::Test, public WithApplication {
protected:
    std::string historyPath() const {
        return QFile::encodeName(dir_.path()).toStdString() + "/stashpad/history.sqlite";
    }
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/stashpad-history-XXXXXX")};
};

// `size` bytes of lines ended by CR LF, with `tail` after them.
std::string crLfText(std::size_t size, const std::string& tail = {}) {
    std::string text;
    for (std::size_t n = 0; text.size() + tail.size() < size; ++n) {
        text += "line " + std::to_string(n) + "\r\n";
    }
    text.resize(size - tail.size());
    return text + tail;
}

TEST_F(HistoryLargeReadTest, WholeTextsComeOutExactlyWithLfLineEndsAcrossPieces) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"a CR at the end", "one\r\ntwo\r"},
        {"lone CRs stay", "a\rb\r\rc\r\n"},
        {"CR LF split between pieces", std::string(PIECE - 1, 'x') + "\r\n" + "after"},
        {"CR as a piece's last byte, no LF", std::string(PIECE - 1, 'x') + "\rnext"},
        {"CR LF right after a piece", std::string(PIECE, 'x') + "\r\n"},
        {"over a megabyte, CR at the end", crLfText((3u << 20) + 17, "\r")},
        {"over a megabyte, no CR", std::string((2u << 20) + 5, '\0') + "end"},
    };
    HistoryDatabase db(historyPath(), {100, std::uint64_t{1} << 30});
    ASSERT_EQ(db.open().state, qt::HistoryOpenResult::State::Opened);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.record(c.text, "xterm", 1000));
        const std::vector<HistoryEntry> newest = db.search("", 1);
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(db.text(newest[0].id), c.text);
        std::string out = "before";
        ASSERT_TRUE(db.appendText(newest[0].id, true, out));
        EXPECT_TRUE(out == "before" + toLfLineEnds(c.text));
    }
    std::string out = "kept";
    EXPECT_FALSE(db.appendText(123456789, true, out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(db.text(123456789), std::nullopt);
}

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STASHPAD_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STASHPAD_SANITIZER_ALLOCATOR 1
#endif
#endif

// The answer is the one copy of the entry the read needs: SQLite's value,
// the driver's, the line-end conversion and the memory map of the file made
// five times as much. A filter that is found only at the entry's end makes
// the check read all of it first, in pieces.
TEST_F(HistoryLargeReadTest, HistoryNullOfALargeEntryPeaksNearItsSizeAndGivesItBack) {
    constexpr std::size_t SIZE = 64u << 20;
    struct Case {
        const char* name;
        std::string filter;
    };
    const std::vector<Case> cases = {
        {"every entry", ""},
        {"filtered, the match at the very end", "the END of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = historyPath();
        QFile::remove(QFile::decodeName(QByteArray::fromStdString(path)));
        qt::QtHistory history(path, qt::recoveryPathFor(path, "test"),
                              {true, {10, std::uint64_t{1} << 30}}, [](std::string_view) {});
        std::string expected;
        {
            auto text = std::make_shared<std::string>(crLfText(SIZE, "The end of it"));
            expected = toLfLineEnds(*text) + '\0';
            history.record(std::move(text), "xterm");
            // A shorter entry beside it, which the filter leaves out.
            history.record(std::make_shared<std::string>("short"), "xterm");
        }
        bool listed = false;
        history.search({}, 1, [&](std::vector<qt::HistoryLine>) { listed = true; });
        while (!listed) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (c.filter.empty()) {
            expected = "short" + std::string(1, '\0') + expected;
        }
        const std::size_t expectedSize = expected.size();
        const std::size_t expectedHash = std::hash<std::string>()(expected);
        expected = std::string();
        malloc_trim(0);
        const double idle = statusMb("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on

        bool answered = false;
        bool whole = false;
        HistoryQuery query;
        query.nullSeparated = true;
        query.filter = c.filter;
        history.answer(query, [&](RemoteReply reply) {
            whole = reply.bytes.size() == expectedSize &&
                    std::hash<std::string>()(reply.bytes) == expectedHash;
            answered = true;
        });
        while (!answered) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        EXPECT_TRUE(whole);
#ifdef STASHPAD_SANITIZER_ALLOCATOR
        // The sanitizer's allocator holds freed blocks back and adds its own
        // shadow: resident sizes say nothing of the program's copies there.
        continue;
#endif
        const double entryMb = static_cast<double>(SIZE) / (1 << 20);
        EXPECT_LT(statusMb("VmHWM") - idle, 1.5 * entryMb);
        EXPECT_LT(statusMb("VmRSS") - idle, 0.5 * entryMb);
    }
}

}  // namespace
}  // namespace stashpad::testing
