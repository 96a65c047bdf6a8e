/*
 * Keeps letters to be posted in the outbox table of the archive's database, each moving through
 * the text states waiting, posting, sent and refused. Add inserts letters as waiting, Due selects
 * those ready, Claim turns one to posting by comparing its state and next try time, and the Mark
 * calls record the server's answer. Every call uses the archive's current database connection and
 * reports a failure as text starting "the outbox: ".
 */
#include "outbox.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "frame_archive.h"
#include "sql_error.h"

namespace quorix {
namespace {

// Added, or put back after a failed post; due once its next_try_utc_ms has passed.
constexpr const char* kWaiting = "waiting";
// Claimed by a program that posts it now, until its next_try_utc_ms; taken again after that,
// when that program ended mid-post.
constexpr const char* kPosting = "posting";
// Due never selects these two states, so such a letter is not posted again.
constexpr const char* kSent = "sent";
constexpr const char* kRefused = "refused";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QVariant Number(std::int64_t value) {
    return QVariant::fromValue<qint64>(value);
}

// Always false, so a caller can return it directly; in Mark, `exec() || Failed(...)` yields false
// on failure.
bool Failed(const QSqlQuery& query, std::string& error) {
    error = "the outbox: " + Reason(query.lastError());
    return false;
}

}  // namespace

// UNIQUE (server, body) is what Add's ON CONFLICT relies on, and outbox_due matches Due's filter
// on state and next try time.
std::vector<QString> OutboxTableStatements(const char* keyType) {
    return {
        QString("CREATE TABLE outbox (id %1, server TEXT NOT NULL, body TEXT NOT NULL,"
                " received_utc_ms BIGINT NOT NULL, state TEXT NOT NULL, attempts INTEGER NOT NULL,"
                " next_try_utc_ms BIGINT NOT NULL, last_answer TEXT, answered_utc_ms BIGINT,"
                " UNIQUE (server, body))")
            .arg(keyType),
        "CREATE INDEX outbox_due ON outbox (state, next_try_utc_ms)",
    };
}

bool Outbox::Add(std::span<const OutboxLetter> letters, std::string& error) {
    QSqlDatabase db = archive_.database();
    if (!db.transaction()) {
        error = "the outbox: " + Reason(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    // A new letter starts at next try 0, so it is due at once; a letter already present in any
    // state, sent included, is skipped rather than queued again.
    query.prepare(
        "INSERT INTO outbox (server, body, received_utc_ms, state, attempts, next_try_utc_ms)"
        " VALUES (?, ?, ?, ?, 0, 0) ON CONFLICT (server, body) DO NOTHING");
    // The positional values are bound afresh for each letter; one failure rolls back every letter
    // of the call.
    for (const OutboxLetter& letter : letters) {
        query.addBindValue(Text(letter.server));
        query.addBindValue(Text(letter.body));
        query.addBindValue(Number(letter.receivedUtcMs));
        query.addBindValue(QString(kWaiting));
        if (!query.exec()) {
            Failed(query, error);
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        error = "the outbox: " + Reason(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

bool Outbox::Due(std::int64_t nowUtcMs, bool all, std::size_t most, std::vector<OutboxItem>& items,
                 std::string& error) {
    // Cleared first, so a failed query leaves no stale items.
    items.clear();
    QSqlQuery query(archive_.database());
    query.setForwardOnly(true);
    // Two branches: waiting letters whose try time has come, and posting letters whose claim ran
    // out. With now 1000 and `all`, a waiting letter due at 5000 is taken, since the bound becomes
    // INT64_MAX, but a posting letter claimed until 1500 is not.
    query.prepare(
        "SELECT id, server, body, received_utc_ms, attempts, next_try_utc_ms FROM outbox"
        " WHERE (state = ? AND next_try_utc_ms <= ?) OR (state = ? AND next_try_utc_ms <= ?)"
        " ORDER BY received_utc_ms, id LIMIT ?");
    query.addBindValue(QString(kWaiting));
    query.addBindValue(Number(all ? INT64_MAX : nowUtcMs));
    query.addBindValue(QString(kPosting));
    query.addBindValue(Number(nowUtcMs));
    query.addBindValue(Number(static_cast<std::int64_t>(most)));
    if (!query.exec()) {
        return Failed(query, error);
    }
    while (query.next()) {
        OutboxItem item;
        item.id = query.value(0).toLongLong();
        item.letter.server = query.value(1).toString().toStdString();
        item.letter.body = query.value(2).toString().toStdString();
        item.letter.receivedUtcMs = query.value(3).toLongLong();
        item.attempts = query.value(4).toInt();
        item.nextTryUtcMs = query.value(5).toLongLong();
        items.push_back(std::move(item));
    }
    return true;
}

bool Outbox::Claim(const OutboxItem& item, std::int64_t untilUtcMs, bool& claimed,
                   std::string& error) {
    QSqlQuery query(archive_.database());
    // The row is changed only if it still has the state and next try time that Due read. Due reads
    // next try 0; program A claims until 60000; program B's claim with 0 then matches no row and
    // gets false.
    query.prepare(
        "UPDATE outbox SET state = ?, next_try_utc_ms = ? WHERE id = ? AND state IN (?, ?)"
        " AND next_try_utc_ms = ?");
    query.addBindValue(QString(kPosting));
    query.addBindValue(Number(untilUtcMs));
    query.addBindValue(Number(item.id));
    query.addBindValue(QString(kWaiting));
    query.addBindValue(QString(kPosting));
    query.addBindValue(Number(item.nextTryUtcMs));
    if (!query.exec()) {
        return Failed(query, error);
    }
    // Left unchanged when the update fails.
    claimed = query.numRowsAffected() == 1;
    return true;
}

// Updates the row whatever its state; attempts grows by one when `attempted`. For sent and refused
// letters the next try time is set to now but Due never reads it.
bool Outbox::Mark(std::int64_t id, const char* state, const std::string& answer,
                  std::int64_t nowUtcMs, std::int64_t nextTryUtcMs, bool attempted,
                  std::string& error) {
    QSqlQuery query(archive_.database());
    query.prepare(
        "UPDATE outbox SET state = ?, last_answer = ?, answered_utc_ms = ?, next_try_utc_ms = ?,"
        " attempts = attempts + ? WHERE id = ?");
    query.addBindValue(QString(state));
    query.addBindValue(Text(answer));
    query.addBindValue(Number(nowUtcMs));
    query.addBindValue(Number(nextTryUtcMs));
    query.addBindValue(attempted ? 1 : 0);
    query.addBindValue(Number(id));
    return query.exec() || Failed(query, error);
}

bool Outbox::MarkSent(std::int64_t id, const std::string& answer, std::int64_t nowUtcMs,
                      std::string& error) {
    return Mark(id, kSent, answer, nowUtcMs, nowUtcMs, true, error);
}

// Back to waiting, so Due returns the letter once nextTryUtcMs has passed.
bool Outbox::MarkRetry(std::int64_t id, const std::string& answer, std::int64_t nowUtcMs,
                       std::int64_t nextTryUtcMs, std::string& error) {
    return Mark(id, kWaiting, answer, nowUtcMs, nextTryUtcMs, true, error);
}

bool Outbox::MarkRefused(std::int64_t id, const std::string& answer, std::int64_t nowUtcMs,
                         std::string& error) {
    return Mark(id, kRefused, answer, nowUtcMs, nowUtcMs, true, error);
}

bool Outbox::Status(OutboxStatus& status, std::string& error) {
    status = {};
    QSqlQuery query(archive_.database());
    query.setForwardOnly(true);
    if (!query.exec("SELECT state, count(*) FROM outbox GROUP BY state")) {
        return Failed(query, error);
    }
    while (query.next()) {
        const QString state = query.value(0).toString();
        const std::int64_t count = query.value(1).toLongLong();
        // A claimed letter counts as waiting, and any other state is taken as refused.
        if (state == kWaiting || state == kPosting) {
            status.waiting += count;
        } else {
            (state == kSent ? status.sent : status.refused) = count;
        }
    }
    // The latest answer, the higher id breaking a tie; with none, the empty text and 0 set above
    // remain.
    if (!query.exec("SELECT last_answer, answered_utc_ms FROM outbox WHERE answered_utc_ms IS"
                    " NOT NULL ORDER BY answered_utc_ms DESC, id DESC LIMIT 1")) {
        return Failed(query, error);
    }
    if (query.next()) {
        status.lastAnswer = query.value(0).toString().toStdString();
        status.lastAnsweredUtcMs = query.value(1).toLongLong();
    }
    return true;
}

}  // namespace quorix
