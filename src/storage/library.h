// The data library: its folders, its database schema and upgrades, and the
// connection every library command works on.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/app_handle.h"
#include "storage/sqlite.h"

namespace tarnelo {

// The database file inside a library root.
inline constexpr std::string_view library_database_name = "tarnelo.sqlite";

// Makes `root` a complete, current data library: the folders (root first, with
// its parents), the schema, the column upgrades, the indexes and the built-in
// account. Every step does nothing when its work is done. On failure answers
// the first failing step's text, leaving what was done until then.
std::expected<void, std::string> ensure_data_library(const std::filesystem::path& root);

// Resolves the library (data_library_dir), finishes or undoes a restore that
// was cut short, and prepares it (ensure_data_library). Answers the library
// root, or the first failing step's text.
std::expected<std::filesystem::path, std::string> prepare_data_library(const AppHandle& app);

// Resolves and prepares the library (prepare_data_library) and opens a fresh
// connection to its database for one command. Answers the first failing
// step's text.
std::expected<sql::Database, std::string> open_database(const AppHandle& app);

// The column names of `table`, in order (empty for a table that does not exist).
std::expected<std::vector<std::string>, std::string> table_columns(sql::Database& db, std::string_view table);

}  // namespace tarnelo
