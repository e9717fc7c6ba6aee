// Login and the teacher accounts.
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

// Verifies `account` and `password` (both as sent) and records the account as
// the last login. Before a library is chosen only the built-in account with
// its initial password is admitted (answered with id 0; no library is
// touched). Answers the teacher with an empty password; a failed login leaves
// the settings unchanged.
Result<Teacher> login(const AppHandle& app, const std::string& account, const std::string& password);

// Every teacher, newest id first, passwords empty.
Result<std::vector<Teacher>> teacher_list(const AppHandle& app);

// Inserts (id below 1) or updates a teacher and answers the row read back.
// A blank password on insert stores the initial password's hash; on update it
// keeps the stored password. A failure changes nothing.
Result<Teacher> teacher_save(const AppHandle& app, const Teacher& teacher);

// Deletes the teacher `id` unless it is the built-in account. True also when
// no row was deleted.
Result<bool> teacher_delete(const AppHandle& app, std::int64_t id);

// The teacher row `id` on `db` (password empty), or "Query returned no rows".
Result<Teacher> get_teacher(sql::Database& db, std::int64_t id);

// Maps a row of "id, account, name, phone, remark, status, created_at,
// updated_at" into a Teacher with an empty password.
Result<Teacher> map_teacher_row(const sql::Statement& row);

}  // namespace tarnelo
