/*
 * Reads tree rows and walks a subtree breadth first. The growing result list doubles as the queue:
 * one prepared statement runs again for each id in it, and a set of seen ids keeps repeats out.
 * The membership test does the full walk and then searches its result.
 */
#include "storage/tree_nodes.h"

#include <algorithm>
#include <unordered_set>

#include "storage/rows.h"

namespace tarnelo {

Result<QuestionCategory> map_tree_node_row(const sql::Statement& row) {
    QuestionCategory node;
    sql::RowReader r(row);
    r >> node.id >> node.parent_id >> node.name >> node.sort_order >> node.created_at >> node.updated_at;
    if (!r) return error_of(r);
    return node;
}

Result<std::vector<std::int64_t>> tree_subtree(sql::Database& db, std::string_view children_query, std::int64_t id) {
    std::vector<std::int64_t> list{id};
    std::unordered_set<std::int64_t> seen{id};
    auto stmt = db.prepare(children_query);
    if (!stmt) return error_of(stmt);
    // An index survives the reallocation that push_back may cause inside the loop; an iterator
    // would not.
    for (std::size_t cursor = 0; cursor < list.size(); ++cursor) {
        stmt->reset();
        stmt->bind(1, list[cursor]);
        auto children = collect_ids(*stmt);
        if (!children) return error_of(children);
        for (const std::int64_t child : *children) {
            // If 1 has child 2 and 2 has child 1, the second 1 is not inserted and the list ends
            // as 1, 2.
            if (seen.insert(child).second) list.push_back(child);
        }
    }
    return list;
}

Result<bool> subtree_contains(sql::Database& db, std::string_view children_query, std::int64_t id,
                              std::int64_t candidate) {
    auto list = tree_subtree(db, children_query, id);
    if (!list) return error_of(list);
    return std::ranges::find(*list, candidate) != list->end();
}

}  // namespace tarnelo
