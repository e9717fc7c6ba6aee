// The register of students.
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

// Every student, newest id first.
Result<std::vector<Student>> student_list(const AppHandle& app);

// Inserts (id below 1) or updates a student, texts as sent, and answers the
// row read back. Refuses a blank name before the library is opened. A failure
// changes nothing.
Result<Student> student_save(const AppHandle& app, const Student& student);

// Deletes the student `id`; true also when no row was deleted.
Result<bool> student_delete(const AppHandle& app, std::int64_t id);

// The student row `id` on `db`, or "Query returned no rows".
Result<Student> get_student(sql::Database& db, std::int64_t id);

// Maps a row of "id, name, phone, grade, school, remark, created_at, updated_at".
Result<Student> map_student_row(const sql::Statement& row);

}  // namespace tarnelo
