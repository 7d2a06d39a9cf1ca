// History and recovery files planted or changed behind the program's back:
// out-of-range counts and numbers in the recovery record and in the
// history's counters.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "qt/history_database.h"
#include "qt/qt_history.h"

namespace stashpad::testing {
namespace {

using qt::HistoryDatabase;
using qt::HistoryEntry;
using qt::HistoryOpenResult;
using State = HistoryOpenResult::State;

// lstat looks at the name itself and follows no link, so a symbolic link counts as existing even
// when its target is gone. Any failure of the call reads as absent.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Runs `sql` on the file at `path` with a connection of its own, as another
// program would.
void plant(const std::string& path, const std::vector<std::string>& sql) {
    {
        // The connection object and its queries live in this inner block, because Qt wants none of
        // them left when removeDatabase drops the name below.
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("planter"));
        // Decoding undoes the encodeName of dirPath(), so both sides reach the same file.
        other.setDatabaseName(QFile::decodeName(QByteArray::fromStdString(path)));
        ASSERT_TRUE(other.open());
        for (const std::string& statement : sql) {
            QSqlQuery query(other);
            // One statement per exec, as Qt's SQLite driver runs no more than one; without a
            // transaction each takes effect on its own, in the order given. A failed ASSERT leaves
            // only this helper, not the test that called it.
            ASSERT_TRUE(query.exec(QString::fromStdString(statement))) << statement;
        }
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("planter"));
}

// A record of five clips, as the program writes one.
RecoveryUpdate fiveClips() {
    // Rows 0 to 4, active clip 2 and mode 1 agree with the count of 5. The planted cases each
    // break that agreement from here, so a change of these numbers must be carried over to them.
    RecoveryUpdate update;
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

class PlantedTest : public ::testing::Test, public WithApplication {
protected:
    std::string dirPath() const { return QFile::encodeName(dir_.path()).toStdString(); }
    std::string recoveryPath() const { return dirPath() + "/recovery.default.sqlite"; }
    std::string historyPath() const { return dirPath() + "/history.sqlite"; }

    // The database object is gone when this returns, so plant() then works on a file this helper
    // no longer holds open.
    void writeSoundRecord() {
        HistoryDatabase db(recoveryPath());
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
    // Some cases look right to a careless check. 4294967301 is 2^32 + 5, which cut to 32 bits
    // gives 5, the true count. With row -1 in place of row 0 there are still five rows, so
    // counting them finds nothing. Active clip 5 is one past the last index, 4, and mode 256 cut
    // to a byte would be 0.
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
        // This takes away the directory itself along with the file the case before moved aside, so
        // it has to be made again before a new record is written.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        writeSoundRecord();
        plant(recoveryPath(), c.sql);

        HistoryDatabase db(recoveryPath());
        // Opening succeeds in spite of the planted values; it is the read below that turns the
        // record down.
        ASSERT_EQ(db.open().state, State::Opened);
        EXPECT_FALSE(db.readRecovery().has_value());
        // Asked only after the read, since the read is what finds the damage and puts the new file
        // in place.
        const std::optional<HistoryOpenResult> replaced = db.takeReplacement();
        ASSERT_TRUE(replaced.has_value());
        EXPECT_EQ(replaced->state, State::Replaced);
        EXPECT_NE(replaced->reason.find("recovery record"), std::string::npos) << replaced->reason;
        EXPECT_TRUE(exists(replaced->movedTo)) << replaced->movedTo;
        // The new file works.
        EXPECT_FALSE(db.readRecovery().has_value());
        // Written through the same object, with no second open, to show that it has gone over to
        // the new file.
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
    // With the history off the recovery record is still read and written, as the end of this test
    // shows.
    settings.enabled = false;
    {
        qt::QtHistory history(historyPath(), recoveryPath(), settings,
                              [&](std::string_view text) { told.emplace_back(text); });
        EXPECT_FALSE(history.read().has_value());
        // The record is kept from here on, in the new file.
        history.write(fiveClips());
        history.noteUnsaved("/nowhere/Stashpad.INI");
    }
    // Exactly one message: neither the write nor the note after the damaged read adds another. The
    // ASSERT also guards told[0] below.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("was damaged"), std::string::npos) << told[0];
    // A fresh connection, opened after the history is destroyed, sees what really reached the
    // file.
    HistoryDatabase db(recoveryPath());
    ASSERT_EQ(db.open().state, State::Opened);
    const std::optional<qt::RecoverySnapshot> read = db.readRecovery();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->clips.size(), 5u);
}

}  // namespace
}  // namespace stashpad::testing
