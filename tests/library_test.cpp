// The data library: folders, schema, upgrades of older libraries, the
// built-in account and the failures of opening a library.
#include "storage/initial_password.h"
#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

namespace fs = std::filesystem;

// Commands go through ok() and refused(), while library_rows() reads the database directly, so a
// test can compare what a command answers with what is stored. A row arrives as one string with
// its columns joined by "|", an empty text as nothing between the bars and a null as "NULL".
class LibraryTest : public StorageTest {
protected:
    // The filter leaves out SQLite's own objects, such as the sequence table behind AUTOINCREMENT
    // and the automatic indexes behind UNIQUE. Sorting by type and then name puts indexes before
    // tables.
    std::vector<std::string> schema_objects() const {
        return library_rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
    }
    // Names come in the table's own column order, which callers compare too. A failed read is
    // recorded as a test failure and gives an empty list, so the error is never dereferenced.
    std::vector<std::string> columns(std::string_view table) const {
        auto db = library_db();
        auto names = table_columns(db, table);
        EXPECT_TRUE(names.has_value());
        return names ? *names : std::vector<std::string>{};
    }
    // Writes an older library into library_root() (not yet chosen).
    void write_older_library(const std::string& builtin_name) {
        // The statements below have no IF NOT EXISTS, so they fail on a database that already
        // holds these tables; a caller that builds several libraries must empty the folder in
        // between.
        fs::create_directories(library_root());
        auto db = open_file(library_root() / "tarnelo.sqlite");
        // Compared with a current library, questions lacks question_type, question_options lacks
        // image_text, knowledge_points has only id and name, and several tables are absent. The
        // 2001 stamps let a test see whether an upgrade touched a row. builtin_name is pasted into
        // an SQL literal, so it must not contain a single quote.
        auto made = db.exec(
            "CREATE TABLE teachers (id INTEGER PRIMARY KEY AUTOINCREMENT, account TEXT NOT NULL UNIQUE, "
            "password TEXT NOT NULL, name TEXT NOT NULL, phone TEXT NOT NULL DEFAULT '', remark TEXT NOT NULL "
            "DEFAULT '', status TEXT NOT NULL DEFAULT 'enabled', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
            "CREATE TABLE questions (id INTEGER PRIMARY KEY AUTOINCREMENT, category_id INTEGER, title TEXT NOT NULL, "
            "stem TEXT NOT NULL, image_text TEXT NOT NULL DEFAULT '', year TEXT NOT NULL DEFAULT '', question_no "
            "TEXT NOT NULL DEFAULT '', difficulty INTEGER NOT NULL DEFAULT 0, answer TEXT NOT NULL DEFAULT '', "
            "analysis TEXT NOT NULL DEFAULT '', created_by TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, "
            "updated_at TEXT NOT NULL);"
            "CREATE TABLE question_options (id INTEGER PRIMARY KEY AUTOINCREMENT, question_id INTEGER NOT NULL, "
            "option_key TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', sort_order INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE knowledge_points (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE);"
            "INSERT INTO teachers (account, password, name, created_at, updated_at) VALUES "
            "('mosuli', 'old-clear-text', '" +
            builtin_name +
            "', '2001-01-01 00:00:00', '2001-01-01 00:00:00');"
            "INSERT INTO questions (title, stem, difficulty, created_at, updated_at) VALUES "
            "('t', 's', 3, '2001-01-01 00:00:00', '2001-01-01 00:00:00');"
            "INSERT INTO question_options (question_id, option_key) VALUES (1, 'A');"
            "INSERT INTO knowledge_points (name) VALUES ('函数'), ('导数');");
        ASSERT_TRUE(made.has_value()) << made.error();
    }
};

TEST_F(LibraryTest, NewLibraryHasEveryFolderTableIndexAndTheBuiltInAccount) {
    use_library();
    for (const char* folder :
         {"assets/images", "assets/boards", "assets/thumbs", "assets/exports", "backups", "imports"}) {
        EXPECT_TRUE(fs::is_directory(library_root() / folder)) << folder;
    }
    // The comparison is exact, so a table or index added to the schema must be added here in
    // sorted place. Underscore sorts before letters, which is why idx_paper_questions_paper
    // precedes idx_papers_updated_at.
    EXPECT_EQ(schema_objects(), (std::vector<std::string>{"index|idx_knowledge_points_parent",
                                                          "index|idx_paper_questions_paper",
                                                          "index|idx_papers_updated_at",
                                                          "index|idx_question_categories_parent",
                                                          "index|idx_question_knowledge_points_point",
                                                          "index|idx_question_options_question",
                                                          "index|idx_questions_category",
                                                          "index|idx_questions_year",
                                                          "table|assets",
                                                          "table|knowledge_points",
                                                          "table|paper_questions",
                                                          "table|papers",
                                                          "table|question_categories",
                                                          "table|question_knowledge_points",
                                                          "table|question_options",
                                                          "table|question_tags",
                                                          "table|questions",
                                                          "table|students",
                                                          "table|tags",
                                                          "table|teachers"}));
    // A new library has name last, while an upgraded one has it second, because added columns go
    // to the end of a table. SQL that works on both must name its columns instead of counting
    // positions.
    EXPECT_EQ(columns("knowledge_points"),
              (std::vector<std::string>{"id", "parent_id", "sort_order", "created_at", "updated_at", "name"}));

    // The stamps depend on the clock, so the query checks their shape instead: 1 means both are
    // equal, and 19 is the length of a stamp like 2001-01-01 00:00:00.
    const auto teachers = library_rows(
        "SELECT account, name, phone, remark, status, created_at = updated_at, length(created_at) FROM teachers");
    EXPECT_EQ(teachers, (std::vector<std::string>{"mosuli|蓝槿||系统默认教师账号|enabled|1|19"}));
    const auto password = library_rows("SELECT password FROM teachers");
    ASSERT_EQ(password.size(), 1u);
    EXPECT_TRUE(password[0].starts_with("$argon2id$")) << "the initial password must be stored hashed";
    EXPECT_EQ(password[0].find(initial_password()), std::string::npos);
}

// Each read that picks rows by a column goes through an index: a question's
// options (read alone, for a batch, and cleared by a save), a category's
// children and a knowledge point's links. A library made without those
// indexes gains them at its next opening.
TEST_F(LibraryTest, EveryReadByAColumnUsesAnIndexAlsoInALibraryMadeWithoutThem) {
    use_library();
    // Dropping the three indexes turns a current library into one made without them.
    sql_exec(
        "DROP INDEX idx_question_options_question; DROP INDEX idx_question_categories_parent; "
        "DROP INDEX idx_question_knowledge_points_point");
    // This command has nothing to do with the dropped indexes; it is sent only because it opens
    // the library, which must bring them back.
    ok("student_list");
    // The plans are made from the statements written here, so a query changed elsewhere in the
    // program has to be changed here as well to stay covered.
    const struct {
        std::string statement;
        std::string index;
    } reads[] = {
        {"SELECT id, option_key, content, image_text, sort_order FROM question_options WHERE question_id = ?1 "
         "ORDER BY sort_order ASC, id ASC",
         "idx_question_options_question"},
        {"SELECT id, option_key, content, image_text, sort_order, question_id FROM question_options WHERE "
         "question_id IN (SELECT value FROM json_each(?1))",
         "idx_question_options_question"},
        {"DELETE FROM question_options WHERE question_id = ?1", "idx_question_options_question"},
        {"SELECT id FROM question_categories WHERE parent_id = ?1 ORDER BY sort_order ASC, id ASC",
         "idx_question_categories_parent"},
        {"DELETE FROM question_knowledge_points WHERE knowledge_point_id = ?1", "idx_question_knowledge_points_point"},
    };
    for (const auto& read : reads) {
        std::string plan;
        // EXPLAIN QUERY PLAN only describes a statement, so the DELETE entries remove nothing and
        // the parameters can stay unbound.
        for (const std::string& row : library_rows("EXPLAIN QUERY PLAN " + read.statement)) plan += row + "\n";
        // A lookup is planned as "USING INDEX name (column=?)". Asking for the opening bracket
        // after the name rejects a plan that merely walks the whole index, and also a longer index
        // name that starts the same way.
        EXPECT_NE(plan.find("INDEX " + read.index + " ("), std::string::npos) << read.statement << "\n" << plan;
    }
}

TEST_F(LibraryTest, OpeningACurrentLibraryAgainChangesNothing) {
    use_library();
    // The row is stored with old stamps, so an opening that filled in or refreshed stamps again
    // would show in the comparison.
    sql_exec(
        "INSERT INTO knowledge_points (name, created_at, updated_at) VALUES ('函数', '2001-01-01 00:00:00', "
        "'2001-01-01 00:00:00')");
    const auto teachers_before = library_rows("SELECT * FROM teachers");
    const auto points_before = library_rows("SELECT * FROM knowledge_points");
    // The stored SQL text also reveals a table that was altered or rebuilt under the same name.
    const auto schema_before = library_rows("SELECT sql FROM sqlite_master ORDER BY name");
    // Two ways of opening are tried: an ordinary command, then choosing the same folder again.
    ok("student_list");
    ok("init_data_library_dir", R"({"path":)" + json_text(library_root().string()) + "}");
    EXPECT_EQ(library_rows("SELECT * FROM teachers"), teachers_before);
    EXPECT_EQ(library_rows("SELECT * FROM knowledge_points"), points_before);
    EXPECT_EQ(library_rows("SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
}

TEST_F(LibraryTest, OlderLibraryIsUpgradedByTheFirstCommand) {
    write_older_library("槿槿老师");
    ok("init_data_library_dir", R"({"path":)" + json_text(library_root().string()) + "}");

    // The older table has 13 columns; question_type makes 14.
    EXPECT_EQ(columns("questions").size(), 14u);
    // "|3" is an empty question_type followed by the difficulty the row already had.
    EXPECT_EQ(library_rows("SELECT question_type, difficulty FROM questions"), (std::vector<std::string>{"|3"}));
    EXPECT_EQ(library_rows("SELECT image_text FROM question_options"), (std::vector<std::string>{""}));
    EXPECT_EQ(columns("knowledge_points"),
              (std::vector<std::string>{"id", "name", "parent_id", "sort_order", "created_at", "updated_at"}));
    EXPECT_EQ(library_rows("SELECT name, parent_id, sort_order, length(created_at), created_at = updated_at FROM "
                           "knowledge_points ORDER BY id"),
              (std::vector<std::string>{"函数|NULL|0|19|1", "导数|NULL|0|19|1"}));
    // SQLite refuses an index on a missing column, so the upgrade must add parent_id before it
    // makes this index.
    EXPECT_EQ(library_rows("SELECT name FROM sqlite_master WHERE name = 'idx_knowledge_points_parent'").size(), 1u);

    // The built-in row gets its new name; its clear-text password still logs in.
    EXPECT_EQ(library_rows("SELECT name, password, updated_at <> '2001-01-01 00:00:00' FROM teachers"),
              (std::vector<std::string>{"蓝槿|old-clear-text|1"}));
    EXPECT_EQ(text_of(ok("login", R"({"account":"mosuli","password":"old-clear-text"})"), "name"), "蓝槿");
    // Parent 1 is 函数, the first point inserted by the older library, so an upgraded row can take
    // children.
    ok("knowledge_point_save", R"({"knowledgePoint":{"name":"极限","parentId":1}})");
}

TEST_F(LibraryTest, BuiltInRowKeepsAnyNameButTheEmptyAndTheOldOne) {
    const std::pair<std::string, std::string> cases[] = {{"", "蓝槿"}, {"槿槿老师", "蓝槿"}, {"王老师", "王老师"}};
    for (const auto& [before, after] : cases) {
        fs::remove_all(library_root());
        write_older_library(before);
        ok("init_data_library_dir", R"({"path":)" + json_text(library_root().string()) + "}");
        // Only a replaced name moves updated_at: the empty name gives "蓝槿|1", while 王老师 stays and
        // gives "王老师|0".
        const std::string moved = before == after ? "0" : "1";
        EXPECT_EQ(library_rows("SELECT name, updated_at <> '2001-01-01 00:00:00' FROM teachers"),
                  (std::vector<std::string>{after + "|" + moved}))
            << before;
    }
}

TEST_F(LibraryTest, RenamedBuiltInAccountIsRecreatedBesideTheRenamedRow) {
    use_library();
    // Row 1 is the built-in account; giving it another account name leaves no row called mosuli.
    ok("teacher_save", R"({"teacher":{"id":1,"account":"lanjin","name":"蓝槿","status":"enabled"}})");
    const auto teachers = ok("teacher_list");
    ASSERT_EQ(teachers.as_array().size(), 2u);
    // The recreated row has the higher id, 2, yet is listed first, so the list is not in ascending
    // id order.
    EXPECT_EQ(text_of(teachers.as_array()[0], "account"), "mosuli");
    EXPECT_EQ(int_of(teachers.as_array()[0], "id"), 2);
    EXPECT_EQ(text_of(teachers.as_array()[1], "account"), "lanjin");
    EXPECT_EQ(
        text_of(ok("login", R"({"account":"mosuli","password":)" + json_text(initial_password()) + "}"), "account"),
        "mosuli");
}

TEST_F(LibraryTest, FoldersThatCannotBeMadeAnswerTheSystemsText) {
    struct Case {
        const char* file;  // a file put in the way, relative to the library root's parent
        const char* sent;  // the folder chosen, relative to root()
        const char* answer;
    };
    // In turn, a file stands in place of the library folder, of its parent, of a subfolder, and of
    // assets, where the failure comes from a folder beneath it, such as assets/images. Each case
    // has its own top folder, so none blocks another. The last two also need a chosen path ending
    // in TarneloData to be used as it is, with no further folder added.
    const Case cases[] = {
        {"a/TarneloData", "a/TarneloData", "File exists (os error 17)"},
        {"b", "b/TarneloData", "Not a directory (os error 20)"},
        {"c/TarneloData/backups", "c/TarneloData", "File exists (os error 17)"},
        {"d/TarneloData/assets", "d/TarneloData", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        fs::create_directories((root() / c.file).parent_path());
        write_file(root() / c.file, "x");
        EXPECT_EQ(refused("init_data_library_dir", R"({"path":)" + json_text((root() / c.sent).string()) + "}"),
                  c.answer)
            << c.sent;
    }
    EXPECT_EQ(text_of(ok("get_app_settings"), "dataLibraryPath"), "") << "a failed choice stores nothing";
}

TEST_F(LibraryTest, FileThatIsNoDatabase) {
    fs::create_directories(library_root());
    // The content matters: SQLite takes an empty file for a new database, but these bytes lack its
    // header.
    write_file(library_root() / "tarnelo.sqlite", std::string(4096, 'x'));
    EXPECT_EQ(refused("init_data_library_dir", R"({"path":)" + json_text(library_root().string()) + "}"),
              "file is not a database");

    // The bad file has to go first, or use_library() would meet it as well.
    fs::remove(library_root() / "tarnelo.sqlite");
    use_library();  // a good library first, then replaced behind the program's back
    write_file(library_root() / "tarnelo.sqlite", std::string(4096, 'x'));
    EXPECT_EQ(refused("teacher_list"), "file is not a database");
}

TEST_F(LibraryTest, LockedLibraryAnswersDatabaseIsLockedAndStoresNothing) {
    use_library();
    auto other = library_db();
    // BEGIN IMMEDIATE takes the write lock at once without changing anything, so the save finds
    // another writer for as long as this connection's transaction is open.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE").has_value());
    EXPECT_EQ(refused("student_save", R"({"student":{"name":"王"}})"), "database is locked");
    // The lock is released before looking, so the empty table shows that the refused save left
    // nothing behind.
    ASSERT_TRUE(other.exec("ROLLBACK").has_value());
    EXPECT_TRUE(library_rows("SELECT * FROM students").empty());
}

TEST_F(LibraryTest, TableColumnsTakesTheNameAsDataNotAsSql) {
    use_library();
    auto db = library_db();
    // An unknown table is a success with no columns, not an error.
    EXPECT_EQ(table_columns(db, "no_such_table").value(), std::vector<std::string>{});
    // Pasted into a statement, this name would close the bracket and run the DROP; taken as data,
    // it is just another unknown table. The students columns counted at the end show that the
    // table survived.
    EXPECT_EQ(table_columns(db, "teachers); DROP TABLE students; --").value(), std::vector<std::string>{});
    EXPECT_EQ(table_columns(db, "tags").value(), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(columns("students").size(), 8u);
}

}  // namespace
}  // namespace tarnelo::testing
