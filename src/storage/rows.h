// Collecting the rows of a query through a row mapper.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace tarnelo {

// Steps `stmt` to its end, mapping every row with `map` (a function of the
// statement answering std::expected<T, std::string>). The first fetch or
// mapping error ends the collection and is the answer.
template <typename T, typename Map>
std::expected<std::vector<T>, std::string> collect_rows(sql::Statement& stmt, Map map) {
    std::vector<T> out;
    for (;;) {
        auto row = stmt.step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return out;
        auto item = map(stmt);
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
    }
}

// The first row of `stmt` mapped with `map`; "Query returned no rows" when the
// query gives none.
template <typename T, typename Map>
std::expected<T, std::string> first_row(sql::Statement& stmt, Map map) {
    auto row = stmt.step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(std::string(sql::no_rows_text));
    return map(stmt);
}

}  // namespace tarnelo
