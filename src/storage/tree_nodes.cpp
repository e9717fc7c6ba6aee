#include "storage/tree_nodes.h"

#include <unordered_set>

namespace tarnelo {

std::expected<QuestionCategory, std::string> map_tree_node_row(const sql::Statement& row) {
    QuestionCategory node;
    auto id = row.column_int64(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto parent = row.column_optional_int64(1);
    if (!parent) return std::unexpected(std::move(parent.error()));
    auto name = row.column_text(2);
    if (!name) return std::unexpected(std::move(name.error()));
    auto sort_order = row.column_int64(3);
    if (!sort_order) return std::unexpected(std::move(sort_order.error()));
    auto created = row.column_text(4);
    if (!created) return std::unexpected(std::move(created.error()));
    auto updated = row.column_text(5);
    if (!updated) return std::unexpected(std::move(updated.error()));
    node.id = *id;
    node.parent_id = *parent;
    node.name = std::move(*name);
    node.sort_order = *sort_order;
    node.created_at = std::move(*created);
    node.updated_at = std::move(*updated);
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

}  // namespace tarnelo
