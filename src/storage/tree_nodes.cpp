#include "storage/tree_nodes.h"

#include <algorithm>
#include <unordered_set>

namespace tarnelo {

std::expected<QuestionCategory, std::string> map_tree_node_row(const sql::Statement& row) {
    QuestionCategory node;
    sql::RowReader r(row);
    r >> node.id >> node.parent_id >> node.name >> node.sort_order >> node.created_at >> node.updated_at;
    if (!r) return std::unexpected(std::move(r.error()));
    return node;
}

std::expected<std::vector<std::int64_t>, std::string> tree_subtree(sql::Database& db, std::string_view children_query,
                                                                    std::int64_t id) {
    std::vector<std::int64_t> list{id};
    std::unordered_set<std::int64_t> seen{id};
    auto stmt = db.prepare(children_query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (std::size_t cursor = 0; cursor < list.size(); ++cursor) {
        stmt->reset();
        stmt->bind(1, list[cursor]);
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            auto child = stmt->column_int64(0);
            if (!child) return std::unexpected(std::move(child.error()));
            if (seen.insert(*child).second) list.push_back(*child);
        }
    }
    return list;
}

std::expected<bool, std::string> subtree_contains(sql::Database& db, std::string_view children_query, std::int64_t id,
                                                  std::int64_t candidate) {
    auto list = tree_subtree(db, children_query, id);
    if (!list) return std::unexpected(std::move(list.error()));
    return std::ranges::find(*list, candidate) != list->end();
}

}  // namespace tarnelo
