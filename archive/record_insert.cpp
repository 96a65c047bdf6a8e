/*
 * Builds a reusable insert for the archive: straight through the SQLite C library where the Qt
 * connection holds an sqlite3 handle, otherwise through a Qt query. The caller binds one value per
 * placeholder in order with Integer, Real or Text, then calls Run, which resets the position for
 * the next record. A failure comes back as an SqlProblem whose kind tells a busy or locked
 * database apart from a lasting error; on the SQLite path a value out of range or too big is
 * BadValue.
 */
#include "record_insert.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include "sql_error.h"

#include <vector>

namespace quorix {
namespace {

// Named placeholders in the order they stand: binding by name looks a name up, where Qt's
// binding by position makes a name for every value.
std::vector<QString> PlaceholdersOf(const QString& statement) {
    // Each colon starts a name running over letters, digits and underscores: "VALUES (:id,
    // :rssi_v)" gives ":id" and ":rssi_v", colon included.
    std::vector<QString> names;
    for (qsizetype at = statement.indexOf(':'); at >= 0; at = statement.indexOf(':', at + 1)) {
        qsizetype end = at + 1;
        while (end < statement.size() &&
               (statement[end].isLetterOrNumber() || statement[end] == '_')) {
            ++end;
        }
        names.push_back(statement.mid(at, end - at));
    }
    return names;
}

class QtRecordInsert final : public RecordInsert {
  public:
    explicit QtRecordInsert(const QSqlDatabase& db) : query_(db) {}

    bool Prepare(const QString& statement, SqlProblem& problem) {
        placeholders_ = PlaceholdersOf(statement);
        if (!query_.prepare(statement)) {
            problem = ProblemOf(query_.lastError());
            return false;
        }
        return true;
    }

    // A missing value is bound as a null of the column's type, not as an untyped null.
    void Integer(std::optional<std::int64_t> value) override {
        Bind(value ? QVariant::fromValue<qint64>(*value)
                   : QVariant(QMetaType(QMetaType::LongLong)));
    }
    void Real(std::optional<double> value) override {
        Bind(value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double)));
    }
    void Text(std::optional<std::string_view> text) override {
        if (!text) {
            Bind(QVariant(QMetaType(QMetaType::QString)));
            return;
        }
        QString value = QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
        // Embedded NUL characters are dropped from the stored text; the byte scan spares the
        // removal in the usual case.
        if (text->find('\0') != std::string_view::npos) {
            value.remove(QChar(u'\0'));
        }
        Bind(value);
    }
    // Reset before executing, so the next record binds from the first placeholder even after a
    // failure.
    bool Run(SqlProblem& problem) override {
        next_ = 0;
        if (!query_.exec()) {
            problem = ProblemOf(query_.lastError());
            return false;
        }
        return true;
    }

  private:
    // The n-th value bound goes to the n-th placeholder name.
    void Bind(const QVariant& value) { query_.bindValue(placeholders_[next_++], value); }

    QSqlQuery query_;
    std::vector<QString> placeholders_;
    std::size_t next_ = 0;
};

class SqliteRecordInsert final : public RecordInsert {
  public:
    explicit SqliteRecordInsert(sqlite3* handle) : handle_(handle) {}
    // sqlite3_finalize accepts the null left when preparing failed.
    ~SqliteRecordInsert() override { sqlite3_finalize(statement_); }

    bool Prepare(const QString& statement, SqlProblem& problem) {
        const QByteArray text = statement.toUtf8();
        const int result = sqlite3_prepare_v2(handle_, text.constData(),
                                              static_cast<int>(text.size()), &statement_, nullptr);
        if (result != SQLITE_OK) {
            problem.reason = sqlite3_errmsg(handle_);
            // Busy or locked is transient and may be tried again; anything else is lasting.
            problem.kind = result == SQLITE_BUSY || result == SQLITE_LOCKED ? SqlFailure::Transient
                                                                            : SqlFailure::Lasting;
            return false;
        }
        return true;
    }

    // SQLite numbers parameters from 1, hence the increment before use; an empty value is bound as
    // NULL.
    void Integer(std::optional<std::int64_t> value) override {
        Bound(value ? sqlite3_bind_int64(statement_, ++next_, *value)
                    : sqlite3_bind_null(statement_, ++next_));
    }
    void Real(std::optional<double> value) override {
        Bound(value ? sqlite3_bind_double(statement_, ++next_, *value)
                    : sqlite3_bind_null(statement_, ++next_));
    }
    void Text(std::optional<std::string_view> text) override {
        // With SQLITE_STATIC SQLite does not copy the text, so the caller's bytes must outlive
        // Run.
        Bound(text ? sqlite3_bind_text(statement_, ++next_, text->data(),
                                       static_cast<int>(text->size()), SQLITE_STATIC)
                   : sqlite3_bind_null(statement_, ++next_));
    }
    bool Run(SqlProblem& problem) override {
        next_ = 0;
        // The first failed bind is reported instead of stepping; the statement is reset after
        // every run so it can run again.
        const int result = boundResult_ == SQLITE_OK ? sqlite3_step(statement_) : boundResult_;
        boundResult_ = SQLITE_OK;
        sqlite3_reset(statement_);
        if (result == SQLITE_DONE) {
            return true;
        }
        // A bind that was out of range or too big is described by its result code's own text.
        const bool badValue = result == SQLITE_RANGE || result == SQLITE_TOOBIG;
        problem.reason = badValue ? sqlite3_errstr(result) : sqlite3_errmsg(handle_);
        problem.kind = badValue                                           ? SqlFailure::BadValue
                       : result == SQLITE_BUSY || result == SQLITE_LOCKED ? SqlFailure::Transient
                                                                          : SqlFailure::Lasting;
        return false;
    }

  private:
    // Keeps only the first failure among a record's binds.
    void Bound(int result) {
        if (boundResult_ == SQLITE_OK) {
            boundResult_ = result;
        }
    }

    sqlite3* handle_;
    sqlite3_stmt* statement_ = nullptr;
    int next_ = 0;
    int boundResult_ = SQLITE_OK;
};

}  // namespace

// Qt's SQLite driver hands out its handle as a QVariant of type "sqlite3*"; with any other driver
// this gives null and the Qt path is used.
sqlite3* SqliteHandleOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.data());
}

// Null, with `problem` filled, when the statement cannot be prepared.
std::unique_ptr<RecordInsert> RecordInsert::Prepare(const QSqlDatabase& db,
                                                    const QString& statement, SqlProblem& problem) {
    if (sqlite3* handle = SqliteHandleOf(db)) {
        auto insert = std::make_unique<SqliteRecordInsert>(handle);
        return insert->Prepare(statement, problem) ? std::move(insert) : nullptr;
    }
    auto insert = std::make_unique<QtRecordInsert>(db);
    return insert->Prepare(statement, problem) ? std::move(insert) : nullptr;
}

}  // namespace quorix
