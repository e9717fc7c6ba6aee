// Reading, saving and deleting questions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/records.h"
#include "storage/app_handle.h"
#include "storage/sqlite.h"

namespace tarnelo {

// Reads one full question (row, options, tag names, knowledge point names and
// ids) on the caller's connection. Only reads; may run inside the caller's
// transaction. Answers "Query returned no rows" when no such question exists.
Result<Question> load_question(sql::Database& db, std::int64_t id);

// One load per requested id, in request order (an id may repeat): element i is
// exactly what load_question(db, ids[i]) answers. Reads every table in one
// pass over the requested ids instead of question by question. Only reads.
std::vector<Result<Question>> load_questions(sql::Database& db, std::span<const std::int64_t> ids);

// The same for a list that holds every question id of the library (each once):
// the tables are scanned whole instead of being filtered by id.
std::vector<Result<Question>> load_every_question(sql::Database& db, std::span<const std::int64_t> ids);

// The question `id`, or "Query returned no rows".
Result<Question> question_get(const AppHandle& app, std::int64_t id);

// The questions directly in `category_id` (every question without one) whose
// title, stem, year, a tag name or a knowledge point name is LIKE
// "%keyword%" (keyword trimmed; SQLite's wildcards and ASCII case folding);
// highest id first. A question that fails to load fails the whole list.
Result<std::vector<Question>> question_list(const AppHandle& app, std::optional<std::int64_t> category_id,
                                            std::optional<std::string> keyword);

// Every question passing `filters` (category set, optionally with its subtree
// breadth first; byte-wise title, year, tag and knowledge point filters),
// highest id first. Any question of the library that fails to load fails the
// whole query.
Result<std::vector<Question>> question_query(const AppHandle& app, const QuestionQueryFilters& filters);

// The questions `ids` in request order; ids below 1, repeats and questions
// that fail to load are left out. Fails only when the library cannot be opened.
Result<std::vector<Question>> question_batch_get(const AppHandle& app, const std::vector<std::int64_t>& ids);

// Inserts (no id) or updates the question with its options, tag links and
// knowledge point links in one transaction and answers it as read back on a
// fresh connection. Refuses a blank title or stem and an unknown type before
// the library is opened, and an id that names no question before anything is
// written. Any failure before the commit leaves the library as it was.
Result<Question> question_save(const AppHandle& app, const QuestionPayload& question);

// Deletes the question with its options and links (not its paper entries or
// assets); true also when it did not exist. Deletes done before a failing one
// stay done.
Result<bool> question_delete(const AppHandle& app, std::int64_t id);

}  // namespace tarnelo
