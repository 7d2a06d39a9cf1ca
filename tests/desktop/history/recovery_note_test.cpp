// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery record's note of a close that could not save the clips, on a
// real database through its worker: it outlives the run with the clips, the
// next run's first write drops it, and a clear drops it too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "qt/history/history_worker.h"
#include "qt/history/qt_history.h"
#include "qt/history/recovery_database.h"

namespace stashpad::testing {
namespace {

using qt::HistoryOpenResult;
using qt::HistoryWorker;
using qt::RecoveryDatabase;
using qt::RecoverySnapshot;

RecoveryUpdate oneClip(const std::string& text) {
    RecoveryClip clip;
    clip.text = std::make_shared<const std::string>(text);
    return {{{0, clip}}, 1, 0, 0};
}

class RecoveryNoteTest : public ::testing::Test, public WithApplication {
protected:
    std::string path() const {
        return QFile::encodeName(dir_.path()).toStdString() + "/recovery.sqlite";
    }
    // The record as the next start reads it.
    std::optional<RecoverySnapshot> nextStartReads() {
        RecoveryDatabase db(path());
        EXPECT_EQ(db.open().state, HistoryOpenResult::State::Opened);
        return db.readRecovery();
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/stashpad-recovery-XXXXXX")};
};

TEST_F(RecoveryNoteTest, ACloseThatCouldNotSaveIsNotedUntilTheNextRunWrites) {
    {
        HistoryWorker run(path(), {}, {}, std::chrono::milliseconds(50),
                          HistoryWorker::Kind::Recovery);
        run.noteClipsChanged(oneClip("first"), 1);
        run.flush();
        // The close: its last change still pending, then the note.
        run.noteClipsChanged(oneClip("unsaved"), 2);
        run.noteUnsaved("/home/user/gone/Stashpad.INI");
        run.flush();
    }
    std::optional<RecoverySnapshot> read = nextStartReads();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->clips.size(), 1u);
    EXPECT_EQ(*read->clips[0].text, "unsaved");
    EXPECT_EQ(read->unsavedTo, "/home/user/gone/Stashpad.INI");

    {
        // The next run: its record is its own, which no close noted.
        HistoryWorker run(path(), {}, {}, std::chrono::milliseconds(50),
                          HistoryWorker::Kind::Recovery);
        run.noteClipsChanged(oneClip("next run"), 3);
        run.flush();
    }
    read = nextStartReads();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->clips[0].text, "next run");
    EXPECT_EQ(read->unsavedTo, "") << "a crash of this run is told as a crash";

    {
        HistoryWorker run(path(), {}, {}, std::chrono::milliseconds(50),
                          HistoryWorker::Kind::Recovery);
        run.noteUnsaved("/elsewhere/Stashpad.INI");
        run.clearRecovery();
        run.flush();
    }
    EXPECT_FALSE(nextStartReads());
}

// A file from before the note had its place gets it when opened.
TEST_F(RecoveryNoteTest, AnOlderFileTakesTheNote) {
    {
        RecoveryDatabase db(path());
        ASSERT_EQ(db.open().state, HistoryOpenResult::State::Opened);
        ASSERT_TRUE(db.writeRecovery(oneClip("older"), 1));
    }
    {
        QSqlDatabase sql =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        sql.setDatabaseName(QString::fromStdString(path()));
        ASSERT_TRUE(sql.open());
        ASSERT_TRUE(QSqlQuery(sql).exec(QStringLiteral("DROP TABLE recovery_note")));
        sql.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    {
        RecoveryDatabase db(path());
        ASSERT_EQ(db.open().state, HistoryOpenResult::State::Opened);
        std::optional<RecoverySnapshot> read = db.readRecovery();
        ASSERT_TRUE(read);
        EXPECT_EQ(*read->clips[0].text, "older");
        ASSERT_TRUE(db.noteUnsaved("/x/Stashpad.INI"));
    }
    std::optional<RecoverySnapshot> read = nextStartReads();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->unsavedTo, "/x/Stashpad.INI");
}

// A close whose note cannot be written (here a trigger fails it, as a full
// disk would) says so to its caller, which tells the user; the history's own
// notice of the failure does not repeat it.
TEST_F(RecoveryNoteTest, ANoteThatCannotBeWrittenIsReportedOnce) {
    {
        RecoveryDatabase db(path());
        ASSERT_EQ(db.open().state, HistoryOpenResult::State::Opened);
    }
    {
        QSqlDatabase sql =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("full"));
        sql.setDatabaseName(QString::fromStdString(path()));
        ASSERT_TRUE(sql.open());
        ASSERT_TRUE(QSqlQuery(sql).exec(
            QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON recovery_note BEGIN "
                           "SELECT RAISE(FAIL, 'database or disk is full'); END")));
        sql.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("full"));
    qt::HistorySettings settings;
    settings.enabled = false;
    std::vector<std::string> told;
    RecoveryWritten written;
    {
        qt::QtHistory history(dir_.path().toStdString() + "/history.sqlite", path(), settings,
                              [&](std::string_view text) { told.emplace_back(text); });
        history.write(oneClip("unsaved"));
        written = history.noteUnsaved("/home/user/gone/Stashpad.INI");
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(written.ok);
    EXPECT_NE(written.reason.find("disk is full"), std::string::npos) << written.reason;
    EXPECT_TRUE(told.empty()) << told.front();
    // The clips were written before the note failed.
    std::optional<RecoverySnapshot> read = nextStartReads();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->clips[0].text, "unsaved");
}

}  // namespace
}  // namespace stashpad::testing
