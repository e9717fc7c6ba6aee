/*
 * Signs teachers in and maintains the teachers table. Sign-in has two paths: with no library path
 * stored, only the built-in account is admitted and its record is made in memory; otherwise the
 * enabled row and its stored password decide. Both paths write the account to the settings
 * database before answering, so a sign-in fails when that write fails. Listing and saving answer
 * rows mapped without the password column.
 */
#include "storage/teachers.h"

#include "base/text.h"
#include "storage/initial_password.h"
#include "storage/library.h"
#include "storage/passwords.h"
#include "storage/rows.h"
#include "storage/settings.h"

namespace tarnelo {

namespace {

// The SQL in teacher_delete spells this account out again, so the two must stay equal.
constexpr std::string_view builtin_account = "mosuli";
// The same text answers an unknown account, one that is not enabled and a wrong password, so the
// reply does not tell them apart.
constexpr std::string_view login_failed_text = "账号或密码错误";

// Writes to the settings database, not the library, under the key that load_app_settings reads
// back as current_teacher_account.
Result<void> remember_login(const AppHandle& app, const std::string& account) {
    auto settings = open_settings_db(app);
    if (!settings) return error_of(settings);
    return set_setting(*settings, "current_teacher_account", account);
}

Result<Teacher> login_without_library(const AppHandle& app, const std::string& account, const std::string& password) {
    // Opened before the password is looked at, so an unusable settings database is reported
    // whatever was typed.
    auto settings = open_settings_db(app);
    if (!settings) return error_of(settings);
    const bool admitted = account == builtin_account && secret_texts_equal(password, initial_password());
    if (!admitted) return std::unexpected("首次使用请用默认账号 " + std::string(builtin_account) + " 登录");
    if (auto stored = set_setting(*settings, "current_teacher_account", account); !stored) {
        return error_of(stored);
    }
    Teacher teacher;
    // No table row stands behind this record. Id 0 is below 1, which teacher_save takes as a new
    // teacher, so saving this record would insert a row.
    teacher.id = 0;
    teacher.account = account;
    teacher.name = "蓝槿";
    teacher.remark = "系统默认教师账号";
    teacher.status = "enabled";
    teacher.created_at = now_text();
    teacher.updated_at = now_text();
    return teacher;
}

}  // namespace

Result<Teacher> map_teacher_row(const sql::Statement& row) {
    Teacher t;
    sql::RowReader r(row);
    // Eight columns are read by position, so each SELECT that feeds this must begin with them in
    // this order. Further columns are ignored, which lets login append the password.
    r >> t.id >> t.account >> t.name >> t.phone >> t.remark >> t.status >> t.created_at >> t.updated_at;
    if (!r) return error_of(r);
    return t;
}

Result<Teacher> get_teacher(sql::Database& db, std::int64_t id) {
    return row_by_id<Teacher>(
        db, "SELECT id, account, name, phone, remark, status, created_at, updated_at FROM teachers WHERE id = ?1", id,
        map_teacher_row);
}

Result<Teacher> login(const AppHandle& app, const std::string& account, const std::string& password) {
    auto settings = load_app_settings(app);
    if (!settings) return error_of(settings);
    // A stored path alone decides this. If its folder has since gone, sign-in still takes the
    // library path and does not fall back to the built-in account.
    if (!settings->data_library_path) return login_without_library(app, account, password);

    auto db = open_database(app);
    if (!db) return error_of(db);
    auto stmt = db->prepare(
        "SELECT id, account, name, phone, remark, status, created_at, updated_at, password FROM teachers WHERE account "
        "= ?1 AND status = 'enabled'");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, account);
    auto row = stmt->step();
    if (!row) return error_of(row);
    // The query also filters on status, so a disabled teacher ends here without a password check.
    if (!*row) return std::unexpected(std::string(login_failed_text));
    auto teacher = map_teacher_row(*stmt);
    if (!teacher) return error_of(teacher);
    // Columns count from 0: the mapper took 0 to 7, and the password is the ninth, at index 8.
    auto stored = stmt->column_text(8);
    if (!stored) return error_of(stored);
    if (!password_matches(*stored, password)) return std::unexpected(std::string(login_failed_text));

    // Reached only once the password matches, so a failed attempt leaves the remembered account as
    // it was.
    if (auto remembered = remember_login(app, teacher->account); !remembered) {
        return error_of(remembered);
    }
    return std::move(*teacher);
}

Result<std::vector<Teacher>> teacher_list(const AppHandle& app) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    return all_rows<Teacher>(
        *db, "SELECT id, account, name, phone, remark, status, created_at, updated_at FROM teachers ORDER BY id DESC",
        map_teacher_row);
}

Result<Teacher> teacher_save(const AppHandle& app, const Teacher& teacher) {
    if (is_blank(teacher.account) || is_blank(teacher.name)) return fail("账号和姓名不能为空");
    auto db = open_database(app);
    if (!db) return error_of(db);
    const std::string now = now_text();
    // A blank password has two meanings: a new teacher gets the initial password, and an existing
    // one keeps the current password.
    const bool new_password = !is_blank(teacher.password);

    std::string hash;
    // Hashing is skipped when no password will be written. It comes before any statement, so a
    // failed hash leaves the table unchanged.
    if (teacher.id < 1 || new_password) {
        auto hashed = hash_password(new_password ? std::string_view(teacher.password) : initial_password());
        if (!hashed) return error_of(hashed);
        hash = std::move(*hashed);
    }

    std::int64_t id = teacher.id;
    if (teacher.id < 1) {
        // Both times take ?7, so a new row starts with created_at equal to updated_at.
        auto stmt = db->prepare(
            "INSERT INTO teachers (account, password, name, phone, remark, status, created_at, updated_at) VALUES (?1, "
            "?2, ?3, ?4, ?5, ?6, ?7, ?7)");
        if (!stmt) return error_of(stmt);
        stmt->bind(1, teacher.account).bind(2, hash).bind(3, teacher.name).bind(4, teacher.phone);
        stmt->bind(5, teacher.remark).bind(6, teacher.status).bind(7, now);
        if (auto ran = stmt->run(); !ran) return error_of(ran);
        id = db->last_insert_rowid();
    } else if (new_password) {
        auto stmt = db->prepare(
            "UPDATE teachers SET account = ?1, password = ?2, name = ?3, phone = ?4, remark = ?5, status = ?6, "
            "updated_at = ?7 WHERE id = ?8");
        if (!stmt) return error_of(stmt);
        stmt->bind(1, teacher.account).bind(2, hash).bind(3, teacher.name).bind(4, teacher.phone);
        stmt->bind(5, teacher.remark).bind(6, teacher.status).bind(7, now).bind(8, teacher.id);
        if (auto ran = stmt->run(); !ran) return error_of(ran);
    } else {
        // The password column is left out here; the empty hash would otherwise replace the stored
        // one.
        auto stmt = db->prepare(
            "UPDATE teachers SET account = ?1, name = ?2, phone = ?3, remark = ?4, status = ?5, updated_at = ?6 WHERE "
            "id = ?7");
        if (!stmt) return error_of(stmt);
        stmt->bind(1, teacher.account).bind(2, teacher.name).bind(3, teacher.phone).bind(4, teacher.remark);
        stmt->bind(5, teacher.status).bind(6, now).bind(7, teacher.id);
        if (auto ran = stmt->run(); !ran) return error_of(ran);
    }
    // An update whose id matches no row still runs without error, and this read then reports the
    // missing row.
    return get_teacher(*db, id);
}

Result<bool> teacher_delete(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    // The condition on the account keeps the built-in row. Asking to delete it removes nothing and
    // still answers true, as an unknown id does.
    if (auto ran = run_with_id(*db, "DELETE FROM teachers WHERE id = ?1 AND account <> 'mosuli'", id); !ran) {
        return error_of(ran);
    }
    return true;
}

}  // namespace tarnelo
