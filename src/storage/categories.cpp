/*
 * Runs the category commands, each on a connection it gets from open_database, handing on the
 * first error it meets. Both reads map rows through map_tree_node_row, so their SELECTs must keep
 * the same six columns in the same order. A save checks the name, then the tree, then writes and
 * reads the row back through get_category, while a delete frees the questions before it removes
 * the row.
 */
#include "storage/categories.h"

#include "base/text.h"
#include "storage/library.h"
#include "storage/rows.h"
#include "storage/tree_nodes.h"

namespace tarnelo {

Result<QuestionCategory> get_category(sql::Database& db, std::int64_t id) {
    return row_by_id<QuestionCategory>(
        db, "SELECT id, parent_id, name, sort_order, created_at, updated_at FROM question_categories WHERE id = ?1", id,
        map_tree_node_row);
}

Result<std::vector<QuestionCategory>> category_list(const AppHandle& app) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    return all_rows<QuestionCategory>(*db,
                                      "SELECT id, parent_id, name, sort_order, created_at, updated_at FROM "
                                      "question_categories ORDER BY sort_order ASC, id ASC",
                                      map_tree_node_row);
}

Result<QuestionCategory> category_save(const AppHandle& app, const QuestionCategory& category) {
    if (is_blank(category.name)) return fail("分类名称不能为空");
    auto db = open_database(app);
    if (!db) return error_of(db);
    const bool insert = category.id < 1;

    // A category placed under itself or its own descendant would leave the
    // tree with its whole subtree.
    if (!insert && category.parent_id) {
        // Looks for the wanted parent below the category: with 3 under 2 under 1, saving 1 with
        // parent 3 is refused. A new row has no descendants and a root has no parent, so both skip
        // the search.
        auto inside = subtree_contains(
            *db, "SELECT id FROM question_categories WHERE parent_id = ?1 ORDER BY sort_order ASC, id ASC", category.id,
            *category.parent_id);
        if (!inside) return error_of(inside);
        if (*inside) return fail("分类不能移到自身下级");
    }

    const std::string now = now_text();
    // On an insert ?4 fills both time columns, so they start equal; an update leaves created_at
    // alone and has a fifth parameter, bound only in that case.
    auto stmt = db->prepare(insert ? "INSERT INTO question_categories (parent_id, name, sort_order, created_at, "
                                     "updated_at) VALUES (?1, ?2, ?3, ?4, ?4)"
                                   : "UPDATE question_categories SET parent_id = ?1, name = ?2, sort_order = ?3, "
                                     "updated_at = ?4 WHERE id = ?5");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, category.parent_id).bind(2, category.name).bind(3, category.sort_order).bind(4, now);
    if (!insert) stmt->bind(5, category.id);
    if (auto ran = stmt->run(); !ran) return error_of(ran);
    // An update of an id without a row succeeds and changes nothing; this read then answers the
    // no-rows error.
    return get_category(*db, insert ? db->last_insert_rowid() : category.id);
}

Result<bool> category_delete(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    // Runs first so that, should the second statement fail, no question refers to a category that
    // is gone.
    if (auto ran = run_with_id(*db, "UPDATE questions SET category_id = NULL WHERE category_id = ?1", id); !ran) {
        return error_of(ran);
    }
    if (auto ran = run_with_id(*db, "DELETE FROM question_categories WHERE id = ?1", id); !ran) {
        return error_of(ran);
    }
    return true;
}

}  // namespace tarnelo
