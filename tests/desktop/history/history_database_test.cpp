// SPDX-License-Identifier: GPL-3.0-or-later
// The history database and its worker on real files in a private temporary
// directory: recording, moving to the top and trimming; case-folded
// substring search against a plain reference; damaged and unusable files;
// the files' modes; the recovery record; the worker's batching, failure
// notices and shutdown.

#include "qt/history/history_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "qt/history/history_worker.h"

namespace stashpad::testing {
namespace {

using qt::HistoryDatabase;
using qt::HistoryEntry;
using qt::HistoryLimits;
using qt::HistoryOpenResult;
using qt::HistoryWorker;
using qt::RecoveryDatabase;
using qt::RecoverySnapshot;
using State = HistoryOpenResult::State;

// Runs the history and recovery databases directly, then through HistoryWorker, and checks the
// outcome by reading it back, often through a second object on the same file. HistoryTest gives
// each test a new temporary directory and the application that the worker's callbacks need. Search
// results are compared with a plain search over texts folded by referenceFold(). With the worker,
// calls return at once and answers come through the event loop, so those tests wait with
// qWaitFor() before they look. The order in which objects are destroyed matters there, as it ends
// the worker.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the bytes are flushed and the file closed at the end of the
// statement, before anyone opens it.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that can't be examined gives 0, so a check for 0600 also fails when the file is missing.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

class HistoryTest : public ::testing::Test, public WithApplication {
protected:
    std::string dirPath() const { return QFile::encodeName(dir_.path()).toStdString(); }
    // The fixture doesn't make the stashpad directory; open() has to.
    std::string historyPath() const { return dirPath() + "/stashpad/history.sqlite"; }
    std::string recoveryPath() const { return dirPath() + "/stashpad/recovery.default.sqlite"; }

    // Every entry's whole text, newest first.
    static std::vector<std::string> texts(HistoryDatabase& db) {
        // An empty filter matches every entry. One that is listed but has no text shows up as
        // "<missing>" instead of shortening the list.
        std::vector<std::string> out;
        for (const HistoryEntry& entry : db.search("", 100000)) {
            out.push_back(db.text(entry.id).value_or("<missing>"));
        }
        return out;
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/stashpad-history-XXXXXX")};
};

// ---- Recording

struct Copy {
    std::string text;
    std::string owner = "xterm";
};

// The name also serves as the name of the case's database file, so it has to be unique and fit for
// a path.
struct RecordCase {
    const char* name;
    // First the number of entries, then the bytes: {2, 1000} keeps two entries.
    HistoryLimits limits;
    std::vector<Copy> copies;
    std::vector<std::string> newestFirst;
};

TEST_F(HistoryTest, RecordMovesEqualTextsToTheTopAndKeepsToTheLimits) {
    // One byte more than the limit of 10 in the case that uses it.
    const std::string big(11, 'x');
    // With the limit of 10 bytes, "aaaa" and "bbbb" make 8; "cccc" would make 12, so "aaaa" goes
    // and 8 are left. In the case of the moved entry the second "a" leaves "b" the oldest, so "c"
    // pushes out "b".
    const std::vector<RecordCase> cases = {
        {"distinct texts, newest first", {}, {{"a"}, {"b"}, {"c"}}, {"c", "b", "a"}},
        {"an equal text moves to the top", {}, {{"a"}, {"b"}, {"c"}, {"a"}}, {"a", "c", "b"}},
        {"the entry limit drops the oldest", {2, 1000}, {{"a"}, {"b"}, {"c"}}, {"c", "b"}},
        {"a moved entry is no longer the oldest",
         {2, 1000},
         {{"a"}, {"b"}, {"a"}, {"c"}},
         {"c", "a"}},
        {"the byte limit drops the oldest",
         {100, 10},
         {{"aaaa"}, {"bbbb"}, {"cccc"}},
         {"cccc", "bbbb"}},
        {"a text above the byte limit is not kept", {100, 10}, {{"aaaa"}, {big}}, {"aaaa"}},
        {"an empty text is an entry", {}, {{"a"}, {""}, {""}}, {"", "a"}},
        {"texts differing only in case are two", {}, {{"Word"}, {"word"}}, {"word", "Word"}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dirPath() + "/" + c.name + ".sqlite";
        std::int64_t time = 1000;
        {
            // Lives in a block of its own, so the file is closed before it is opened again below.
            HistoryDatabase db(path, c.limits);
            ASSERT_EQ(db.open().state, State::Opened);
            for (const Copy& copy : c.copies) {
                // This holds for the text above the byte limit as well: leaving it out isn't
                // reported as a failure.
                ASSERT_TRUE(db.record(copy.text, copy.owner, time++));
            }
            EXPECT_EQ(texts(db), c.newestFirst);
        }
        // What was written is there after opening again.
        HistoryDatabase db(path, c.limits);
        ASSERT_EQ(db.open().state, State::Opened);
        EXPECT_EQ(texts(db), c.newestFirst);
        // Only the texts count towards the total; the five bytes of each "xterm" are not in it.
        std::uint64_t bytes = 0;
        for (const std::string& text : c.newestFirst) {
            bytes += text.size();
        }
        EXPECT_EQ(db.count(), c.newestFirst.size());
        EXPECT_EQ(db.totalBytes(), bytes);
    }
}

TEST_F(HistoryTest, MovingToTheTopKeepsTheIdAndTakesTheNewTimeAndOwner) {
    HistoryDatabase db(historyPath());
    ASSERT_EQ(db.open().state, State::Opened);
    ASSERT_TRUE(db.record("same", "first", 100));
    ASSERT_TRUE(db.record("other", "second", 200));
    // Taken before the same text is recorded again, to show that the entry is moved and not
    // replaced by one with a new id.
    const std::int64_t id = db.search("same", 10).at(0).id;
    ASSERT_TRUE(db.record("same", "third", 300));

    const std::vector<HistoryEntry> entries = db.search("", 10);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, id);
    EXPECT_EQ(entries[0].timeMs, 300);
    EXPECT_EQ(entries[0].ownerClass, "third");
    // Found by its new place alone: the old one no longer answers a search.
    EXPECT_EQ(db.search("same", 10).size(), 1u);

    // A removed entry has to go from the list, from the search and from the lookup by id, so all
    // three are asked.
    ASSERT_TRUE(db.remove(id));
    EXPECT_EQ(texts(db), std::vector<std::string>{"other"});
    EXPECT_TRUE(db.search("same", 10).empty());
    EXPECT_FALSE(db.text(id).has_value());
    ASSERT_TRUE(db.clear());
    EXPECT_EQ(db.count(), 0u);
    EXPECT_EQ(db.totalBytes(), 0u);
    EXPECT_TRUE(db.search("", 10).empty());
}

// ---- Searching

// The folding the search promises, written out plainly for the few
// non-ASCII letters the corpus uses.
std::string referenceFold(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Each capital and its small letter are two bytes long in UTF-8, which lets the loop replace
    // in place and step on by 2. A further non-ASCII capital in the corpus needs its pair here.
    const std::pair<const char*, const char*> pairs[] = {{"\xC3\x89", "\xC3\xA9"},
                                                         {"\xC3\x96", "\xC3\xB6"},
                                                         {"\xD0\x94", "\xD0\xB4"},
                                                         {"\xD0\x9E", "\xD0\xBE"},
                                                         {"\xD0\x9C", "\xD0\xBC"}};
    for (const auto& [upper, lower] : pairs) {
        for (std::size_t at = text.find(upper); at != std::string::npos;
             at = text.find(upper, at + 2)) {
            text.replace(at, 2, lower);
        }
    }
    return text;
}

// Texts of words, mixed case, a few non-ASCII letters and stray bytes that
// are not UTF-8; some long enough to be searched in pieces.
std::vector<std::string> corpus(std::mt19937& random, std::size_t count) {
    // The generator is passed by reference, so the caller goes on with its sequence. With a fixed
    // seed the texts are the same in every run.
    const std::vector<std::string> words = {
        "alpha", "Beta", "GAMMA",         "delta",  "epsilon", "zeta",         "eta",
        "theta", "iota", "kappa",         "lambda", "quartz",  "jinx",         "wobble",
        "café",  "CAFÉ", "\xC3\x96lfeld", "дом",    "ДОМ",     "\xff\xfe",     "\x80",
        "x",     "qz",   "\r\n",          "\t",     "0123",    "path/to/file", "a.b-c"};
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        // The number makes each text different. Equal texts would be merged into one entry, and
        // the ids would no longer line up with the texts.
        std::string text = "#" + std::to_string(i);
        // Every 97th text, from the first on, has at least 70,000 bytes, more than a piece of 64
        // KB; that is 16 of 1500. The others aim at 40 to 339 bytes, and the last word may run
        // past that.
        const std::size_t length = i % 97 == 0 ? 70000 : 40 + random() % 300;
        while (text.size() < length) {
            text += ' ';
            std::string word = words[random() % words.size()];
            // About a quarter of the words get ASCII capitals; other letters stay, so "café" turns
            // into "CAFé".
            if (random() % 4 == 0) {
                for (char& c : word) {
                    if (c >= 'a' && c <= 'z') {
                        c = static_cast<char>(c - 'a' + 'A');
                    }
                }
            }
            text += word;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

TEST_F(HistoryTest, SearchFindsExactlyTheTextsHoldingTheFilterCaseFolded) {
    std::mt19937 random(7);
    const std::vector<std::string> texts = corpus(random, 1500);
    // Limits far above what the corpus needs, so that nothing is trimmed and every text keeps its
    // entry.
    HistoryDatabase db(historyPath(), {HistoryLimits::MOST_ENTRIES, 1u << 30});
    ASSERT_EQ(db.open().state, State::Opened);
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(db.record(texts[i], "", static_cast<std::int64_t>(i)));
    }
    for (const HistoryEntry& entry : db.search("", texts.size())) {
        // The search gives the newest first; putting each id at the front turns that round, so
        // ids[i] belongs to texts[i].
        ids.insert(ids.begin(), entry.id);
    }
    ASSERT_EQ(ids.size(), texts.size());
    std::vector<std::string> folded;
    for (const std::string& text : texts) {
        folded.push_back(referenceFold(text));
    }

    // Pieces of the texts at any byte, in changed case, and strings that
    // occur nowhere; of one byte to a dozen.
    std::vector<std::string> filters = {"zz", "quartzjinx", "q", "\xff", "caf\xC3", "\xA9"};
    for (int i = 0; i < 400; ++i) {
        const std::string& text = texts[random() % texts.size()];
        const std::size_t length = 1 + random() % 12;
        // Every text has at least 40 bytes and the filter at most 12, so the divisor is never
        // zero. The cut may fall inside a UTF-8 character, which is wanted.
        std::string filter = text.substr(random() % (text.size() - length), length);
        for (char& c : filter) {
            if (std::isalpha(static_cast<unsigned char>(c)) && random() % 2 == 0) {
                // This bit is the difference between the cases of an ASCII letter: 'a' is 0x61 and
                // 'A' 0x41.
                c = static_cast<char>(c ^ 0x20);
            }
        }
        filters.push_back(filter);
    }
    for (const std::string& filter : filters) {
        SCOPED_TRACE(::testing::PrintToString(filter));
        std::vector<std::int64_t> expected;
        const std::string needle = referenceFold(filter);
        // Counts down to get the newest first, as the search does; testing before the decrement
        // keeps the unsigned index from wrapping.
        for (std::size_t i = texts.size(); i-- > 0;) {
            if (folded[i].find(needle) != std::string::npos) {
                expected.push_back(ids[i]);
            }
        }
        std::vector<std::int64_t> found;
        for (const HistoryEntry& entry : db.search(filter, texts.size())) {
            found.push_back(entry.id);
        }
        // Compares the order as well as the set, and stops at the first filter that differs.
        ASSERT_EQ(found, expected);
        // A page further on is the same list, cut.
        const std::vector<HistoryEntry> page = db.search(filter, 5, 3);
        // At most 5 entries after skipping 3: ten matches give 5, six give 3, and three or fewer
        // give none. The comparison with 3 keeps the unsigned subtraction from wrapping.
        ASSERT_EQ(page.size(),
                  std::min<std::size_t>(5, expected.size() > 3 ? expected.size() - 3 : 0));
        for (std::size_t i = 0; i < page.size(); ++i) {
            EXPECT_EQ(page[i].id, expected[i + 3]);
        }
    }
}

TEST_F(HistoryTest, SearchReachesTheWholeTextAndGivesBytesBackExactly) {
    HistoryDatabase db(historyPath(), {HistoryLimits::MOST_ENTRIES, 1u << 30});
    ASSERT_EQ(db.open().state, State::Opened);
    // A needle across the border of two pieces of 64 KB, deep in a long text.
    std::string longText(65530, 'a');
    // Starts at byte 65530, so "Needle" lies before the border at 65536 and "AcrossTheBorder"
    // begins right on it.
    longText += "NeedleAcrossTheBorder";
    longText.append(300000, 'b');
    longText += "TailMark";
    const std::string invalid = "\xff\xfe bytes \x80 that \xC3 are not UTF-8\r\nsecond line";
    // The literal is split because "e" and "C" are hex digits and would otherwise be read as part
    // of the escape before them.
    const std::string accented =
        "\r\n  \r\n\tStra\xC3\x9F"
        "e \xC3\x89"
        "COLE";
    ASSERT_TRUE(db.record(longText, "editor", 1));
    ASSERT_TRUE(db.record(invalid,
                          "\xff"
                          "class",
                          2));
    ASSERT_TRUE(db.record(accented, "", 3));
    ASSERT_TRUE(db.record(std::string(500, 'Z'), "", 4));

    struct Case {
        std::string filter;
        std::vector<std::string> texts;
    };
    // The capital ẞ takes three bytes and ß two, so a filter may be longer than the piece of text
    // it matches. An entry is listed once however often it matches, as with "zz" in 500 letters Z,
    // and several entries come newest first.
    const std::vector<Case> cases = {
        {"needleacrosstheborder", {longText}},
        {"AcrossThe", {longText}},
        {"tailmark", {longText}},
        {"\xC3\xA9"
         "cole",
         {accented}},  // É folds to é
        {"STRA\xE1\xBA\x9E"
         "E",
         {accented}},             // capital ẞ folds to ß
        {"\xff\xfe", {invalid}},  // bytes that are not UTF-8
        {"\xC3 ARE", {invalid}},
        {"o", {accented, invalid, longText}},  // one byte
        {"zz", {std::string(500, 'Z')}},       // two bytes
        {"\x80", {invalid}},
        {"not there", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.filter));
        std::vector<std::string> found;
        for (const HistoryEntry& entry : db.search(c.filter, 10)) {
            found.push_back(db.text(entry.id).value_or("<missing>"));
        }
        EXPECT_EQ(found, c.texts);
    }
    const std::vector<HistoryEntry> entries = db.search("", 10);
    ASSERT_EQ(entries.size(), 4u);
    // The first line that is not blank, cut to its characters, bytes as they are.
    EXPECT_EQ(entries[0].firstLine, std::string(HistoryDatabase::FIRST_LINE_CHARS, 'Z'));
    // The empty line and the one with two spaces are skipped, but the tab that begins the chosen
    // line stays.
    EXPECT_EQ(entries[1].firstLine,
              "\tStra\xC3\x9F"
              "e \xC3\x89"
              "COLE");
    EXPECT_EQ(entries[2].firstLine, "\xff\xfe bytes \x80 that \xC3 are not UTF-8");
    EXPECT_EQ(entries[2].ownerClass,
              "\xff"
              "class");
    // The preview is cut, while the size below is that of the whole text. The beginning is all
    // ASCII, so characters and bytes are the same here.
    EXPECT_EQ(entries[3].firstLine, longText.substr(0, HistoryDatabase::FIRST_LINE_CHARS));
    EXPECT_EQ(entries[3].size, longText.size());
    EXPECT_EQ(db.text(entries[2].id), invalid);
    EXPECT_EQ(db.text(entries[3].id), longText);
}

// ---- Files

struct DamageCase {
    const char* name;
    // Puts the bad file at the path; it runs before the database under test exists.
    std::function<void(const std::string& path)> make;
};

TEST_F(HistoryTest, ADamagedFileIsMovedAsideAndANewOneBegun) {
    std::mt19937 random(3);
    // Filled from a fixed seed, so the noise is the same in every run.
    std::string noise(100000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    const std::vector<DamageCase> cases = {
        {"random bytes, with a -wal beside",
         [&](const std::string& path) {
             writeFile(path, noise);
             writeFile(path + "-wal", "not a log");
         }},
        {"a text file", [](const std::string& path) { writeFile(path, "just some notes\n"); }},
        {"a history cut short",
         [](const std::string& path) {
             {
                 HistoryDatabase db(path);
                 db.open();
                 for (int i = 0; i < 300; ++i) {
                     db.record(
                         std::string(2000, static_cast<char>('a' + i % 26)) + std::to_string(i), "",
                         i);
                 }
             }
             // The database was closed at the end of the block, when SQLite brings its log back
             // into the main file. So this reads the entire history, and half of it is a file that
             // breaks off.
             const std::string whole = readFile(path);
             writeFile(path, whole.substr(0, whole.size() / 2));
         }},
        {"another program's database",
         [](const std::string& path) {
             {
                 // This is a sound SQLite file, but its tables aren't the history's. It has to be
                 // moved aside too, not written into.
                 QSqlDatabase other =
                     QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
                 other.setDatabaseName(QFile::decodeName(QByteArray::fromStdString(path)));
                 ASSERT_TRUE(other.open());
                 QSqlQuery(other).exec(QStringLiteral("CREATE TABLE songs(title TEXT)"));
                 other.close();
             }
             // Qt wants a connection removed only when no QSqlDatabase object uses it any more,
             // hence the block around the one above.
             QSqlDatabase::removeDatabase(QStringLiteral("other"));
         }},
    };
    // The name ends in a date and time with hyphens in place of colons.
    const std::regex movedName(
        ".*/history\\.sqlite\\.damaged-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d");
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, so that files moved aside by one can't be met by the next.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/stashpad-damaged-XXXXXX"));
        const std::string path = QFile::encodeName(dir.path()).toStdString() + "/history.sqlite";
        c.make(path);
        // Both are taken before open(), which renames the file and its log.
        const std::string before = readFile(path);
        const bool hadLog = ::access((path + "-wal").c_str(), F_OK) == 0;

        HistoryDatabase db(path);
        const HistoryOpenResult result = db.open();
        ASSERT_EQ(result.state, State::Replaced) << result.reason;
        EXPECT_FALSE(result.reason.empty());
        EXPECT_TRUE(std::regex_match(result.movedTo, movedName)) << result.movedTo;
        EXPECT_EQ(readFile(result.movedTo), before);
        if (hadLog) {
            // SQLite finds a log by its database's name. It has to move along under the new name,
            // or it would lie beside the new file as if it were that one's.
            EXPECT_EQ(readFile(result.movedTo + "-wal"), "not a log");
        }
        // The new one works.
        EXPECT_TRUE(db.record("fresh", "", 1));
        EXPECT_EQ(texts(db), std::vector<std::string>{"fresh"});
        // Opening again finds the new file in order, so nothing is moved a second time.
        EXPECT_EQ(db.open().state, State::Opened);
    }
}

TEST_F(HistoryTest, WithNoPlaceForAFileEveryCallDoesNothing) {
    writeFile(dirPath() + "/plain-file", "x");
    std::vector<std::pair<const char*, std::string>> cases = {
        {"its directory is a file", dirPath() + "/plain-file/stashpad/history.sqlite"},
        {"it is a directory", dirPath()},
    };
    if (::geteuid() != 0) {  // permissions do not stop root
        // Mode 0500 lets the directory be entered and listed, but nothing can be made in it.
        const std::string locked = dirPath() + "/locked";
        ::mkdir(locked.c_str(), 0500);
        cases.push_back({"its directory is not writable", locked + "/stashpad/history.sqlite"});
    }
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        HistoryDatabase db(path);
        const HistoryOpenResult result = db.open();
        EXPECT_EQ(result.state, State::Unavailable);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_FALSE(db.isAvailable());
        // After the failed open the object can still be used: writes return false and reads come
        // back empty or as 0, with no need to ask isAvailable() first.
        EXPECT_FALSE(db.record("text", "", 1));
        EXPECT_TRUE(db.search("", 10).empty());
        EXPECT_TRUE(db.search("text", 10).empty());
        EXPECT_FALSE(db.text(1).has_value());
        EXPECT_EQ(db.count(), 0u);
        qt::RecoveryDatabase record(path);
        EXPECT_EQ(record.open().state, State::Unavailable);
        // The update is a valid one, without changed clips and with a count of 1, so it is refused
        // for want of a file and not for its content.
        EXPECT_FALSE(record.writeRecovery({{}, 1, 0, 0}, 5));
        EXPECT_FALSE(record.readRecovery().has_value());
    }
}

TEST_F(HistoryTest, TheDirectoryAndFilesAreTheUsersAlone) {
    // With no mask, the modes seen below are those the program asks for; a usual mask could hide
    // one that is too wide.
    const mode_t saved = ::umask(0);
    HistoryDatabase db(historyPath());
    // Kept and checked only after the mask is back, since a failing ASSERT leaves the test at
    // once.
    const State state = db.open().state;
    ::umask(saved);
    ASSERT_EQ(state, State::Opened);
    ASSERT_TRUE(db.record("secret", "", 1));
    EXPECT_EQ(modeOf(dirPath() + "/stashpad"), 0700u);
    // The log and the shared memory file are there while the database is open, and they hold its
    // contents as well.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(modeOf(historyPath() + suffix), 0600u);
    }
    // A file that was left readable to others is made private again.
    ::chmod(historyPath().c_str(), 0644);
    HistoryDatabase again(historyPath());
    ASSERT_EQ(again.open().state, State::Opened);
    EXPECT_EQ(modeOf(historyPath()), 0600u);
}

TEST_F(HistoryTest, DefaultPathFollowsXdgDataHome) {
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    struct Case {
        const char* data;  // null: unset
        std::string expected;
    };
    // A relative XDG_DATA_HOME is treated as if it were not set, and the path then comes from
    // HOME.
    const std::vector<Case> cases = {
        {"/data/place", "/data/place/stashpad/history.sqlite"},
        {"relative/place", "/home/someone/.local/share/stashpad/history.sqlite"},
        {nullptr, "/home/someone/.local/share/stashpad/history.sqlite"},
    };
    qputenv("HOME", "/home/someone");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.data != nullptr) {
            qputenv("XDG_DATA_HOME", c.data);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
        // Expected, not asserted, so that a failing case still reaches the lines that put the
        // environment back.
        EXPECT_EQ(qt::defaultHistoryPath(), c.expected);
    }
    qputenv("HOME", savedHome);
    qputenv("XDG_DATA_HOME", savedData);
}

// ---- The recovery record

RecoveryClip clip(std::optional<std::string> name, std::optional<std::string> text) {
    // A part that isn't given stays a null pointer, which the record keeps apart from an empty
    // string.
    RecoveryClip made;
    if (name) {
        made.name = std::make_shared<const std::string>(*name);
    }
    if (text) {
        made.text = std::make_shared<const std::string>(*text);
    }
    return made;
}

// The clips as (name, text) with "-" for an absent one.
std::vector<std::string> describe(const std::vector<RecoveryClip>& clips) {
    std::vector<std::string> out;
    for (const RecoveryClip& c : clips) {
        out.push_back((c.name ? *c.name : "-") + "=" + (c.text ? *c.text : "-"));
    }
    return out;
}

TEST_F(HistoryTest, TheRecoveryRecordTakesChangedClipsAndTheCount) {
    struct Step {
        const char* name;
        // In the order of the braces: the changed clips with their indexes, the count, the active
        // index and the mode.
        RecoveryUpdate update;
        std::vector<std::string> clips;
    };
    const std::string invalid = "\xff\x00\x80 raw";
    // Each step builds on the record the one before it left. The count of 2 drops the third clip,
    // so when a third is added again without name or text, it must read "-=-" and not bring
    // "three" back.
    std::vector<Step> steps = {
        {"everything at first",
         {{{0, clip("one", "first")},
           {1, clip(std::nullopt, "second")},
           {2, clip("three", std::nullopt)}},
          3,
          1,
          2},
         {"one=first", "-=second", "three=-"}},
        {"one clip changed",
         {{{1, clip("two", invalid)}}, 3, 2, 1},
         {"one=first", "two=" + invalid, "three=-"}},
        {"fewer clips", {{}, 2, 0, 0}, {"one=first", "two=" + invalid}},
        {"one more",
         {{{2, clip(std::nullopt, std::nullopt)}}, 3, 2, 0},
         {"one=first", "two=" + invalid, "-=-"}},
    };
    RecoveryDatabase db(recoveryPath());
    ASSERT_EQ(db.open().state, State::Opened);
    // A new file has no record, which is not the same as a record with no clips.
    EXPECT_FALSE(db.readRecovery().has_value());
    std::int64_t time = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(db.writeRecovery(step.update, ++time));
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass reads what another run of the program would.
            RecoveryDatabase reader(recoveryPath());
            // The first pass reads through the object that wrote, the second through one opened
            // just now, which sees only what has reached the file.
            RecoveryDatabase& from = pass == 0 ? db : reader;
            if (pass == 1) {
                ASSERT_EQ(reader.open().state, State::Opened);
            }
            const std::optional<RecoverySnapshot> read = from.readRecovery();
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(describe(read->clips), step.clips);
            EXPECT_EQ(read->activeIndex, step.update.activeIndex);
            EXPECT_EQ(read->mode, step.update.mode);
            EXPECT_EQ(read->timeMs, time);
        }
    }
    // Many clips, then one of them changed: the others stay.
    RecoveryUpdate many;
    many.count = 10000;
    for (std::uint32_t i = 0; i < many.count; ++i) {
        many.changed.push_back({i, clip("n" + std::to_string(i), "t" + std::to_string(i))});
    }
    ASSERT_TRUE(db.writeRecovery(many, 1));
    // Names a single clip out of 10000 with the count unchanged; the neighbour and the last one
    // are looked at below to see that they were left alone.
    ASSERT_TRUE(db.writeRecovery({{{5000, clip("changed", "new")}}, 10000, 5000, 1}, 2));
    const std::optional<RecoverySnapshot> read = db.readRecovery();
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->clips.size(), 10000u);
    EXPECT_EQ(*read->clips[5000].text, "new");
    EXPECT_EQ(*read->clips[4999].text, "t4999");
    EXPECT_EQ(*read->clips[9999].name, "n9999");

    ASSERT_TRUE(db.clearRecovery());
    EXPECT_FALSE(db.readRecovery().has_value());
}

// ---- The worker

// Waits for the worker's answer to a read of the recovery record.
std::optional<RecoverySnapshot> readThrough(HistoryWorker& worker, QObject& context) {
    // A flag of its own is needed, because an empty snapshot is also a proper answer: there is no
    // record.
    bool done = false;
    std::optional<RecoverySnapshot> snapshot;
    worker.readRecovery(&context, [&](std::optional<RecoverySnapshot> read) {
        snapshot = std::move(read);
        done = true;
    });
    // The answer is delivered through the event loop, so the loop has to run here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return snapshot;
}

TEST_F(HistoryTest, TheWorkerWritesABurstOfClipChangesAsOne) {
    // Declared before the worker, so that the object the callbacks are bound to outlives it.
    QObject context;
    std::optional<HistoryOpenResult> opened;
    // The 50 ms are the time in which changes are gathered before a write.
    HistoryWorker worker(recoveryPath(), {},
                         {&context, [&](const HistoryOpenResult& r) { opened = r; }, {}, {}},
                         std::chrono::milliseconds(50), HistoryWorker::Kind::Recovery);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value(); }, 10000));
    ASSERT_EQ(opened->state, State::Opened);

    // A burst: each of 20 clips changed 10 times.
    for (int round = 0; round < 10; ++round) {
        for (std::uint32_t i = 0; i < 20; ++i) {
            // Every note carries one clip but the full count of 20. The worker has to merge 200 of
            // them and keep the latest text for each index.
            worker.noteClipsChanged(
                {{{i, clip("c" + std::to_string(i), "round " + std::to_string(round))}}, 20, i, 0},
                round);
        }
    }
    // Written by itself, soon, in very few writes.
    std::optional<RecoverySnapshot> read;
    // A read may overtake the delayed write, so it is repeated. Clip 19 comes last in each round,
    // so its "round 9" marks the end of the burst.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            read = readThrough(worker, context);
            return read && read->clips.size() == 20 && read->clips[19].text &&
                   *read->clips[19].text == "round 9";
        },
        5000));
    EXPECT_LE(worker.recoveryWrites(), 3u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(*read->clips[i].text, "round 9");
    }

    // flush() writes what is pending at once; clearing drops what is pending.
    worker.noteClipsChanged({{{3, clip("flushed", "now")}}, 4, 3, 1}, 50);
    worker.flush();
    read = readThrough(worker, context);
    ASSERT_TRUE(read && read->clips.size() == 4);
    EXPECT_EQ(*read->clips[3].name, "flushed");
    worker.noteClipsChanged({{{0, clip("dropped", "x")}}, 1, 0, 0}, 60);
    worker.clearRecovery();
    // Nothing may be left to write here; a change that survived the clearing would bring the
    // record back.
    worker.flush();
    EXPECT_FALSE(readThrough(worker, context).has_value());
}

TEST_F(HistoryTest, TheWorkerTellsTheFirstOfAnUnbrokenRunOfFailures) {
    QObject context;
    std::optional<HistoryOpenResult> opened;
    std::vector<std::string> failures;
    // Limits this wide never trim anything, so a failure can only come from the size of the file.
    HistoryWorker worker(historyPath(), {HistoryLimits::MOST_ENTRIES, 1u << 30},
                         {&context,
                          [&](const HistoryOpenResult& r) { opened = r; },
                          [&](const std::string& reason) { failures.push_back(reason); },
                          {}});
    // A file held to 1 MB stands for a full disk.
    worker.limitFileSize(1 << 20);
    int answered = 0;
    std::vector<bool> stored;
    const auto recordBig = [&](int n) {
        // The letter and the number make the texts differ; an equal text would only move its entry
        // and need no room.
        auto text = std::make_shared<const std::string>(std::string(200000, 'a' + n % 26) +
                                                        std::to_string(n));
        worker.record(text, "", n, &context, [&](bool ok) {
            stored.push_back(ok);
            ++answered;
        });
    };
    // Twelve texts of 200,000 bytes are about 2.4 MB, more than twice what the file may take. So
    // the first is stored and the last is not.
    for (int n = 0; n < 12; ++n) {
        recordBig(n);
    }
    // A refused record is answered too, with false, so all twelve answers arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 12; }, 20000));
    ASSERT_TRUE(opened && opened->state == State::Opened);
    EXPECT_TRUE(stored.front());
    EXPECT_FALSE(stored.back());
    // Told once for the whole run, however many records failed in it.
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures.at(0).empty());

    // A success in between: the next failure is told again.
    worker.clear();
    // Clearing made room although the file is still held to its size, so this run also begins with
    // a success and ends in failures.
    for (int n = 12; n < 24; ++n) {
        recordBig(n);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 24; }, 20000));
    EXPECT_TRUE(stored[12]);
    // The second run adds one notice, not one for each failure.
    EXPECT_EQ(failures.size(), 2u);
    // Still the same, working file: nothing was found damaged.
    EXPECT_EQ(opened->state, State::Opened);
    std::optional<std::uint64_t> count;
    worker.totals(&context, [&](std::uint64_t c, std::uint64_t) { count = c; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.has_value(); }, 10000));
    EXPECT_GT(*count, 0u);
}

TEST_F(HistoryTest, TheWorkerFinishesPostedWritesBeforeItGoes) {
    QObject context;
    bool answered = false;
    {
        HistoryWorker worker(historyPath(), {}, {});
        // With the delay of 50 ms, the change noted below is most likely still waiting when the
        // worker is destroyed.
        HistoryWorker recovery(recoveryPath(), {}, {}, std::chrono::milliseconds(50),
                               HistoryWorker::Kind::Recovery);
        for (int n = 0; n < 200; ++n) {
            worker.record(std::make_shared<const std::string>("text " + std::to_string(n)), "owner",
                          n);
        }
        recovery.noteClipsChanged({{{0, clip("kept", "at exit")}}, 1, 0, 0}, 7);
        // Posted after all the writes, while its context lives on, so it is the worker's end that
        // has to drop the answer.
        worker.search("text", 10, 0, &context, [&](std::vector<HistoryEntry>) { answered = true; });
        // Destroyed with all of it still waiting.
    }
    // The search was dropped, not answered late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    HistoryDatabase db(historyPath());
    ASSERT_EQ(db.open().state, State::Opened);
    EXPECT_EQ(db.count(), 200u);
    // All 200 are there and the last one posted is the newest, so the order was kept too.
    EXPECT_EQ(texts(db).front(), "text 199");
    RecoveryDatabase record(recoveryPath());
    ASSERT_EQ(record.open().state, State::Opened);
    const std::optional<RecoverySnapshot> read = record.readRecovery();
    ASSERT_TRUE(read.has_value());
    // The change that was still being held back was written by the worker's end, without a call of
    // flush().
    EXPECT_EQ(describe(read->clips), std::vector<std::string>{"kept=at exit"});
}

}  // namespace
}  // namespace stashpad::testing
