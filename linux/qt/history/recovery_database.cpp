// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/recovery_database.h"

#include <algorithm>
#include <utility>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "qt/history/history_values.h"

namespace stashpad::qt {
namespace {

// What a recovery row holds besides its text and name, at most.
constexpr std::size_t ROW_OVERHEAD = 64;

}  // namespace

RecoveryDatabase::RecoveryDatabase(std::string path)
    : HistoryFile(std::move(path), sql::recoverySchema()) {}

RecoveryDatabase::~RecoveryDatabase() = default;

bool RecoveryDatabase::writeRecovery(const RecoveryUpdate& update, std::int64_t timeMs) {
    if (!connected()) {
        return false;
    }
    if (!begin(true)) {
        afterCall();
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < update.changed.size(); ++i) {
        const RecoveryUpdate::Changed& changed = update.changed[i];
        if (changed.index >= update.count) {
            continue;
        }
        // A clip beyond SQLite's length of a row keeps its place without its
        // text (or name): the record stays whole, and that clip is told.
        const auto size = [](const std::shared_ptr<const std::string>& bytes) {
            return static_cast<std::int64_t>(bytes ? bytes->size() : 0);
        };
        const std::int64_t room = lengthLimit() - static_cast<std::int64_t>(ROW_OVERHEAD);
        const bool nameFits = size(changed.clip.name) <= room;
        const bool textFits =
            size(changed.clip.text) + (nameFits ? size(changed.clip.name) : 0) <= room;
        if (!textFits || !nameFits) {
            unprotected_.push_back(changed.index);
        }
        QSqlQuery& store = statement(sql::Statement::StoreRecoveryClip);
        ok = run(store, {integer(changed.index),
                         changed.clip.name && nameFits ? blob(*changed.clip.name) : nullBlob(),
                         changed.clip.text && textFits ? blob(*changed.clip.text) : nullBlob()}) ||
             noteError(store);
    }
    if (ok) {
        QSqlQuery& drop = statement(sql::Statement::DropRecoveryClips);
        ok = run(drop, {integer(update.count)}) || noteError(drop);
    }
    // This run's record is not one a close left unsaved.
    if (ok && !unsavedNoteDropped_) {
        QSqlQuery& drop = statement(sql::Statement::DropUnsavedNote);
        ok = run(drop, {}) || noteError(drop);
    }
    if (ok) {
        QSqlQuery& state = statement(sql::Statement::StoreRecoveryState);
        ok = run(state, {integer(update.count), integer(update.activeIndex), integer(update.mode),
                         integer(timeMs)}) ||
             noteError(state);
    }
    ok = finish(ok);
    unsavedNoteDropped_ = unsavedNoteDropped_ || ok;
    afterCall();
    return ok;
}

std::vector<std::uint32_t> RecoveryDatabase::takeUnprotected() {
    return std::exchange(unprotected_, {});
}

void RecoveryDatabase::limitRowLength(std::int64_t bytes) {
    lowerLengthLimit(bytes);
}

bool RecoveryDatabase::noteUnsaved(const std::string& path) {
    if (!connected()) {
        return false;
    }
    bool ok = begin(true);
    if (ok) {
        QSqlQuery& store = statement(sql::Statement::StoreUnsavedNote);
        ok = run(store, {blob(path)}) || noteError(store);
        ok = finish(ok);
    }
    afterCall();
    return ok;
}

std::optional<RecoverySnapshot> RecoveryDatabase::readRecovery() {
    if (!connected()) {
        return std::nullopt;
    }
    std::optional<RecoverySnapshot> snapshot;
    if (begin(false)) {
        QSqlQuery& state = statement(sql::Statement::ReadRecoveryState);
        bool ok = state.exec() || noteError(state);
        if (ok && state.next()) {
            // A record as written holds one row for each clip, 0 to the
            // count less one, and an active clip among them; anything else
            // is damaged. The list grows with the rows read, never with
            // what the count claims.
            const std::int64_t count = state.value(0).toLongLong();
            const std::int64_t active = state.value(1).toLongLong();
            const std::int64_t mode = state.value(2).toLongLong();
            RecoverySnapshot read;
            read.timeMs = state.value(3).toLongLong();
            state.finish();
            std::string damage;
            if (count < 0 || count > std::int64_t{UINT32_MAX} || active < 0 ||
                active >= std::max<std::int64_t>(count, 1) || mode < 0 || mode > UINT8_MAX) {
                damage = "the recovery record's clip count, active clip or mode is out of range";
            }
            read.activeIndex = static_cast<std::uint32_t>(active);
            read.mode = static_cast<std::uint8_t>(mode);
            QSqlQuery& clips = statement(sql::Statement::ReadRecoveryClips);
            ok = damage.empty() && (clips.exec() || noteError(clips));
            while (ok && clips.next()) {
                if (clips.value(0).toLongLong() != static_cast<std::int64_t>(read.clips.size()) ||
                    static_cast<std::int64_t>(read.clips.size()) >= count) {
                    damage =
                        "the recovery record's clips are not numbered from 0 to its clip count";
                    ok = false;
                    break;
                }
                RecoveryClip& clip = read.clips.emplace_back();
                if (!clips.isNull(1)) {
                    clip.name = std::make_shared<const std::string>(bytesOf(clips.value(1)));
                }
                if (!clips.isNull(2)) {
                    clip.text = std::make_shared<const std::string>(bytesOf(clips.value(2)));
                }
            }
            if (ok && clips.lastError().isValid()) {
                ok = noteError(clips);
            }
            if (ok && static_cast<std::int64_t>(read.clips.size()) != count) {
                damage = "the recovery record holds fewer clips than its clip count";
                ok = false;
            }
            if (!damage.empty()) {
                noteFailure(damage, true);
            }
            if (ok) {
                clips.finish();
                QSqlQuery& note = statement(sql::Statement::ReadUnsavedNote);
                ok = note.exec() || noteError(note);
                if (ok && note.next()) {
                    read.unsavedTo = bytesOf(note.value(0));
                }
                note.finish();
            }
            if (ok) {
                snapshot = std::move(read);
            }
        }
        finish(ok);
    }
    afterCall();
    return snapshot;
}

bool RecoveryDatabase::clearRecovery() {
    if (!connected()) {
        return false;
    }
    bool ok = begin(true);
    if (ok) {
        for (const char* sql : sql::CLEAR_RECOVERY) {
            QSqlQuery query(database());
            ok = ok && (query.exec(QString::fromLatin1(sql)) || noteError(query));
        }
        ok = finish(ok);
    }
    afterCall();
    return ok;
}

}  // namespace stashpad::qt
