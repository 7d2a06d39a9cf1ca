// SPDX-License-Identifier: GPL-3.0-or-later
// History and recovery files planted or changed behind the program's back:
// out-of-range counts and numbers in the recovery record and in the
// history's counters and places; links planted in the set of files, and a
// directory or files of another user; a clip too long for the record; a
// trigger that never ends.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "qt/history/history_database.h"
#include "qt/history/history_worker.h"
#include "qt/history/qt_history.h"

namespace stashpad::testing {
namespace {

using qt::HistoryDatabase;
using qt::HistoryEntry;
using qt::HistoryOpenResult;
using State = HistoryOpenResult::State;

// Checks what opening and reading do with files that were altered from outside. A test usually
// builds a sound file with the program's own classes, lets them go out of scope, changes the file
// through a separate SQLite connection or file system calls, and opens it again. Three answers are
// told apart: Opened with the contents usable, Replaced with the old file moved aside and a
// working new one in its place, and Unavailable with nothing recorded. The last two tests instead
// strain a running worker, with overlong values and with a write that does not finish.
bool exists(const std::string& path) {
    struct stat status {};
    // lstat looks at the name itself, so a dangling link counts as existing, where stat would
    // report it as missing.
    return ::lstat(path.c_str(), &status) == 0;
}

// Runs `sql` on the file at `path` with a connection of its own, as another
// program would.
void plant(const std::string& path, const std::vector<std::string>& sql) {
    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("planter"));
        other.setDatabaseName(QFile::decodeName(QByteArray::fromStdString(path)));
        ASSERT_TRUE(other.open());
        for (const std::string& statement : sql) {
            QSqlQuery query(other);
            // A failed ASSERT returns from this helper only. The test is marked as failed, but its
            // body goes on after the call.
            ASSERT_TRUE(query.exec(QString::fromStdString(statement))) << statement;
        }
        other.close();
    }
    // The connection object and its queries must be gone before the name is removed, as Qt warns
    // of a connection still in use otherwise. The inner block above sees to that.
    QSqlDatabase::removeDatabase(QStringLiteral("planter"));
}

// A record of five clips, as the program writes one.
RecoveryUpdate fiveClips() {
    RecoveryUpdate update;
    // The record is sound because rows 0 to 4 are each there once, the active index 2 is below the
    // count of 5, and the mode fits in a byte. The planted cases below break one or another of
    // these rules.
    update.count = 5;
    update.activeIndex = 2;
    update.mode = 1;
    for (std::uint32_t i = 0; i < 5; ++i) {
        RecoveryClip clip;
        clip.text = std::make_shared<const std::string>("clip " + std::to_string(i));
        update.changed.push_back({i, clip});
    }
    return update;
}

// Gives each test an empty temporary directory and the paths of the two files in it. GoogleTest
// builds a new fixture for each test, so a directory is shared only by the cases looped over
// inside one test, and those have to clear away what the case before them left.
class PlantedTest : public ::testing::Test, public WithApplication {
protected:
    std::string dirPath() const { return QFile::encodeName(dir_.path()).toStdString(); }
    std::string recoveryPath() const { return dirPath() + "/recovery.default.sqlite"; }
    std::string historyPath() const { return dirPath() + "/history.sqlite"; }

    // The database object is local, so it is gone before a caller alters the file with plant.
    void writeSoundRecord() {
        qt::RecoveryDatabase db(recoveryPath());
        ASSERT_EQ(db.open().state, State::Opened);
        ASSERT_TRUE(db.writeRecovery(fiveClips(), 1000));
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/stashpad-planted-XXXXXX")};
};

TEST_F(PlantedTest, ARecoveryRecordBeyondWhatTheProgramWritesIsMovedAside) {
    struct Case {
        const char* name;
        std::vector<std::string> sql;
    };
    // Some of these values would pass a careless check. 4294967301 is 2^32 + 5, so cut to 32 bits
    // it becomes 5, the right count, and a mode of 256 cut to a byte becomes 0. With a row at -1
    // in place of row 0 there are still five rows, so counting them finds nothing wrong. An active
    // index of 5 is just past the last clip, which is 4.
    const std::vector<Case> cases = {
        {"a count of 2^32 - 1", {"UPDATE recovery_state SET clip_count = 4294967295"}},
        {"a count of -1", {"UPDATE recovery_state SET clip_count = -1"}},
        {"a count of 5e7", {"UPDATE recovery_state SET clip_count = 50000000"}},
        {"a count beyond 32 bits", {"UPDATE recovery_state SET clip_count = 4294967301"}},
        {"a row at -1", {"INSERT INTO recovery_clips VALUES(-1, NULL, 'x')"}},
        {"a row at -1 in place of row 0",
         {"DELETE FROM recovery_clips WHERE idx = 0",
          "INSERT INTO recovery_clips VALUES(-1, NULL, 'x')"}},
        {"a row beyond the count", {"INSERT INTO recovery_clips VALUES(9, NULL, 'x')"}},
        {"a row missing", {"DELETE FROM recovery_clips WHERE idx = 3"}},
        {"the active clip at the count", {"UPDATE recovery_state SET active = 5"}},
        {"a negative active clip", {"UPDATE recovery_state SET active = -1"}},
        {"a mode beyond a byte", {"UPDATE recovery_state SET mode = 256"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory goes as a whole, so that the file an earlier case moved aside does not
        // stay behind. It has to be made again, since the removal takes the directory itself too.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        writeSoundRecord();
        plant(recoveryPath(), c.sql);

        qt::RecoveryDatabase db(recoveryPath());
        // The bad values do not stop the file from opening. They come to light in readRecovery,
        // which returns nothing, and takeReplacement then hands over the reason and the place the
        // old file went to.
        ASSERT_EQ(db.open().state, State::Opened);
        EXPECT_FALSE(db.readRecovery().has_value());
        const std::optional<HistoryOpenResult> replaced = db.takeReplacement();
        ASSERT_TRUE(replaced.has_value());
        EXPECT_EQ(replaced->state, State::Replaced);
        EXPECT_NE(replaced->reason.find("recovery record"), std::string::npos) << replaced->reason;
        EXPECT_TRUE(exists(replaced->movedTo)) << replaced->movedTo;
        // The new file works.
        EXPECT_FALSE(db.readRecovery().has_value());
        ASSERT_TRUE(db.writeRecovery(fiveClips(), 2000));
        const std::optional<qt::RecoverySnapshot> read = db.readRecovery();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->clips.size(), 5u);
    }
}

TEST_F(PlantedTest, TheStartTellsOfADamagedRecordAndGoesOn) {
    writeSoundRecord();
    plant(recoveryPath(), {"UPDATE recovery_state SET clip_count = 4294967295"});
    std::vector<std::string> told;
    qt::HistorySettings settings;
    // The recovery record is read and written even with the history turned off, as the clips read
    // back at the end show.
    settings.enabled = false;
    {
        qt::QtHistory history(historyPath(), recoveryPath(), settings,
                              [&](std::string_view text) { told.emplace_back(text); });
        EXPECT_FALSE(history.read().has_value());
        // The record is kept from here on, in the new file.
        history.write(fiveClips());
        history.noteUnsaved("/nowhere/Stashpad.INI");
    }
    // One message for the damage, and none for the write or the note that follow it.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("was damaged"), std::string::npos) << told[0];
    // The file is opened again only after the block has destroyed the QtHistory, so what it still
    // had to write is finished by then.
    qt::RecoveryDatabase db(recoveryPath());
    ASSERT_EQ(db.open().state, State::Opened);
    const std::optional<qt::RecoverySnapshot> read = db.readRecovery();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->clips.size(), 5u);
}

// The history's counters and places set by another program: the file is
// renumbered on opening and goes on as if they had never been changed.
TEST_F(PlantedTest, CountersOutOfRangeAreRenumberedOnOpening) {
    struct Case {
        const char* name;
        std::string sql;
    };
    // 9223372036854775807 is the largest signed 64-bit number, so counting one up from it would
    // overflow. The small and negative values would instead hand out places or ids that are
    // already taken or that sort before older entries.
    const std::vector<Case> cases = {
        {"the next place at 2^63 - 1", "UPDATE meta SET next_seq = 9223372036854775807"},
        {"a negative next place", "UPDATE meta SET next_seq = -5"},
        {"the next place behind the newest", "UPDATE meta SET next_seq = 1"},
        {"the next id at 2^63 - 1", "UPDATE meta SET next_id = 9223372036854775807"},
        {"a negative next id", "UPDATE meta SET next_id = -3"},
        {"the next id behind the newest", "UPDATE meta SET next_id = 2"},
        {"negative places", "UPDATE entries SET seq = seq - 1000"},
        {"places far apart", "UPDATE entries SET seq = seq * 1000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(historyPath()));
        {
            HistoryDatabase db(historyPath());
            ASSERT_EQ(db.open().state, State::Opened);
            for (const char* text : {"alpha", "bravo", "charlie"}) {
                ASSERT_TRUE(db.record(text, "", 1));
            }
        }
        plant(historyPath(), {c.sql});

        HistoryDatabase db(historyPath());
        ASSERT_EQ(db.open().state, State::Opened);
        // "bravo" is in the file already. Recording it again has to move it to the front and not
        // add a second entry, so six records in all leave five entries.
        for (const char* text : {"delta", "echo", "bravo"}) {
            ASSERT_TRUE(db.record(text, "", 2)) << db.lastError();
        }
        std::vector<std::string> newestFirst;
        std::vector<std::int64_t> ids;
        for (const HistoryEntry& entry : db.search("", 100)) {
            newestFirst.push_back(db.text(entry.id).value_or("<missing>"));
            ids.push_back(entry.id);
        }
        EXPECT_EQ(newestFirst,
                  (std::vector<std::string>{"bravo", "echo", "delta", "charlie", "alpha"}));
        // Ids have to stay positive and unique after the renumbering, whichever counter was
        // changed.
        for (const std::int64_t id : ids) {
            EXPECT_GT(id, 0);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1);
        }
        EXPECT_EQ(db.count(), 5u);
        // The index follows the new places.
        std::vector<std::string> found;
        // "echo" is the one text without an "a", so the other four are expected, in the same order
        // as in the full list.
        for (const HistoryEntry& entry : db.search("a", 100)) {
            found.push_back(db.text(entry.id).value_or("<missing>"));
        }
        EXPECT_EQ(found, (std::vector<std::string>{"bravo", "delta", "charlie", "alpha"}));
    }
}

// A counter can be worked out again from the entries, but here the entry itself holds the highest
// possible id, which leaves no higher one for the next entry. The file is replaced, and the count
// of 1 at the end shows that "alpha" was not carried over into the new one.
TEST_F(PlantedTest, EntryIdsOutOfRangeAreDamage) {
    {
        HistoryDatabase db(historyPath());
        ASSERT_EQ(db.open().state, State::Opened);
        ASSERT_TRUE(db.record("alpha", "", 1));
    }
    plant(historyPath(),
          {"UPDATE entries SET id = 9223372036854775807", "UPDATE meta SET next_id = 1"});
    HistoryDatabase db(historyPath());
    const HistoryOpenResult result = db.open();
    EXPECT_EQ(result.state, State::Replaced) << result.reason;
    EXPECT_TRUE(db.record("fresh", "", 1));
    EXPECT_EQ(db.count(), 1u);
}

// ---- Links and other users' files

mode_t modeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

bool isLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

void writeFile(const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<none>");
}

// The link itself has to be moved, with its target left alone. An existing target keeps its bytes
// and its mode, and a dangling link must not cause its target to be created.
TEST_F(PlantedTest, ALinkInTheSetIsMovedAsideAndNeverFollowed) {
    struct Case {
        const char* name;
        const char* suffix;  // where the link is
        bool dangling;       // it leads nowhere yet
    };
    const std::vector<Case> cases = {
        {"the file", "", false},
        {"the file, dangling", "", true},
        {"its -wal", "-wal", false},
        {"its -shm", "-shm", false},
        {"its -wal, dangling", "-wal", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        const std::string victim = dirPath() + "/elsewhere";
        if (!c.dangling) {
            // The mode is set to 0644 so that a change of permissions made through the link would
            // show later on.
            writeFile(victim, "someone's notes");
            ::chmod(victim.c_str(), 0644);
        }
        // A link at -wal or -shm needs a real history file beside it, so one is made first. With
        // an empty suffix the link stands in for the history file and there is nothing to prepare.
        if (std::string(c.suffix) != "") {
            HistoryDatabase db(historyPath());
            ASSERT_EQ(db.open().state, State::Opened);
            ASSERT_TRUE(db.record("kept aside", "", 1));
        }
        ::unlink((historyPath() + c.suffix).c_str());
        // symlink fails if the name is taken, hence the unlink before it. The result of that
        // unlink is not checked, because there may be no such file.
        ASSERT_EQ(::symlink(victim.c_str(), (historyPath() + c.suffix).c_str()), 0);

        HistoryDatabase db(historyPath());
        const HistoryOpenResult result = db.open();
        ASSERT_EQ(result.state, State::Replaced) << result.reason;
        EXPECT_NE(result.reason.find("symbolic link"), std::string::npos) << result.reason;
        // The files of the set keep their suffixes when they are moved, so a link planted at -wal
        // is looked for at movedTo with -wal after it.
        EXPECT_TRUE(isLink(result.movedTo + c.suffix));
        if (c.dangling) {
            EXPECT_FALSE(exists(victim));
        } else {
            EXPECT_EQ(modeOf(victim), 0644u);
            EXPECT_EQ(readFile(victim), "someone's notes");
        }
        EXPECT_TRUE(db.record("fresh", "", 2));
        // isLink is also false for a missing file, so this holds whether or not the new database
        // has made its -wal and -shm yet.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_FALSE(isLink(historyPath() + suffix)) << suffix;
        }
    }
}

TEST_F(PlantedTest, ADirectoryOthersCanChangeKeepsNoHistory) {
    // 0777 lets everyone write, 01777 adds the sticky bit, as is usual for /tmp, and 0770 opens
    // the directory to its group alone. Each of them is enough for a refusal.
    for (const mode_t mode : {0777, 01777, 0770}) {
        SCOPED_TRACE(mode);
        ::chmod(dirPath().c_str(), mode);
        HistoryDatabase db(historyPath());
        const HistoryOpenResult result = db.open();
        EXPECT_EQ(result.state, State::Unavailable);
        EXPECT_NE(result.reason.find("can be changed by other users"), std::string::npos)
            << result.reason;
        EXPECT_FALSE(db.record("secret", "", 1));
        // The refusal has to come before anything is created, so not even an empty history file
        // may be left.
        EXPECT_FALSE(exists(historyPath()));
    }
    ::chmod(dirPath().c_str(), 0700);
}

TEST_F(PlantedTest, AnotherUsersDirectoryOrFileKeepsNoHistory) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making another user's files needs root";
    }
    // Past the check above the test runs as user 0, so this id surely belongs to someone else.
    constexpr uid_t OTHER = 65534;
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    // The -wal and -shm are given mode 0666, so opening them for writing would succeed. The
    // refusal therefore can't rest on a failed access and has to come from looking at the files
    // themselves.
    const std::vector<Case> cases = {
        {"the directory", [&] { ASSERT_EQ(::chown(dirPath().c_str(), OTHER, OTHER), 0); }},
        {"the file",
         [&] {
             writeFile(historyPath(), "");
             ASSERT_EQ(::chown(historyPath().c_str(), OTHER, OTHER), 0);
         }},
        {"a -wal open to all",
         [&] {
             writeFile(historyPath() + "-wal", "");
             ::chmod((historyPath() + "-wal").c_str(), 0666);
             ASSERT_EQ(::chown((historyPath() + "-wal").c_str(), OTHER, OTHER), 0);
         }},
        {"a -shm open to all",
         [&] {
             writeFile(historyPath() + "-shm", "");
             ::chmod((historyPath() + "-shm").c_str(), 0666);
             ASSERT_EQ(::chown((historyPath() + "-shm").c_str(), OTHER, OTHER), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Making the directory anew also undoes the change of owner from the first case. The mode
        // of 0700 set after it keeps the directory from being the reason for a refusal in the
        // cases that plant a file.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        ::chmod(dirPath().c_str(), 0700);
        c.plant();
        HistoryDatabase db(historyPath());
        const HistoryOpenResult result = db.open();
        EXPECT_EQ(result.state, State::Unavailable);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_FALSE(db.record("secret", "", 1));
        // The recorded text must not have reached the planted files either, even though record
        // returned false.
        for (const char* suffix : {"-wal", "-shm"}) {
            EXPECT_EQ(readFile(historyPath() + suffix).find("secret"), std::string::npos);
        }
    }
    ASSERT_EQ(::chown(dirPath().c_str(), ::geteuid(), ::getegid()), 0);
}

// ---- A clip too long for a row

TEST_F(PlantedTest, AClipTooLongForTheRecordKeepsItsPlaceAndIsTold) {
    std::vector<std::vector<std::uint32_t>> told;
    qt::HistoryWorker::Listener listener;
    // The callbacks are tied to the application object, and the waits below use qWaitFor, which
    // keeps the event loop running so that calls queued for it can arrive.
    listener.context = QCoreApplication::instance();
    listener.unprotected = [&](std::vector<std::uint32_t> indexes) { told.push_back(indexes); };
    qt::HistoryWorker worker(recoveryPath(), {}, listener, std::chrono::milliseconds(0),
                             qt::HistoryWorker::Kind::Recovery);
    bool limited = false;
    // The low limit lets short strings stand in for huge ones. It is set through the worker's own
    // database, and the test waits until that has run before it hands over any clips, so that the
    // values of 5000 and 2000 bytes are sure to meet it.
    worker.run([](qt::RecoveryDatabase& db) { db.limitRowLength(1000); },
               QCoreApplication::instance(), [&] { limited = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return limited; }));

    RecoveryUpdate update = fiveClips();
    // fiveClips adds the clips in order, so changed[2] is clip 2 and changed[3] is clip 3. One
    // gets a text that is too long, the other only a name.
    update.changed[2].clip.text = std::make_shared<const std::string>(5000, 't');
    update.changed[3].clip.name = std::make_shared<const std::string>(2000, 'n');
    worker.noteClipsChanged(update, 10);
    worker.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }));
    // Both clips are told of in a single call, not in one call each.
    EXPECT_EQ(told, (std::vector<std::vector<std::uint32_t>>{{2, 3}}));

    qt::RecoveryDatabase db(recoveryPath());
    ASSERT_EQ(db.open().state, State::Opened);
    const std::optional<qt::RecoverySnapshot> read = db.readRecovery();
    ASSERT_TRUE(read.has_value());
    // All five rows have to be there, since a record with a row missing is taken as damaged and
    // moved aside whole. Only the value that was too long is left out: clip 2 loses its text,
    // while clip 3 loses its name and keeps its text.
    ASSERT_EQ(read->clips.size(), 5u);
    EXPECT_FALSE(read->clips[2].text);
    ASSERT_TRUE(read->clips[3].text);
    EXPECT_EQ(*read->clips[3].text, "clip 3");
    EXPECT_FALSE(read->clips[3].name);
    ASSERT_TRUE(read->clips[4].text);
    EXPECT_EQ(*read->clips[4].text, "clip 4");
}

// ---- A statement that never ends

TEST_F(PlantedTest, AStatementThatNeverEndsHoldsTheCloseForABoundedTime) {
    writeSoundRecord();
    // Every clip written runs a count that never ends.
    plant(recoveryPath(),
          {"CREATE TRIGGER stall AFTER INSERT ON recovery_clips BEGIN SELECT count(*) FROM "
           "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c); "
           "END"});
    qt::HistorySettings settings;
    settings.enabled = false;
    // The clock starts before the QtHistory is built and is read after the block has destroyed it,
    // so the wait in its destructor is counted too.
    const auto start = std::chrono::steady_clock::now();
    {
        qt::QtHistory history(historyPath(), recoveryPath(), settings, [](std::string_view) {});
        // Reading still works, because the trigger fires only on inserts.
        ASSERT_TRUE(history.read().has_value());
        // The close of a run that could not save: its last clips, then the note.
        history.write(fiveClips());
        history.noteUnsaved("/nowhere/Stashpad.INI");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // Two waits of CLOSE_WAIT at most (the note's and the worker's end), and
    // some room for a slow machine.
    EXPECT_LT(took, 4 * qt::HistoryWorker::CLOSE_WAIT + std::chrono::seconds(2));
    // The file is still there, with the note.
    qt::RecoveryDatabase db(recoveryPath());
    ASSERT_EQ(db.open().state, State::Opened);
    const std::optional<qt::RecoverySnapshot> read = db.readRecovery();
    ASSERT_TRUE(read.has_value());
    // The note has to be saved although the clips written before it got stuck in the trigger, so
    // it can't depend on that write coming to an end.
    EXPECT_EQ(read->unsavedTo, "/nowhere/Stashpad.INI");
}

}  // namespace
}  // namespace stashpad::testing
