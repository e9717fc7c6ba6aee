/*
 * Brings a library folder to the state the rest of the program works on: its subfolders, a
 * database with the current tables and columns, and one built-in teacher account. Steps run in a
 * fixed order and stop at the first error, which becomes the answer: folders, tables, missing
 * columns, blank times, the index that needs an upgraded column, then the account. Each step first
 * checks or limits itself to what is still missing, so a second run on a finished library changes
 * nothing, and a run that failed halfway can be repeated. All database steps share the one
 * connection opened here.
 */
#include "storage/schema.h"

#include <sys/stat.h>
#include <array>
#include <cerrno>

#include "base/file_io.h"
#include "base/text.h"
#include "storage/initial_password.h"
#include "storage/passwords.h"
#include "storage/rows.h"

namespace tarnelo {

namespace {

// Paths relative to the library root. "assets" itself has no entry because it comes into being as
// the parent of the folders below it.
constexpr std::array<std::string_view, 6> library_folders = {
    "assets/images", "assets/boards", "assets/thumbs", "assets/exports", "backups", "imports",
};

// Twelve tables, then the indexes that every schema version can carry.
constexpr std::string_view schema_text = R"sql(
CREATE TABLE IF NOT EXISTS teachers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account TEXT NOT NULL UNIQUE,
    password TEXT NOT NULL,
    name TEXT NOT NULL,
    phone TEXT NOT NULL DEFAULT '',
    remark TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'enabled',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS students (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    phone TEXT NOT NULL DEFAULT '',
    grade TEXT NOT NULL DEFAULT '',
    school TEXT NOT NULL DEFAULT '',
    remark TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS question_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_id INTEGER,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS questions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category_id INTEGER,
    title TEXT NOT NULL,
    stem TEXT NOT NULL,
    image_text TEXT NOT NULL DEFAULT '',
    year TEXT NOT NULL DEFAULT '',
    question_no TEXT NOT NULL DEFAULT '',
    question_type TEXT NOT NULL DEFAULT '',
    difficulty INTEGER NOT NULL DEFAULT 0,
    answer TEXT NOT NULL DEFAULT '',
    analysis TEXT NOT NULL DEFAULT '',
    created_by TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS question_options (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    question_id INTEGER NOT NULL,
    option_key TEXT NOT NULL,
    content TEXT NOT NULL DEFAULT '',
    image_text TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS question_tags (
    question_id INTEGER NOT NULL,
    tag_id INTEGER NOT NULL,
    PRIMARY KEY (question_id, tag_id)
);
CREATE TABLE IF NOT EXISTS knowledge_points (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_id INTEGER,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS question_knowledge_points (
    question_id INTEGER NOT NULL,
    knowledge_point_id INTEGER NOT NULL,
    PRIMARY KEY (question_id, knowledge_point_id)
);
CREATE TABLE IF NOT EXISTS assets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    question_id INTEGER,
    asset_type TEXT NOT NULL,
    file_path TEXT NOT NULL,
    thumb_path TEXT NOT NULL DEFAULT '',
    mime_type TEXT NOT NULL DEFAULT '',
    hash_value TEXT NOT NULL DEFAULT '',
    width INTEGER NOT NULL DEFAULT 0,
    height INTEGER NOT NULL DEFAULT 0,
    size INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS papers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    remark TEXT NOT NULL DEFAULT '',
    question_count INTEGER NOT NULL DEFAULT 0,
    created_by TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS paper_questions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    paper_id INTEGER NOT NULL,
    question_id INTEGER NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_questions_category ON questions(category_id);
CREATE INDEX IF NOT EXISTS idx_questions_year ON questions(year);
CREATE INDEX IF NOT EXISTS idx_paper_questions_paper ON paper_questions(paper_id);
CREATE INDEX IF NOT EXISTS idx_papers_updated_at ON papers(updated_at);
)sql";

// One column that a table from an earlier schema may lack, with the statement that adds it.
struct ColumnUpgrade {
    // Compared exactly, case included, with the names SQLite reports for the table.
    std::string_view column;
    // SQLite adds a NOT NULL column only with a non-null default, so each such statement carries
    // one; existing rows then read as that default.
    std::string_view statement;
};

// CREATE TABLE IF NOT EXISTS leaves an existing table untouched, so a column in schema_text
// reaches older libraries only through an entry here. Keep type and default the same in both
// places.
constexpr std::array<ColumnUpgrade, 2> question_upgrades = {{
    {"question_type", "ALTER TABLE questions ADD COLUMN question_type TEXT NOT NULL DEFAULT ''"},
    {"difficulty", "ALTER TABLE questions ADD COLUMN difficulty INTEGER NOT NULL DEFAULT 0"},
}};
constexpr std::array<ColumnUpgrade, 1> option_upgrades = {{
    {"image_text", "ALTER TABLE question_options ADD COLUMN image_text TEXT NOT NULL DEFAULT ''"},
}};
// The two time columns start as '' because ALTER TABLE takes only a constant default;
// ensure_data_library then replaces the blanks with the current time.
constexpr std::array<ColumnUpgrade, 4> knowledge_point_upgrades = {{
    {"parent_id", "ALTER TABLE knowledge_points ADD COLUMN parent_id INTEGER"},
    {"sort_order", "ALTER TABLE knowledge_points ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0"},
    {"created_at", "ALTER TABLE knowledge_points ADD COLUMN created_at TEXT NOT NULL DEFAULT ''"},
    {"updated_at", "ALTER TABLE knowledge_points ADD COLUMN updated_at TEXT NOT NULL DEFAULT ''"},
}};

// Adds each listed column that the table lacks, reading its columns once.
template <std::size_t N>
Result<void> add_missing_columns(sql::Database& db, std::string_view table,
                                 const std::array<ColumnUpgrade, N>& upgrades) {
    // The table must already exist: an unknown one gives an empty list, and the first ALTER TABLE
    // would then fail.
    auto columns = table_columns(db, table);
    if (!columns) return error_of(columns);
    for (const auto& upgrade : upgrades) {
        bool present = false;
        // With knowledge_points holding only id, name and parent_id, parent_id is skipped and
        // sort_order, created_at and updated_at are added.
        for (const auto& name : *columns) present = present || name == upgrade.column;
        if (present) continue;
        // Columns added before a failing statement stay; the next run finds them present and
        // carries on with the rest.
        if (auto added = db.exec(upgrade.statement); !added) return added;
    }
    return {};
}

// The text counterpart of run_with_id: `statement` returns no rows and takes the time as ?1.
Result<void> run_with_time(sql::Database& db, std::string_view statement, const std::string& time) {
    auto stmt = db.prepare(statement);
    if (!stmt) return error_of(stmt);
    stmt->bind(1, time);
    return stmt->run();
}

// Inserts the built-in account when it is absent. When it exists, at most its name and updated_at
// change, so a changed password or status survives every later opening.
Result<void> ensure_builtin_account(sql::Database& db) {
    auto count_stmt = db.prepare("SELECT COUNT(*) FROM teachers WHERE account = 'mosuli'");
    if (!count_stmt) return error_of(count_stmt);
    auto row = count_stmt->step();
    if (!row) return error_of(row);
    if (!*row) return fail(Error(Error::Kind::no_rows));
    auto count = count_stmt->column_int64(0);
    if (!count) return error_of(count);

    const std::string now = now_text();
    // The new name matches neither condition of the WHERE clause, so the update takes effect once
    // and later runs leave updated_at alone.
    if (*count != 0) {
        return run_with_time(db,
                             "UPDATE teachers SET name = '蓝槿', updated_at = ?1 WHERE account = 'mosuli' AND (name = "
                             "'' OR name = '槿槿老师')",
                             now);
    }
    // Reached only when the account is absent, so the hash is not computed again for a library
    // that already has it.
    auto hash = hash_password(initial_password());
    if (!hash) return error_of(hash);
    auto insert = db.prepare(
        "INSERT INTO teachers (account, password, name, phone, remark, status, created_at, updated_at) VALUES "
        "('mosuli', ?1, '蓝槿', '', '系统默认教师账号', 'enabled', ?2, ?2)");
    if (!insert) return error_of(insert);
    // ?2 appears twice in the statement, giving created_at and updated_at the same value.
    insert->bind(1, *hash).bind(2, now);
    return insert->run();
}

}  // namespace

// Works on a new, an older or a current library alike. replace_data_library runs it on the staged
// copy before the swap, so a database that cannot be upgraded fails while the live one is
// untouched, and again on the library afterwards.
Result<void> ensure_data_library(const std::filesystem::path& root) {
    // An empty root would put the library in the working folder; the system
    // refuses to create an empty path, and so do we.
    if (root.empty()) return std::unexpected(os_error_text(ENOENT));
    if (auto made = create_dir_all(root); !made) return made;
    for (const auto folder : library_folders) {
        if (auto made = create_dir_all(root / folder); !made) return made;
    }

    // The folders come first because the database file lives directly in the root.
    auto db = sql::Database::open(sql::database_file_name(root / library_database_name));
    if (!db) return error_of(db);
    if (auto made = db->exec(schema_text); !made) return made;
    // Runs after schema_text, which guarantees that the three tables exist.
    if (auto up = add_missing_columns(*db, "questions", question_upgrades); !up) return up;
    if (auto up = add_missing_columns(*db, "question_options", option_upgrades); !up) return up;
    if (auto up = add_missing_columns(*db, "knowledge_points", knowledge_point_upgrades); !up) return up;

    // One time for both updates, so a row that lacked both gets equal values.
    const std::string now = now_text();
    // Only blank values match; times already recorded are kept.
    if (auto filled = run_with_time(*db, "UPDATE knowledge_points SET created_at = ?1 WHERE created_at = ''", now);
        !filled) {
        return filled;
    }
    if (auto filled = run_with_time(*db, "UPDATE knowledge_points SET updated_at = ?1 WHERE updated_at = ''", now);
        !filled) {
        return filled;
    }
    // Kept out of schema_text: on an older table without parent_id it would fail there, before the
    // column could be added.
    if (auto indexed =
            db->exec("CREATE INDEX IF NOT EXISTS idx_knowledge_points_parent ON knowledge_points(parent_id)");
        !indexed) {
        return indexed;
    }
    return ensure_builtin_account(*db);
}

// Answers the names in the table's column order, or an empty list when there is no such table.
Result<std::vector<std::string>> table_columns(sql::Database& db, std::string_view table) {
    // The table name is bound, never spliced into the statement text.
    auto stmt = db.prepare("SELECT name FROM pragma_table_info(?1)");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, table);
    return collect_rows<std::string>(*stmt, [](const sql::Statement& row) { return row.column_text(0); });
}

}  // namespace tarnelo
