/*
 * Reads and writes the students table, each command on a connection it opens itself. The mapper
 * reads columns by position, so both SELECT lists and map_student_row must keep the same order. A
 * save ends by reading the row back, which gives the caller the id and times as stored.
 */
#include "storage/students.h"

#include "base/text.h"
#include "storage/library.h"
#include "storage/rows.h"

namespace tarnelo {

Result<Student> map_student_row(const sql::Statement& row) {
    Student s;
    sql::RowReader r(row);
    r >> s.id >> s.name >> s.phone >> s.grade >> s.school >> s.remark >> s.created_at >> s.updated_at;
    if (!r) return error_of(r);
    return s;
}

Result<Student> get_student(sql::Database& db, std::int64_t id) {
    return row_by_id<Student>(
        db, "SELECT id, name, phone, grade, school, remark, created_at, updated_at FROM students WHERE id = ?1", id,
        map_student_row);
}

Result<std::vector<Student>> student_list(const AppHandle& app) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    return all_rows<Student>(
        *db, "SELECT id, name, phone, grade, school, remark, created_at, updated_at FROM students ORDER BY id DESC",
        map_student_row);
}

Result<Student> student_save(const AppHandle& app, const Student& student) {
    if (is_blank(student.name)) return fail("学员姓名不能为空");
    auto db = open_database(app);
    if (!db) return error_of(db);
    const std::string now = now_text();
    const bool insert = student.id < 1;
    // The insert uses ?6 for both times, so a new row starts with them equal; the update leaves
    // created_at alone.
    auto stmt = db->prepare(insert ? "INSERT INTO students (name, phone, grade, school, remark, created_at, "
                                     "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)"
                                   : "UPDATE students SET name = ?1, phone = ?2, grade = ?3, school = ?4, remark = ?5, "
                                     "updated_at = ?6 WHERE id = ?7");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, student.name).bind(2, student.phone).bind(3, student.grade).bind(4, student.school);
    stmt->bind(5, student.remark).bind(6, now);
    // The INSERT has no ?7, and binding it there would make the run fail.
    if (!insert) stmt->bind(7, student.id);
    if (auto ran = stmt->run(); !ran) return error_of(ran);
    // Updating an id that does not exist changes no row and is not an error in SQL; this read is
    // what reports it.
    return get_student(*db, insert ? db->last_insert_rowid() : student.id);
}

Result<bool> student_delete(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    if (auto ran = run_with_id(*db, "DELETE FROM students WHERE id = ?1", id); !ran) {
        return error_of(ran);
    }
    return true;
}

}  // namespace tarnelo
