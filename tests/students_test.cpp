// The student register.
#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

using StudentsTest = StorageTest;

// Follows two rows through insert and update. An id of 0 or below inserts a new row with the next
// id, while the id of an existing row updates that row.
TEST_F(StudentsTest, SaveInsertsAndUpdatesWithTextsAsSent) {
    use_library();
    EXPECT_EQ(call("student_list").json, "[]");

    const auto first = ok("student_save", R"({"student":{"id":0,"name":" 王小明 "}})");
    EXPECT_EQ(int_of(first, "id"), 1);
    EXPECT_EQ(text_of(first, "name"), " 王小明 ");
    EXPECT_EQ(text_of(first, "phone"), "");
    EXPECT_EQ(text_of(first, "createdAt"), text_of(first, "updatedAt"));
    // 19 is the length of a "2001-01-01 00:00:00" timestamp.
    EXPECT_EQ(text_of(first, "createdAt").size(), 19u);

    // The name repeats the first student's exactly and is still accepted, so names need not be
    // unique. The id of -3 is not stored; the row gets 2.
    const auto second = ok("student_save", R"({"student":{"id":-3,"name":" 王小明 ","phone":"1","grade":"初二",)"
                                           R"("school":"一中","remark":"r"}})");
    EXPECT_EQ(int_of(second, "id"), 2);
    const auto list = ok("student_list").as_array();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(int_of(list[0], "id"), 2) << "newest first";
    EXPECT_EQ(text_of(list[0], "grade"), "初二");

    // Timestamps count whole seconds, so an update right after the insert could carry the same
    // text. Moving both columns back to 2001 makes the change of updated_at visible.
    sql_exec("UPDATE students SET created_at = '2001-01-01 00:00:00', updated_at = '2001-01-01 00:00:00'");
    // The timestamps sent here must be ignored: created_at keeps its 2001 value and updated_at is
    // set anew, not to "x".
    const auto updated = ok("student_save", R"({"student":{"id":1,"name":"王","school":"二中",)"
                                            R"("createdAt":"1999-09-09 09:09:09","updatedAt":"x"}})");
    EXPECT_EQ(text_of(updated, "name"), "王");
    EXPECT_EQ(text_of(updated, "school"), "二中");
    EXPECT_EQ(text_of(updated, "createdAt"), "2001-01-01 00:00:00");
    EXPECT_NE(text_of(updated, "updatedAt"), "2001-01-01 00:00:00");
    EXPECT_EQ(text_of(updated, "updatedAt").size(), 19u);
}

TEST_F(StudentsTest, SaveFailuresChangeNothing) {
    // No library is chosen yet, so getting the name message shows that the name is checked before
    // a library is needed. The third name is an ideographic space (U+3000), which counts as blank
    // too.
    for (const char* name : {"", " ", "　", " \t　"}) {
        EXPECT_EQ(refused("student_save", R"({"student":{"name":)" + json_text(name) + "}}"), "学员姓名不能为空");
    }
    EXPECT_EQ(refused("student_save", R"({"student":{"phone":"1"}})"), "学员姓名不能为空");
    use_library();
    EXPECT_EQ(refused("student_save", R"({"student":{"name":"　"}})"), "学员姓名不能为空");
    // An id above 0 that matches no row is an error and does not fall back to an insert, which the
    // empty table below confirms.
    EXPECT_EQ(refused("student_save", R"({"student":{"id":7,"name":"王"}})"), "Query returned no rows");
    EXPECT_TRUE(library_rows("SELECT * FROM students").empty());
}

// The answer is "true" whether or not a row was there: the second delete of id 1 and the delete of
// 42 find nothing to remove.
TEST_F(StudentsTest, DeleteRemovesOneRowAndAcceptsUnknownIds) {
    use_library();
    ok("student_save", R"({"student":{"name":"甲"}})");
    ok("student_save", R"({"student":{"name":"乙"}})");
    EXPECT_EQ(call("student_delete", R"({"id":1})").json, "true");
    EXPECT_EQ(call("student_delete", R"({"id":1})").json, "true");
    EXPECT_EQ(call("student_delete", R"({"id":42})").json, "true");
    EXPECT_EQ(library_rows("SELECT id, name FROM students"), (std::vector<std::string>{"2|乙"}));
}

TEST_F(StudentsTest, RowThatDoesNotConvertAnswersTheConversionError) {
    use_library();
    // The rebuilt table drops NOT NULL from name, as a NULL could not be inserted otherwise.
    // Columns count from 0, so name, after id, is index 1 in the expected text. One such row makes
    // the whole list fail.
    sql_exec(
        "CREATE TABLE s2 AS SELECT * FROM students; DROP TABLE students; "
        "CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, phone TEXT NOT NULL DEFAULT '', "
        "grade TEXT NOT NULL DEFAULT '', school TEXT NOT NULL DEFAULT '', remark TEXT NOT NULL DEFAULT '', "
        "created_at TEXT NOT NULL, updated_at TEXT NOT NULL); "
        "INSERT INTO students (name, created_at, updated_at) VALUES (NULL, 'a', 'b')");
    EXPECT_EQ(refused("student_list"), "Invalid column type Null at index: 1, name: name");
}

}  // namespace
}  // namespace tarnelo::testing
