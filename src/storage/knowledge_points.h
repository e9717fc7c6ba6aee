// The knowledge point tree: list, save, subtree delete and the checked,
// all-or-nothing reorder.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/records.h"
#include "storage/app_handle.h"
#include "storage/sqlite.h"

namespace tarnelo {

// Every knowledge point as one flat list by sort order, then id.
Result<std::vector<KnowledgePoint>> knowledge_point_list(const AppHandle& app);

// Inserts (id below 1) or updates a knowledge point with its name trimmed and
// answers the row read back. Refuses a blank name before the library is
// opened, and a parent that is the point itself or one of its descendants;
// a name already in use answers SQLite's unique-constraint text. A failure
// changes nothing.
Result<KnowledgePoint> knowledge_point_save(const AppHandle& app, const KnowledgePoint& point);

// Deletes the point with its whole subtree and every question link of those
// points, deepest first. No transaction: a failing statement leaves what was
// deleted before it deleted.
Result<bool> knowledge_point_delete(const AppHandle& app, std::int64_t id);

// Places every item (parent and sort order) in one transaction after checking
// the whole request: ids and parents must exist, and no point may end up
// under itself, whether through the request or through the stored parents of
// points the request leaves in place. On any failure nothing is written.
Result<bool> knowledge_point_reorder(const AppHandle& app, const std::vector<KnowledgePointReorderItem>& updates);

// The knowledge point row `id` on `db`, or "Query returned no rows".
Result<KnowledgePoint> get_knowledge_point(sql::Database& db, std::int64_t id);

// `id` followed by all its descendants, breadth first, children in sort order
// then id, each id once.
Result<std::vector<std::int64_t>> knowledge_point_subtree(sql::Database& db, std::int64_t id);

}  // namespace tarnelo
