// The question category tree.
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

// Every category as one flat list by sort order, then id.
Result<std::vector<QuestionCategory>> category_list(const AppHandle& app);

// Inserts (id below 1) or updates a category, name untrimmed, and answers the
// row read back. Refuses a blank name before the library is opened, and a
// parent that is the category itself or one of its descendants. A failure
// changes nothing.
Result<QuestionCategory> category_save(const AppHandle& app, const QuestionCategory& category);

// Makes the category's questions uncategorised, then deletes the category;
// its children keep their parent link. True also for an id of no row.
Result<bool> category_delete(const AppHandle& app, std::int64_t id);

// The category row `id` on `db`, or "Query returned no rows".
Result<QuestionCategory> get_category(sql::Database& db, std::int64_t id);

}  // namespace tarnelo
