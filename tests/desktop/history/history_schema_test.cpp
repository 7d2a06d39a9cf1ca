// SPDX-License-Identifier: GPL-3.0-or-later
// Files of each schema version the program has made, built with SQLite
// itself from the scripts in fixtures/: each opens, is brought forward in
// one transaction, and keeps every entry and record it holds. A file of a
// newer version than the program knows is left as it is, and there is no
// history for the run, with a notice. A new version of the schema adds its
// own script here, and every older one stays.

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/remote_protocol.h"
#include "offscreen_application.h"
#include "qt/history/history_database.h"
#include "qt/history/qt_history.h"
#include "qt/history/recovery_database.h"

namespace stashpad::testing {
namespace {

using qt::HistoryEntry;
using qt::HistoryOpenResult;
using State = HistoryOpenResult::State;

// Reads in binary mode, so null bytes and line ends come back as they are in the file. A file that
// cannot be opened gives an empty string, which build() takes as a missing script.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `sql` on the file at `path` with SQLite itself.
void runSql(const std::string& path, const std::string& sql) {
    // sqlite3_open makes the file when there is none, which is how build() gets a new database out
    // of a script alone.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message belongs to SQLite, so it is copied before sqlite3_free. The result is asserted
    // last, after the close, because a failed ASSERT returns from the function at once.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(code, SQLITE_OK) << message;
}

// The first column of the first row `sql` gives, as text.
std::string queryText(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value = "<none>";
    // Opened read-only, so a check neither creates a missing file nor changes the one it looks at.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            // The text belongs to the statement and is gone once that is finalized, so it is
            // copied into `value` first.
            value = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

std::string tablesOf(const std::string& path) {
    // The inner query sorts the names before they are joined, so one string can be compared, such
    // as "entries grams meta". With no tables at all group_concat gives NULL, and the result is
    // "<null>".
    return queryText(path,
                     "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                     "type = 'table' ORDER BY name)");
}

// Each test gets a temporary directory of its own, removed with the fixture. The tests write a
// file with build(), open it through the program's classes, and then look at it again with
// queryText() and tablesOf(), which use SQLite directly and so do not depend on the code under
// test.
class HistorySchemaTest : public ::testing::Test, public WithApplication {
protected:
    std::string dirPath() const { return QFile::encodeName(dir_.path()).toStdString(); }
    std::string historyPath() const { return dirPath() + "/history.sqlite"; }
    std::string recoveryPath() const { return dirPath() + "/recovery.default.sqlite"; }

    // Builds the file at `path` from fixtures/`script`.
    void build(const std::string& script, const std::string& path) {
        const std::string sql = readFile(std::string(STASHPAD_FIXTURES) + "/" + script);
        // An empty script would run without error and leave a database with nothing in it, so a
        // missing fixture is stopped here under its own name.
        ASSERT_FALSE(sql.empty()) << script;
        // SQLite creates the file with the mode the umask allows; it is then narrowed to reading
        // and writing by the owner.
        runSql(path, sql);
        ::chmod(path.c_str(), 0600);
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/stashpad-schema-XXXXXX")};
};

std::string longText() {
    std::string text = "\n  \nThe long entry's first line\n";
    while (text.size() < 5000) {
        text += "more of the long entry, line by line\r\n";
    }
    return text;
}

TEST_F(HistorySchemaTest, AHistoryOfVersion1IsBroughtForwardWithEveryEntry) {
    build("history-v1.sql", historyPath());
    struct Entry {
        std::string text;
        std::string owner;
        std::int64_t timeMs;
        std::string firstLine;
    };
    // The text with raw bytes is built with an explicit length, as a plain C string would end at
    // the null, after five bytes.
    const std::vector<Entry> newestFirst = {
        {"first copy", "xterm", 1767225604000, "first copy"},
        {std::string("raw \xff\0 bytes", 11), "", 1767225603000,
         std::string("raw \xff\0 bytes", 11)},
        {longText(), "firefox", 1767225602000, "The long entry's first line"},
        {"Grüße aus KÖLN", "org.gnome.TextEditor", 1767225601000, "Grüße aus KÖLN"},
    };
    // The first pass upgrades the file; the second opens what that pass wrote. The database object
    // ends with each pass, so nothing is carried over in memory.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "brought forward" : "opened again");
        qt::HistoryDatabase db(historyPath());
        const HistoryOpenResult opened = db.open();
        ASSERT_EQ(opened.state, State::Opened) << opened.reason;
        const std::vector<HistoryEntry> entries = db.search("", 10);
        ASSERT_EQ(entries.size(), newestFirst.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(db.text(entries[i].id), newestFirst[i].text);
            EXPECT_EQ(entries[i].ownerClass, newestFirst[i].owner);
            EXPECT_EQ(entries[i].timeMs, newestFirst[i].timeMs);
            EXPECT_EQ(entries[i].firstLine, newestFirst[i].firstLine);
            // The size is in bytes, not characters: "Grüße aus KÖLN" has 14 characters and 17
            // bytes in UTF-8.
            EXPECT_EQ(entries[i].size, newestFirst[i].text.size());
        }
        // The index rows and the stored hashes are read as this version
        // makes them: filters find their entries, a copy again moves one.
        const std::vector<std::pair<std::string, std::string>> filters = {
            {"köln", "Grüße aus KÖLN"}, {"LONG ENTRY, LINE", longText()}, {"COPY", "first copy"}};
        // Each filter is to find exactly one entry. "köln" needs case folding beyond ASCII, and
        // "LONG ENTRY, LINE" occurs only after the first line, so the whole text must be indexed.
        for (const auto& [filter, text] : filters) {
            SCOPED_TRACE(filter);
            const std::vector<HistoryEntry> found = db.search(filter, 10);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(db.text(found[0].id), text);
        }
        EXPECT_EQ(db.count(), 4u);
    }
    EXPECT_EQ(queryText(historyPath(), "PRAGMA user_version"), "2");
    // The version 1 history file also holds the three recovery tables, as the test of a failed
    // upgrade lists them. The upgrade removes them from this file.
    EXPECT_EQ(tablesOf(historyPath()), "entries grams meta");
    qt::HistoryDatabase db(historyPath());
    ASSERT_EQ(db.open().state, State::Opened);
    ASSERT_TRUE(db.record("Grüße aus KÖLN", "xterm", 1767225700000));
    EXPECT_EQ(db.count(), 4u) << "the same text moved to the top";
    ASSERT_TRUE(db.record("a new copy", "xterm", 1767225800000));
    EXPECT_EQ(db.count(), 5u);
}

TEST_F(HistorySchemaTest, ARecoveryRecordOfVersion1IsBroughtForwardWhole) {
    build("recovery-v1.sql", recoveryPath());
    {
        // The scope closes the database before SQLite reads the file directly below.
        qt::RecoveryDatabase db(recoveryPath());
        const HistoryOpenResult opened = db.open();
        ASSERT_EQ(opened.state, State::Opened) << opened.reason;
        const std::optional<qt::RecoverySnapshot> read = db.readRecovery();
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->clips.size(), 5u);
        // The first four clips have text and only the third has a name. The fifth has no text, and
        // must come back as a clip without one rather than be dropped or turned into an empty
        // string.
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(read->clips[i].text);
            EXPECT_EQ(*read->clips[i].text, "clip " + std::to_string(i + 1));
            EXPECT_EQ(read->clips[i].name != nullptr, i == 2);
        }
        EXPECT_EQ(*read->clips[2].name, "named");
        EXPECT_FALSE(read->clips[4].text);
        EXPECT_EQ(read->activeIndex, 2u);
        EXPECT_EQ(read->mode, 1);
        EXPECT_EQ(read->timeMs, 1767225605000);
        EXPECT_EQ(read->unsavedTo, "/home/user/clips/Stashpad.INI");
    }
    EXPECT_EQ(queryText(recoveryPath(), "PRAGMA user_version"), "2");
    EXPECT_EQ(tablesOf(recoveryPath()), "recovery_clips recovery_note recovery_state");
}

// A step that cannot finish leaves the file as it was: here a version 1
// file without its index table, which is then damaged and goes aside whole.
TEST_F(HistorySchemaTest, AFileThatCannotBeBroughtForwardIsLeftAsItWas) {
    build("history-v1.sql", historyPath());
    runSql(historyPath(), "DROP TABLE grams");
    qt::HistoryDatabase db(historyPath());
    const HistoryOpenResult opened = db.open();
    ASSERT_EQ(opened.state, State::Replaced);
    // The version still reads 1 and all four entries are there, so no part of the upgrade was kept
    // in the file moved aside.
    EXPECT_EQ(queryText(opened.movedTo, "PRAGMA user_version"), "1");
    EXPECT_EQ(queryText(opened.movedTo, "SELECT count(*) FROM entries"), "4");
    EXPECT_EQ(tablesOf(opened.movedTo), "entries meta recovery_clips recovery_note recovery_state");
}

TEST_F(HistorySchemaTest, ANewerVersionIsLeftAloneAndTheHistoryIsOffForTheRun) {
    build("history-v1.sql", historyPath());
    build("recovery-v1.sql", recoveryPath());
    runSql(historyPath(), "PRAGMA user_version = 9");
    runSql(recoveryPath(), "PRAGMA user_version = 9");
    // The bytes are taken before anything of the program opens the files, to be compared once all
    // of it has closed them.
    const std::string historyBytes = readFile(historyPath());
    const std::string recoveryBytes = readFile(recoveryPath());
    {
        qt::HistoryDatabase db(historyPath());
        const HistoryOpenResult opened = db.open();
        EXPECT_EQ(opened.state, State::Unavailable);
        EXPECT_EQ(opened.reason, "the history was made by a newer version of the program");
        qt::RecoveryDatabase record(recoveryPath());
        EXPECT_EQ(record.open().state, State::Unavailable);
    }
    std::vector<std::string> told;
    std::optional<RemoteReply> reply;
    {
        qt::QtHistory history(historyPath(), recoveryPath(), {},
                              [&](std::string_view text) { told.emplace_back(text); });
        EXPECT_FALSE(history.read().has_value());
        history.record(std::make_shared<const std::string>("not kept"), "xterm");
        HistoryQuery query;
        history.answer(query, [&](RemoteReply answered) { reply = std::move(answered); });
        // The reply and the notices come through the event loop, so it is run until the reply and
        // both notices are there.
        while (!reply || told.size() < 2) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    }
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Stashpad cannot keep its history: the history was made by a newer "
                        "version of the program",
                        "Stashpad cannot keep its history: the history was made by a newer "
                        "version of the program"}));
    EXPECT_EQ(reply->status, RemoteStatus::Refused);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both binary files on a failure.
    EXPECT_TRUE(readFile(historyPath()) == historyBytes) << "the newer file is as it was";
    EXPECT_TRUE(readFile(recoveryPath()) == recoveryBytes);
    // SQLite keeps these files beside a database in write-ahead mode, so one left here would show
    // that the newer file had been worked on.
    for (const char* suffix : {"-wal", "-shm"}) {
        EXPECT_FALSE(QFile::exists(QString::fromStdString(historyPath() + suffix))) << suffix;
    }
}

}  // namespace
}  // namespace stashpad::testing
