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

// Whether ensure_data_library may make the library's root folder.
enum class LibraryRoot {
    create,      // made with its parents when missing
    must_exist,  // never made: a missing root fails before anything is made
};

// Makes `root` a complete, current data library: the folders (root first, with
// its parents, unless `how` says it must exist), the schema, the column
// upgrades, the indexes and the built-in account. Every step does nothing
// when its work is done. On failure answers the first failing step's text,
// leaving what was done until then.
Result<void> ensure_data_library(const std::filesystem::path& root, LibraryRoot how = LibraryRoot::create);

// Makes the database file at `database` (a restored copy, not yet in use)
// safe to take into a library: refuses a damaged file ("备份文件数据库已损坏",
// after PRAGMA integrity_check) and drops every schema object that this
// program does not make itself: triggers, views, other tables (virtual ones
// included) and other indexes, also an index of a known name that indexes
// something else (ensure_data_library makes it anew). An object that
// cannot be dropped refuses the file ("备份文件数据库包含无法移除的对象"), and
// so does a table of this program's that lacks a column which the schema
// gives it and no upgrade adds ("备份文件数据库结构不兼容，无法恢复"; column
// names count in any case, as SQLite counts them). Other failures answer
// SQLite's text. The tables this program knows keep their rows.
Result<void> clean_restored_database(const std::filesystem::path& database);

// The column names of `table`, in order (empty for a table that does not exist).
Result<std::vector<std::string>> table_columns(sql::Database& db, std::string_view table);

}  // namespace tarnelo
