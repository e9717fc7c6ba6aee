// The register of students.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "commands/records.h"
#include "storage/app_handle.h"
#include "storage/sqlite.h"

namespace tarnelo {

// Every student, newest id first.
std::expected<std::vector<Student>, std::string> student_list(const AppHandle& app);

// Inserts (id below 1) or updates a student, texts as sent, and answers the
// row read back. Refuses a blank name before the library is opened. A failure
// changes nothing.
std::expected<Student, std::string> student_save(const AppHandle& app, const Student& student);

// Deletes the student `id`; true also when no row was deleted.
std::expected<bool, std::string> student_delete(const AppHandle& app, std::int64_t id);

// The student row `id` on `db`, or "Query returned no rows".
std::expected<Student, std::string> get_student(sql::Database& db, std::int64_t id);

// Maps a row of "id, name, phone, grade, school, remark, created_at, updated_at".
std::expected<Student, std::string> map_student_row(const sql::Statement& row);

}  // namespace tarnelo
