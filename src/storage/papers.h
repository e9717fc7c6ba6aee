// Papers: stored, ordered selections of questions.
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

// Every paper, newest `updated_at` first, then highest id first.
Result<std::vector<Paper>> paper_list(const AppHandle& app);

// The paper `id` with the questions of its entries that still load, in paper
// order. "Query returned no rows" for an id of no paper.
Result<PaperDetail> paper_get(const AppHandle& app, std::int64_t id);

// Stores a new paper of the listed questions that load (ids below 1 and
// repeats left out; list order, not sortOrder, is the paper's order) in one
// transaction, and answers it as read on a fresh connection. Refuses a blank
// title or an empty list before the library is opened; a failure before the
// commit stores nothing.
Result<PaperDetail> paper_save(const AppHandle& app, const PaperPayload& paper);

// Deletes the paper's entries, then the paper; true also when it did not
// exist. When the second delete fails the paper stays without entries.
Result<bool> paper_delete(const AppHandle& app, std::int64_t id);

// The paper row `id` on `db`, or "Query returned no rows".
Result<Paper> get_paper(sql::Database& db, std::int64_t id);

// Maps a row of "id, title, remark, question_count, created_by, created_at,
// updated_at".
Result<Paper> map_paper_row(const sql::Statement& row);

}  // namespace tarnelo
