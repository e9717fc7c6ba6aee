// Reading, saving and deleting questions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "commands/records.h"
#include "storage/sqlite.h"

namespace tarnelo {

// Reads one full question (row, options, tag names, knowledge point names and
// ids) on the caller's connection. Only reads; may run inside the caller's
// transaction. Answers "Query returned no rows" when no such question exists.
std::expected<Question, std::string> load_question(sql::Database& db, std::int64_t id);

}  // namespace tarnelo
