/*
 * Keeps a tree of rows that name their parent and guards it against loops. A save asks the stored
 * tree whether the new parent lies below the point, while a reorder must judge the tree as the
 * whole request will leave it, and so checks in two passes inside the transaction that writes.
 * Subtree searches share children_query, and a delete walks the resulting list backwards. The
 * commands open their own connection; the helpers work on the one they are given.
 */
#include "storage/knowledge_points.h"

#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "storage/library.h"
#include "storage/rows.h"
#include "storage/tree_nodes.h"

namespace tarnelo {

namespace {

constexpr std::string_view under_itself_text = "知识点不能拖到自身下级";
constexpr std::string_view missing_point_text = "知识点不存在";
constexpr std::string_view missing_parent_text = "父级知识点不存在";
constexpr std::string_view children_query =
    "SELECT id FROM knowledge_points WHERE parent_id = ?1 ORDER BY sort_order ASC, id ASC";

// Runs one prepared COUNT for many ids, hence the reset first: SQLite refuses to bind to a
// statement that was stepped and not reset. COUNT gives a row even for an unknown id, holding 0,
// so getting no row is an error and not a "false".
Result<bool> point_exists(sql::Statement& count, std::int64_t id) {
    count.reset();
    count.bind(1, id);
    auto row = count.step();
    if (!row) return error_of(row);
    if (!*row) return fail(Error(Error::Kind::no_rows));
    auto n = count.column_int64(0);
    if (!n) return error_of(n);
    return *n != 0;
}

// The stored parent of `id`; none for a root or an id of no row.
Result<std::optional<std::int64_t>> stored_parent(sql::Statement& parent_of, std::int64_t id) {
    parent_of.reset();
    parent_of.bind(1, id);
    auto row = parent_of.step();
    if (!row) return error_of(row);
    // Ends the upward walk in check_reorder just as a NULL parent does.
    if (!*row) return std::optional<std::int64_t>();
    return parent_of.column_optional_int64(0);
}

// Every check of a reorder request, run inside its transaction.
Result<void> check_reorder(sql::Database& db, const std::vector<KnowledgePointReorderItem>& updates) {
    // The ids this request moves. A parent among them is about to change place itself, so pass 1
    // does not judge it by its stored position.
    std::unordered_set<std::int64_t> requested;
    for (const auto& item : updates) requested.insert(item.id);

    auto count = db.prepare("SELECT COUNT(1) FROM knowledge_points WHERE id = ?1");
    if (!count) return error_of(count);

    // Pass 1: every item by itself, against the stored tree.
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> new_parent;
    for (const auto& item : updates) {
        if (item.id < 1) return std::unexpected(std::string(missing_point_text));
        // An empty parent_id compares unequal to any id, so a move to the root passes.
        if (item.parent_id == item.id) return std::unexpected(std::string(under_itself_text));
        auto exists = point_exists(*count, item.id);
        if (!exists) return error_of(exists);
        if (!*exists) return std::unexpected(std::string(missing_point_text));
        if (item.parent_id) {
            auto parent_exists = point_exists(*count, *item.parent_id);
            if (!parent_exists) return error_of(parent_exists);
            if (!*parent_exists) return std::unexpected(std::string(missing_parent_text));
            // A parent that stays in place is looked for in the point's stored subtree; a moved
            // one is left to pass 2. If 2 is under 1 and the request makes 2 a root and puts 1
            // under 2, the stored tree would refuse it, but pass 2 walks from 1 to 2 to none and
            // accepts.
            if (!requested.contains(*item.parent_id)) {
                auto inside = subtree_contains(db, children_query, item.id, *item.parent_id);
                if (!inside) return error_of(inside);
                if (*inside) return std::unexpected(std::string(under_itself_text));
            }
        }
        // A repeated id keeps its last parent, which matches the update loop, where the last item
        // written wins.
        new_parent[item.id] = item.parent_id;
    }

    // Pass 2: walk up through the parents the tree will have afterwards: the
    // request's for the points it places, the stored ones for the rest.
    auto parent_of = db.prepare("SELECT parent_id FROM knowledge_points WHERE id = ?1");
    if (!parent_of) return error_of(parent_of);
    for (const auto& item : updates) {
        // Needed so that the walk ends. With 2 placed under 3 and 3 under 2, the walk for 2 meets
        // 3, then 2 itself, and is refused. A point 5 placed under 3 never meets itself, but sees
        // 3, 2, 3, and the repeat refuses it.
        std::unordered_set<std::int64_t> visited;
        std::optional<std::int64_t> current = item.parent_id;
        while (current) {
            if (*current == item.id || !visited.insert(*current).second) {
                return std::unexpected(std::string(under_itself_text));
            }
            // Being in the map is what counts, not the value: a point placed at the root has an
            // empty parent, which ends the walk without asking the stored tree.
            if (auto placed = new_parent.find(*current); placed != new_parent.end()) {
                current = placed->second;
            } else {
                auto stored = stored_parent(*parent_of, *current);
                if (!stored) return error_of(stored);
                current = *stored;
            }
        }
    }
    return {};
}

}  // namespace

Result<KnowledgePoint> get_knowledge_point(sql::Database& db, std::int64_t id) {
    return row_by_id<KnowledgePoint>(
        db, "SELECT id, parent_id, name, sort_order, created_at, updated_at FROM knowledge_points WHERE id = ?1", id,
        map_tree_node_row_as<KnowledgePoint>);
}

Result<std::vector<std::int64_t>> knowledge_point_subtree(sql::Database& db, std::int64_t id) {
    return tree_subtree(db, children_query, id);
}

Result<std::vector<KnowledgePoint>> knowledge_point_list(const AppHandle& app) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    return all_rows<KnowledgePoint>(*db,
                                    "SELECT id, parent_id, name, sort_order, created_at, updated_at FROM "
                                    "knowledge_points ORDER BY sort_order ASC, id ASC",
                                    map_tree_node_row_as<KnowledgePoint>);
}

Result<KnowledgePoint> knowledge_point_save(const AppHandle& app, const KnowledgePoint& point) {
    // This trimmed copy is both checked and bound, so a name of spaces counts as empty and " a "
    // is stored as "a".
    const std::string name(trim(point.name));
    if (name.empty()) return fail("知识点名称不能为空");
    auto db = open_database(app);
    if (!db) return error_of(db);
    const bool insert = point.id < 1;

    // A point placed under itself or its own descendant would leave the tree
    // with its whole subtree.
    if (!insert && point.parent_id) {
        auto inside = subtree_contains(*db, children_query, point.id, *point.parent_id);
        if (!inside) return error_of(inside);
        if (*inside) return std::unexpected(std::string(under_itself_text));
    }

    const std::string now = now_text();
    auto stmt = db->prepare(
        insert
            ? "INSERT INTO knowledge_points (parent_id, name, sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, "
              "?4, ?4)"
            : "UPDATE knowledge_points SET parent_id = ?1, name = ?2, sort_order = ?3, updated_at = ?4 WHERE id = ?5");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, point.parent_id).bind(2, name).bind(3, point.sort_order).bind(4, now);
    if (!insert) stmt->bind(5, point.id);
    if (auto ran = stmt->run(); !ran) return error_of(ran);
    // An update that matched no row is not an error by itself; reading the row back is what
    // reports the unknown id.
    return get_knowledge_point(*db, insert ? db->last_insert_rowid() : point.id);
}

Result<bool> knowledge_point_delete(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    // The whole list is read before the first delete, because removing rows changes what
    // children_query finds.
    auto subtree = knowledge_point_subtree(*db, id);
    if (!subtree) return error_of(subtree);
    auto unlink = db->prepare("DELETE FROM question_knowledge_points WHERE knowledge_point_id = ?1");
    if (!unlink) return error_of(unlink);
    auto remove = db->prepare("DELETE FROM knowledge_points WHERE id = ?1");
    if (!remove) return error_of(remove);
    // Going backwards through a breadth-first list reaches children before their parents: 1, 2, 3,
    // 4 with 4 under 2 is deleted as 4, 3, 2, 1. If a statement fails on the way, the points still
    // there keep their parents.
    for (auto it = subtree->rbegin(); it != subtree->rend(); ++it) {
        // Links go before their point, so a failure between the two leaves no link to a missing
        // point.
        unlink->reset();
        unlink->bind(1, *it);
        if (auto ran = unlink->run(); !ran) return error_of(ran);
        remove->reset();
        remove->bind(1, *it);
        if (auto ran = remove->run(); !ran) return error_of(ran);
    }
    return true;
}

Result<bool> knowledge_point_reorder(const AppHandle& app, const std::vector<KnowledgePointReorderItem>& updates) {
    if (updates.empty()) return true;
    auto db = open_database(app);
    if (!db) return error_of(db);
    // Begins before the checks so that they and the updates belong to one transaction. Each error
    // return below leaves it uncommitted.
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return error_of(tx);
    if (auto checked = check_reorder(*db, updates); !checked) return error_of(checked);

    // Taken once, so all points of the request get the same updated_at.
    const std::string now = now_text();
    auto place =
        db->prepare("UPDATE knowledge_points SET parent_id = ?1, sort_order = ?2, updated_at = ?3 WHERE id = ?4");
    if (!place) return error_of(place);
    for (const auto& item : updates) {
        place->reset();
        place->bind(1, item.parent_id).bind(2, item.sort_order).bind(3, now).bind(4, item.id);
        if (auto ran = place->run(); !ran) return error_of(ran);
    }
    if (auto committed = tx->commit(); !committed) return error_of(committed);
    return true;
}

}  // namespace tarnelo
