// The data library's layout: its folders, its database schema and upgrades,
// and the built-in account.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "storage/sqlite.h"

namespace tarnelo {

// The database file inside a library root.
inline constexpr std::string_view library_database_name = "tarnelo.sqlite";

// Makes `root` a complete, current data library: the folders (root first, with
// its parents), the schema, the column upgrades, the indexes and the built-in
// account. Every step does nothing when its work is done. On failure answers
// the first failing step's text, leaving what was done until then.
Result<void> ensure_data_library(const std::filesystem::path& root);

// The column names of `table`, in order (empty for a table that does not exist).
Result<std::vector<std::string>> table_columns(sql::Database& db, std::string_view table);

}  // namespace tarnelo
