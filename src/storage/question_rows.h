// Row mappers shared by the question and paper readers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/records.h"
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
std::expected<Question, std::string> map_question_row(const sql::Statement& row);

// Maps a row of "id, option_key, content, image_text, sort_order" (id may be
// NULL).
std::expected<QuestionOption, std::string> map_option_row(const sql::Statement& row);

}  // namespace tarnelo
