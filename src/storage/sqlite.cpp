/*
 * Wraps SQLite's connections, statements and transactions in move-only owners that turn result
 * codes into Result errors. A Database prepares Statements; a failed bind is held until the next
 * step, which is what lets binds be chained. Integer and text reads check the stored type first
 * rather than let SQLite convert the value. A Transaction points at its Database, so that object
 * must neither move nor be destroyed while the transaction is open.
 */
#include "storage/sqlite.h"

#include <sqlite3.h>

namespace tarnelo::sql {

std::string database_file_name(const std::filesystem::path& path) {
    std::string name = path.string();
    // "file:a.db" becomes "./file:a.db", the same file without the prefix that SQLite reads as a
    // URI. An absolute path starts with "/" and is never changed.
    if (name.starts_with("file:")) name.insert(0, "./");
    return name;
}

namespace {

// The connection's own message is the more specific one, but it describes the latest failure
// there. It is used only while the codes agree; otherwise the general text for the code is given.
std::string message_of(sqlite3* db, int code) {
    if (db != nullptr && sqlite3_errcode(db) == code) return sqlite3_errmsg(db);
    return sqlite3_errstr(code);
}

}  // namespace

Result<Database> Database::open(const std::string& path) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The text belongs to the connection, so it is copied before the close.
        std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // A failed open usually still hands back a handle that must be released; closing null does
        // nothing.
        sqlite3_close(db);
        return std::unexpected(std::move(text));
    }
    // Codes now carry detail, such as 2067 for a unique clash instead of the plain 19, and
    // message_of compares these full codes.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return Database(db);
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // The v2 close lets a connection with unfinalized statements linger until the last one is
        // finalized, so a Statement may be destroyed after its Database.
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Database::~Database() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<void> Database::exec(std::string_view sql) {
    // sqlite3_exec reads up to a terminating zero, which a string_view does not promise.
    std::string text(sql);
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string message = err != nullptr ? err : message_of(db_, rc);
        // SQLite allocated this message, so it is freed here once copied; freeing null is
        // harmless.
        sqlite3_free(err);
        return std::unexpected(std::move(message));
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the text needs no terminator. The null tail argument means that
    // anything after the first statement is ignored.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(message_of(db_, rc));
    }
    return Statement(stmt, db_);
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::string Database::error_text() const { return sqlite3_errmsg(db_); }

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_ != nullptr) sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        bind_error_ = std::exchange(other.bind_error_, 0);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Only the first failing bind is remembered, so a chain reports where it first went wrong. SQLite
// also refuses a bind on a statement that has been stepped and not reset.
Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may be a
    // temporary.
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind(index, std::nullopt);
}

Result<bool> Statement::step() {
    if (bind_error_ != 0) {
        // Taking the code out reports it once; this call does not reach SQLite's step at all.
        const int rc = std::exchange(bind_error_, 0);
        return std::unexpected(message_of(db_, rc));
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(message_of(db_, rc));
}

Result<void> Statement::run() {
    // Any rows are discarded, because a statement has finished its work only when SQLite answers
    // done.
    while (true) {
        auto row = step();
        if (!row) return error_of(row);
        if (!*row) return {};
    }
}

// The code sqlite3_reset returns repeats the last step's failure, which step has already reported.
void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

std::string Statement::wrong_type_text(int index) const {
    const char* type = "Null";
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER:
            type = "Integer";
            break;
        case SQLITE_FLOAT:
            type = "Real";
            break;
        case SQLITE_TEXT:
            type = "Text";
            break;
        case SQLITE_BLOB:
            type = "Blob";
            break;
        default:
            break;
    }
    const char* name = sqlite3_column_name(stmt_, index);
    return std::string("Invalid column type ") + type + " at index: " + std::to_string(index) +
           ", name: " + (name != nullptr ? name : "");
}

Result<std::int64_t> Statement::column_int64(int index) const {
    // Without this check SQLite would convert quietly: the text "abc" and a NULL would both read
    // as 0.
    if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return std::unexpected(wrong_type_text(index));
    return sqlite3_column_int64(stmt_, index);
}

Result<std::string> Statement::column_text(int index) const {
    if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return std::unexpected(wrong_type_text(index));
    // The text is fetched before its size, so the byte count is that of the UTF-8 form. Building
    // from the size keeps embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return std::string(text != nullptr ? text : "", static_cast<std::size_t>(size));
}

Result<std::optional<std::int64_t>> Statement::column_optional_int64(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::int64_t>{};
    auto v = column_int64(index);
    if (!v) return error_of(v);
    return std::optional<std::int64_t>(*v);
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>{};
    auto v = column_text(index);
    if (!v) return error_of(v);
    return std::optional<std::string>(std::move(*v));
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

Result<Transaction> Transaction::begin(Database& db) {
    // Deferred means that no lock is taken until the first read or write inside the transaction.
    if (auto r = db.exec("BEGIN DEFERRED"); !r) return error_of(r);
    return Transaction(&db);
}

Transaction::~Transaction() {
    // Autocommit is off only while a transaction is open. SQLite ends one by itself after some
    // errors, and a ROLLBACK would then fail.
    if (db_ != nullptr && sqlite3_get_autocommit(db_->handle()) == 0) {
        (void)db_->exec("ROLLBACK");
    }
}

Result<void> Transaction::commit() {
    if (db_ == nullptr) return fail("cannot commit - no transaction is active");
    auto r = db_->exec("COMMIT");
    // The pointer is cleared only on success, so after a failed COMMIT, such as a busy database,
    // the caller can try again or leave the rollback to the destructor.
    if (r) db_ = nullptr;
    return r;
}

}  // namespace tarnelo::sql
