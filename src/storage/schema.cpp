#include "storage/schema.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <utility>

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
CREATE INDEX IF NOT EXISTS idx_question_options_question ON question_options(question_id);
CREATE INDEX IF NOT EXISTS idx_question_categories_parent ON question_categories(parent_id);
CREATE INDEX IF NOT EXISTS idx_question_knowledge_points_point ON question_knowledge_points(knowledge_point_id);
)sql";

// The tables of the schema text.
constexpr std::array<std::string_view, 12> schema_tables = {
    "teachers",      "students",         "question_categories",
    "questions",     "question_options", "tags",
    "question_tags", "knowledge_points", "question_knowledge_points",
    "assets",        "papers",           "paper_questions",
};
constexpr std::string_view parent_index = "idx_knowledge_points_parent";

// Every index this program makes: its name, table and column. All but the
// parent index close the schema text; that one is made after the upgrades,
// which may add its column first.
struct IndexShape {
    std::string_view name;
    std::string_view table;
    std::string_view column;
};
constexpr std::array<IndexShape, 8> index_shapes = {{
    {"idx_questions_category", "questions", "category_id"},
    {"idx_questions_year", "questions", "year"},
    {"idx_paper_questions_paper", "paper_questions", "paper_id"},
    {"idx_papers_updated_at", "papers", "updated_at"},
    {"idx_question_options_question", "question_options", "question_id"},
    {"idx_question_categories_parent", "question_categories", "parent_id"},
    {"idx_question_knowledge_points_point", "question_knowledge_points", "knowledge_point_id"},
    {parent_index, "knowledge_points", "parent_id"},
}};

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

// The tables that an upgrade adds columns to, with those columns.
struct TableUpgrades {
    std::string_view table;
    std::span<const ColumnUpgrade> columns;
};
constexpr std::array<TableUpgrades, 3> table_upgrades = {{
    {"questions", question_upgrades},
    {"question_options", option_upgrades},
    {"knowledge_points", knowledge_point_upgrades},
}};

// Whether `query` (no parameters) gives a row. The statement is finished
// before this returns, so the connection holds no read lock afterwards.
Result<bool> has_row(sql::Database& db, std::string_view query) {
    auto stmt = db.prepare(query);
    if (!stmt) return error_of(stmt);
    return stmt->step();
}

// The names of the tables and indexes in the database.
Result<std::vector<std::string>> schema_names(sql::Database& db) {
    return all_rows<std::string>(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')",
                                 [](const sql::Statement& row) { return row.column_text(0); });
}

bool lists(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether `columns` holds `column`, in any case of its ASCII letters: SQLite
// knows a column by its name so.
bool lists_column(const std::vector<std::string>& columns, std::string_view column) {
    const std::string wanted = ascii_lower(column);
    return std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return ascii_lower(c) == wanted; });
}

// The text counterpart of run_with_id: `statement` returns no rows and takes the time as ?1.
Result<void> run_with_time(sql::Database& db, std::string_view statement, const std::string& time) {
    auto stmt = db.prepare(statement);
    if (!stmt) return error_of(stmt);
    stmt->bind(1, time);
    return stmt->run();
}

// The steps that bring a library's database up to date, in order. Each step
// looks first and writes only when its work is not done. With `write` false
// nothing is written: the answer is whether some step has work. With
// `write` true every step does its work and the answer is false.
class Upgrade {
public:
    Upgrade(sql::Database& db, bool write) : db_(db), write_(write) {}

    Result<bool> run() {
        auto names = schema_names(db_);
        if (!names) return error_of(names);
        bool complete = true;
        for (const auto table : schema_tables) complete = complete && lists(*names, table);
        for (const auto& index : index_shapes) {
            complete = complete && (index.name == parent_index || lists(*names, index.name));
        }
        if (!complete) {
            if (!write_) return true;
            if (auto made = db_.exec(schema_text); !made) return error_of(made);
        }
        for (const auto& [table, upgrades] : table_upgrades) {
            auto work = add_missing_columns(table, upgrades);
            if (!work || *work) return work;
        }

        auto empty_times =
            has_row(db_, "SELECT 1 FROM knowledge_points WHERE created_at = '' OR updated_at = '' LIMIT 1");
        if (!empty_times) return error_of(empty_times);
        if (*empty_times) {
            if (!write_) return true;
            const std::string now = now_text();
            if (auto filled =
                    run_with_time(db_, "UPDATE knowledge_points SET created_at = ?1 WHERE created_at = ''", now);
                !filled) {
                return error_of(filled);
            }
            if (auto filled =
                    run_with_time(db_, "UPDATE knowledge_points SET updated_at = ?1 WHERE updated_at = ''", now);
                !filled) {
                return error_of(filled);
            }
        }

        if (!complete || !lists(*names, parent_index)) {
            if (!write_) return true;
            if (auto indexed =
                    db_.exec("CREATE INDEX IF NOT EXISTS idx_knowledge_points_parent ON knowledge_points(parent_id)");
                !indexed) {
                return error_of(indexed);
            }
        }
        return builtin_account();
    }

private:
    // Adds each listed column that the table lacks, reading its columns once.
    Result<bool> add_missing_columns(std::string_view table, std::span<const ColumnUpgrade> upgrades) {
        auto columns = table_columns(db_, table);
        if (!columns) return error_of(columns);
        for (const auto& upgrade : upgrades) {
            if (lists_column(*columns, upgrade.column)) continue;
            if (!write_) return true;
            if (auto added = db_.exec(upgrade.statement); !added) return error_of(added);
        }
        return false;
    }

    Result<bool> builtin_account() {
        auto present = has_row(db_, "SELECT 1 FROM teachers WHERE account = 'mosuli'");
        if (!present) return error_of(present);
        if (*present) {
            auto renamed =
                has_row(db_, "SELECT 1 FROM teachers WHERE account = 'mosuli' AND (name = '' OR name = '槿槿老师')");
            if (!renamed || !*renamed || !write_) return renamed;
            if (auto ran = run_with_time(db_,
                                         "UPDATE teachers SET name = '蓝槿', updated_at = ?1 WHERE account = 'mosuli' "
                                         "AND (name = '' OR name = '槿槿老师')",
                                         now_text());
                !ran) {
                return error_of(ran);
            }
            return false;
        }
        if (!write_) return true;
        auto hash = hash_password(initial_password());
        if (!hash) return error_of(hash);
        auto insert = db_.prepare(
            "INSERT INTO teachers (account, password, name, phone, remark, status, created_at, updated_at) VALUES "
            "('mosuli', ?1, '蓝槿', '', '系统默认教师账号', 'enabled', ?2, ?2)");
        if (!insert) return error_of(insert);
        insert->bind(1, *hash).bind(2, now_text());
        if (auto ran = insert->run(); !ran) return error_of(ran);
        return false;
    }

    sql::Database& db_;
    bool write_;
};

}  // namespace

Result<void> ensure_data_library(const std::filesystem::path& root, LibraryRoot how) {
    // An empty root would put the library in the working folder; the system
    // refuses to create an empty path, and so do we.
    if (root.empty()) return std::unexpected(os_error_text(ENOENT));
    if (how == LibraryRoot::create) {
        if (auto made = create_dir_all(root); !made) return made;
    }
    // Below the root only: a root that went missing meanwhile stays missing.
    for (const auto folder : library_folders) {
        if (auto made = create_dir_below(root, folder); !made) return made;
    }

    auto db = sql::Database::open(sql::database_file_name(root / library_database_name));
    if (!db) return error_of(db);
    // A current library is only read: opening it takes no write lock, so
    // other processes' work goes on undisturbed. Otherwise the work is done
    // in one write transaction, whose steps look again, since another
    // process may have done some of it in between.
    auto work = Upgrade(*db, false).run();
    if (!work) return error_of(work);
    if (!*work) return {};
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return error_of(tx);
    if (auto done = Upgrade(*db, true).run(); !done) return error_of(done);
    return tx->commit();
}

namespace {

struct SchemaObject {
    std::string type;
    std::string name;
    std::string table;
};

// Whether `index` on `table` is one of ours as this program makes it: a
// plain index (not unique, not partial) of exactly its one column.
Result<bool> is_own_index(sql::Database& db, const std::string& index, const std::string& table) {
    const auto shape =
        std::find_if(index_shapes.begin(), index_shapes.end(), [&](const IndexShape& s) { return s.name == index; });
    if (shape == index_shapes.end() || shape->table != table) return false;
    auto listed = db.prepare("SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2");
    if (!listed) return error_of(listed);
    listed->bind(1, table).bind(2, index);
    auto row = listed->step();
    if (!row) return error_of(row);
    if (!*row || listed->column_int64(0).value_or(1) != 0 || listed->column_int64(1).value_or(1) != 0) return false;
    auto keys = db.prepare("SELECT name FROM pragma_index_xinfo(?1) WHERE key = 1");
    if (!keys) return error_of(keys);
    keys->bind(1, index);
    auto names = collect_rows<std::optional<std::string>>(
        *keys, [](const sql::Statement& r) { return r.column_optional_text(0); });
    if (!names) return error_of(names);
    return names->size() == 1 && names->front() == std::string(shape->column);
}

// The first object of the schema that this program does not make, views
// and triggers before tables, virtual tables before others (dropping one
// drops its shadow tables), indexes last; none when there is none.
Result<std::optional<SchemaObject>> first_foreign_object(sql::Database& db) {
    auto objects = all_rows<SchemaObject>(
        db,
        "SELECT type, name, tbl_name FROM sqlite_master ORDER BY CASE type WHEN 'trigger' THEN 0 WHEN 'view' THEN 1 "
        "WHEN 'table' THEN (CASE WHEN sql LIKE 'CREATE VIRTUAL TABLE%' THEN 2 ELSE 3 END) ELSE 4 END, name",
        [](const sql::Statement& row) -> Result<SchemaObject> {
            SchemaObject o;
            sql::RowReader r(row);
            r >> o.type >> o.name >> o.table;
            if (!r) return error_of(r);
            return o;
        });
    if (!objects) return error_of(objects);
    for (SchemaObject& o : *objects) {
        if (o.type == "table") {
            // SQLite's own tables (the AUTOINCREMENT counters, statistics).
            const bool own = std::find(schema_tables.begin(), schema_tables.end(), o.name) != schema_tables.end();
            if (own || o.name.starts_with("sqlite_")) continue;
        } else if (o.type == "index") {
            if (o.name.starts_with("sqlite_autoindex_")) continue;
            auto own = is_own_index(db, o.name, o.table);
            if (!own) return error_of(own);
            if (*own) continue;
        }
        return std::optional<SchemaObject>(std::move(o));
    }
    return std::optional<SchemaObject>();
}

// Refuses a database in which a table of this program's lacks a column
// that the schema gives it and no upgrade adds: no command could use that
// table. A missing table is made anew by ensure_data_library.
Result<void> check_columns(sql::Database& db) {
    auto model = sql::Database::open(":memory:");
    if (!model) return error_of(model);
    if (auto made = model->exec(schema_text); !made) return made;
    for (const auto table : schema_tables) {
        auto present = table_columns(db, table);
        if (!present) return error_of(present);
        if (present->empty()) continue;
        auto wanted = table_columns(*model, table);
        if (!wanted) return error_of(wanted);
        const auto upgrades = std::find_if(table_upgrades.begin(), table_upgrades.end(),
                                           [&](const TableUpgrades& u) { return u.table == table; });
        const auto added = [&](const std::string& column) {
            return upgrades != table_upgrades.end() &&
                   std::any_of(upgrades->columns.begin(), upgrades->columns.end(),
                               [&](const ColumnUpgrade& u) { return u.column == column; });
        };
        for (const std::string& column : *wanted) {
            if (!lists_column(*present, column) && !added(column)) return fail("备份文件数据库结构不兼容，无法恢复");
        }
    }
    return {};
}

// The name quoted as an SQL identifier.
std::string identifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace

Result<void> clean_restored_database(const std::filesystem::path& database) {
    auto db = sql::Database::open(sql::database_file_name(database));
    if (!db) return error_of(db);
    // Nothing that the file declares may run code of its own while it is
    // checked.
    if (auto off = db->exec("PRAGMA trusted_schema = OFF"); !off) return off;
    {
        auto check = db->prepare("PRAGMA integrity_check(1)");
        if (!check) return error_of(check);
        auto verdict = first_row<std::string>(*check, [](const sql::Statement& row) { return row.column_text(0); });
        if (!verdict || *verdict != "ok") return fail("备份文件数据库已损坏");
    }
    auto objects = [&]() -> Result<std::int64_t> {
        auto count = db->prepare("SELECT COUNT(*) FROM sqlite_master");
        if (!count) return error_of(count);
        return first_id(*count);
    }();
    if (!objects) return error_of(objects);
    // Each drop changes what is left (a virtual table takes its shadow
    // tables along), so the schema is read again after every drop; there
    // cannot be more drops than objects.
    for (std::int64_t drops = 0;; ++drops) {
        auto foreign = first_foreign_object(*db);
        if (!foreign) return error_of(foreign);
        if (!*foreign) return check_columns(*db);
        if (drops >= *objects) return fail("备份文件数据库包含无法移除的对象");
        const std::string kind = (*foreign)->type == "table"   ? "TABLE"
                                 : (*foreign)->type == "index" ? "INDEX"
                                 : (*foreign)->type == "view"  ? "VIEW"
                                                               : "TRIGGER";
        if (auto dropped = db->exec("DROP " + kind + " " + identifier((*foreign)->name)); !dropped) {
            return fail("备份文件数据库包含无法移除的对象");
        }
    }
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
