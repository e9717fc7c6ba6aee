// What the category tree and the knowledge point tree share: the row mapper
// and the breadth-first subtree walk.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/records.h"
#include "storage/sqlite.h"

namespace tarnelo {

// Maps a row of "id, parent_id, name, sort_order, created_at, updated_at".
Result<QuestionCategory> map_tree_node_row(const sql::Statement& row);

template <typename Node>
Result<Node> map_tree_node_row_as(const sql::Statement& row) {
    auto node = map_tree_node_row(row);
    if (!node) return error_of(node);
    return Node{std::move(*node)};
}

// `id` followed by its descendants, breadth first, children in the order of
// `children_query` (one parameter: the parent id), each id once, so stored
// cycles end the walk. `id` heads the list even when no row bears it.
Result<std::vector<std::int64_t>> tree_subtree(sql::Database& db, std::string_view children_query, std::int64_t id);

// True when `candidate` is `id` itself or one of its descendants (the walk of
// tree_subtree); the walk's error text otherwise.
Result<bool> subtree_contains(sql::Database& db, std::string_view children_query, std::int64_t id,
                              std::int64_t candidate);

}  // namespace tarnelo
