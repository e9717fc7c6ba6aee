// A thin RAII layer over SQLite's C API. Every fallible call answers a
// Result whose error text is SQLite's own message.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnelo::sql {

class Statement;

// A name that SQLite opens as the file `path` itself, never as a "file:" URI.
std::string database_file_name(const std::filesystem::path& path);

// One connection. Opened read-write, created when missing, URI names allowed,
// without SQLite's mutex, with extended result codes and a 5000 ms busy
// timeout. Closed when destroyed.
class Database {
public:
    // Opens `path` (a file name or a "file:" URI). On failure nothing stays
    // open and the error is SQLite's message.
    static Result<Database> open(const std::string& path);

    Database() = default;
    Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs one or more statements that return no rows.
    Result<void> exec(std::string_view sql);
    // Prepares one statement.
    Result<Statement> prepare(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // SQLite's message for the connection's last error.
    std::string error_text() const;

    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// One prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bind(int index, const std::optional<std::string>& value);

    // Advances to the next row: true with a row, false when done. A failed
    // bind before the step is reported here.
    Result<bool> step();
    // Runs a statement that returns no rows (steps until done).
    Result<void> run();
    // Makes the statement ready to run again; bindings are kept.
    void reset();
    void clear_bindings();

    // Typed column reads of the current row. A stored value of another type
    // answers "Invalid column type T at index: I, name: N".
    Result<std::int64_t> column_int64(int index) const;
    Result<std::string> column_text(int index) const;
    Result<std::optional<std::int64_t>> column_optional_int64(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;
    bool column_is_null(int index) const;
    int column_count() const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    std::string wrong_type_text(int index) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    int bind_error_ = 0;
};

// Reads the current row's columns in order into variables of their types:
//
//   sql::RowReader r(row);
//   r >> q.id >> q.category_id >> q.title;
//   if (!r) return std::unexpected(r.error());
//
// The first column of a wrong type stops the reading (later reads do
// nothing) and its error text is kept.
class RowReader {
public:
    explicit RowReader(const Statement& stmt, int first_column = 0) : stmt_(stmt), next_(first_column) {}

    RowReader& operator>>(std::int64_t& out) { return read(out, &Statement::column_int64); }
    RowReader& operator>>(std::string& out) { return read(out, &Statement::column_text); }
    RowReader& operator>>(std::optional<std::int64_t>& out) { return read(out, &Statement::column_optional_int64); }
    RowReader& operator>>(std::optional<std::string>& out) { return read(out, &Statement::column_optional_text); }

    explicit operator bool() const { return !failed_; }
    Error& error() { return error_; }

private:
    template <typename T>
    RowReader& read(T& out, Result<T> (Statement::*column)(int) const) {
        if (failed_) return *this;
        auto value = (stmt_.*column)(next_++);
        if (value) {
            out = std::move(*value);
        } else {
            failed_ = true;
            error_ = std::move(value.error());
        }
        return *this;
    }

    const Statement& stmt_;
    int next_;
    bool failed_ = false;
    Error error_{std::string()};
};

// The error of a reader that stopped, handed up as error_of does for a
// result: `if (!r) return error_of(r);`.
inline std::unexpected<Error> error_of(RowReader& reader) { return std::unexpected(std::move(reader.error())); }

// A deferred transaction that rolls back when destroyed uncommitted.
class Transaction {
public:
    // Runs "BEGIN DEFERRED".
    static Result<Transaction> begin(Database& db);

    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Runs "ROLLBACK" unless committed; a failing rollback is ignored.
    ~Transaction();

    // Runs "COMMIT". On failure the transaction is rolled back when destroyed.
    Result<void> commit();

private:
    explicit Transaction(Database* db) : db_(db) {}
    Database* db_ = nullptr;
};

}  // namespace tarnelo::sql
