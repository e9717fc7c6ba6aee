// Row mappers and small statement helpers shared by the question and paper
// code.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/records.h"
#include "storage/rows.h"
#include "storage/sqlite.h"

namespace tarnelo {

// The question row statement without its condition; its columns are those
// map_question_row reads.
inline constexpr std::string_view question_row_sql =
    "SELECT id, category_id, title, stem, image_text, year, question_no, question_type, difficulty, answer, "
    "analysis, created_by, created_at, updated_at FROM questions";

// Maps a row of the columns of question_row_sql (lists left empty). A value of
// another type than the column's (only category_id may be NULL) answers the
// database layer's wrong-type text.
Result<Question> map_question_row(const sql::Statement& row);

// Maps a row of "id, option_key, content, image_text, sort_order" (id may be
// NULL).
Result<QuestionOption> map_option_row(const sql::Statement& row);

// Runs each statement (no rows) with `id` bound to ?1, in order, outside any
// transaction; the first failure stops it, keeping what ran before.
inline Result<void> run_each_with_id(sql::Database& db, std::initializer_list<std::string_view> statements,
                                     std::int64_t id) {
    for (const std::string_view text : statements) {
        if (auto r = run_with_id(db, text, id); !r) return r;
    }
    return {};
}

}  // namespace tarnelo
