// Collecting the rows of a query through a row mapper.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "storage/sqlite.h"

namespace tarnelo {

// Steps `stmt` to its end, mapping every row with `map` (a function of the
// statement answering Result<T>). The first fetch or
// mapping error ends the collection and is the answer.
template <typename T, typename Map>
Result<std::vector<T>> collect_rows(sql::Statement& stmt, Map map) {
    std::vector<T> out;
    for (;;) {
        auto row = stmt.step();
        if (!row) return error_of(row);
        if (!*row) return out;
        auto item = map(stmt);
        if (!item) return error_of(item);
        out.push_back(std::move(*item));
    }
}

// The first row of `stmt` mapped with `map`; "Query returned no rows" when the
// query gives none.
template <typename T, typename Map>
Result<T> first_row(sql::Statement& stmt, Map map) {
    auto row = stmt.step();
    if (!row) return error_of(row);
    if (!*row) return fail(Error(Error::Kind::no_rows));
    return map(stmt);
}

// Column 0 of every row of `stmt` as an integer; the first fetch or read
// error is the answer.
inline Result<std::vector<std::int64_t>> collect_ids(sql::Statement& stmt) {
    return collect_rows<std::int64_t>(stmt, [](const sql::Statement& row) { return row.column_int64(0); });
}

// Column 0 of the first row of `stmt` as an integer; "Query returned no rows"
// when there is none.
inline Result<std::int64_t> first_id(sql::Statement& stmt) {
    return first_row<std::int64_t>(stmt, [](const sql::Statement& row) { return row.column_int64(0); });
}

// Prepares `statement` (no parameters) and answers all its rows mapped with
// `map`, in order; the first prepare, fetch or mapping error is the answer.
template <typename T, typename Map>
Result<std::vector<T>> all_rows(sql::Database& db, std::string_view statement, Map map) {
    auto stmt = db.prepare(statement);
    if (!stmt) return error_of(stmt);
    return collect_rows<T>(*stmt, map);
}

// Prepares `statement`, binds `id` to ?1 and answers the first row mapped with
// `map`; "Query returned no rows" when the query gives none.
template <typename T, typename Map>
Result<T> row_by_id(sql::Database& db, std::string_view statement, std::int64_t id, Map map) {
    auto stmt = db.prepare(statement);
    if (!stmt) return error_of(stmt);
    stmt->bind(1, id);
    return first_row<T>(*stmt, map);
}

// Prepares and runs `statement` (no rows) with `id` bound to ?1; answers the
// database error text on failure.
inline Result<void> run_with_id(sql::Database& db, std::string_view statement, std::int64_t id) {
    auto stmt = db.prepare(statement);
    if (!stmt) return error_of(stmt);
    stmt->bind(1, id);
    return stmt->run();
}

}  // namespace tarnelo
