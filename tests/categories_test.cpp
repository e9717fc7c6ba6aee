// The question category tree.
#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

// Exercises the category commands by sending JSON and checking both the answers and the stored
// rows. The tests choose a library with use_library() and then create categories through save(),
// whose ids count up from 1, so later requests and expected rows name those ids directly. tree()
// gives the whole table as text, which lets a test show that a refused or empty operation changed
// nothing. Direct SQL sets up what the commands here do not, such as old timestamps and questions.
class CategoriesTest : public StorageTest {
protected:
    static std::int64_t save(const std::string& fields) {
        return int_of(ok("category_save", R"({"category":{)" + fields + "}}"), "id");
    }
    std::vector<std::string> tree() const {
        return library_rows("SELECT id, parent_id, name, sort_order FROM question_categories ORDER BY id");
    }
};

TEST_F(CategoriesTest, SaveInsertsUpdatesAndAnswersTheRowReadBack) {
    // Names of nothing but white space are refused, full-width spaces and line breaks included.
    // This runs before use_library(), so the refusal does not depend on it.
    for (const char* name : {"", "  ", "　 　", "\n"}) {
        EXPECT_EQ(refused("category_save", R"({"category":{"name":)" + json_text(name) + "}}"), "分类名称不能为空");
    }
    use_library();
    // A missing, zero or negative id inserts.
    const auto a = ok("category_save", R"({"category":{"name":" 代数 ","sortOrder":2}})");
    EXPECT_EQ(int_of(a, "id"), 1);
    // The blank check does not trim what is stored: the surrounding spaces come back.
    EXPECT_EQ(text_of(a, "name"), " 代数 ");
    EXPECT_TRUE(a.find("parentId")->is_null());
    EXPECT_EQ(text_of(a, "createdAt"), text_of(a, "updatedAt"));
    EXPECT_EQ(save(R"("id":0,"name":"代数","parentId":1,"sortOrder":1)"), 2);
    EXPECT_EQ(save(R"("id":-1,"name":"几何","sortOrder":1)"), 3);

    // Sort order, then id, over all levels.
    const auto list = ok("category_list").as_array();
    ASSERT_EQ(list.size(), 3u);
    // Rows 2 and 3 share sort order 1, so the lower id goes first; row 1 has order 2 and comes
    // last, even though it is the parent of row 2.
    EXPECT_EQ(int_of(list[0], "id"), 2);
    EXPECT_EQ(int_of(list[1], "id"), 3);
    EXPECT_EQ(int_of(list[2], "id"), 1);

    // Backdated because the times carry whole seconds: an update within the same second as the
    // insert would otherwise look unchanged.
    sql_exec("UPDATE question_categories SET created_at = '2001-01-01 00:00:00', updated_at = '2001-01-01 00:00:00'");
    const auto moved = ok("category_save", R"({"category":{"id":3,"name":"几何","parentId":1,"sortOrder":0,)"
                                           R"("createdAt":"x"}})");
    EXPECT_EQ(int_of(moved, "parentId"), 1);
    // The createdAt of "x" in the request is ignored; the stored creation time stays.
    EXPECT_EQ(text_of(moved, "createdAt"), "2001-01-01 00:00:00");
    EXPECT_NE(text_of(moved, "updatedAt"), "2001-01-01 00:00:00");

    // A positive id must belong to a row. It is not inserted under that id, so the count stays at
    // 3.
    EXPECT_EQ(refused("category_save", R"({"category":{"id":50,"name":"x"}})"), "Query returned no rows");
    EXPECT_EQ(tree().size(), 3u);
}

TEST_F(CategoriesTest, ParentInsideItsOwnSubtreeIsRefusedOtherParentsAreStoredAsSent) {
    use_library();
    save(R"("name":"A")");               // 1
    save(R"("name":"B","parentId":1)");  // 2
    save(R"("name":"C","parentId":2)");  // 3
    save(R"("name":"D")");               // 4
    const auto before = tree();
    // The category itself, its child and its grandchild: each would close a loop in the tree.
    for (const char* parent : {"1", "2", "3"}) {
        EXPECT_EQ(
            refused("category_save", std::string(R"({"category":{"id":1,"name":"A","parentId":)") + parent + "}}"),
            "分类不能移到自身下级")
            << parent;
    }
    EXPECT_EQ(tree(), before);
    // A sibling, an unrelated node and an id of no row are stored as sent.
    EXPECT_EQ(int_of(ok("category_save", R"({"category":{"id":3,"name":"C","parentId":4}})"), "parentId"), 4);
    // The parent's existence is not checked, so readers of the tree must cope with a parent id
    // that has no row.
    EXPECT_EQ(int_of(ok("category_save", R"({"category":{"id":2,"name":"B","parentId":999}})"), "parentId"), 999);
    EXPECT_EQ(int_of(ok("category_save", R"({"category":{"id":4,"name":"D","parentId":1}})"), "parentId"), 1);
}

TEST_F(CategoriesTest, DeleteLeavesQuestionsUncategorisedAndChildrenInPlace) {
    use_library();
    save(R"("name":"A")");               // 1
    save(R"("name":"B","parentId":1)");  // 2
    sql_exec(
        "INSERT INTO questions (category_id, title, stem, created_at, updated_at) VALUES "
        "(1, 'q1', 's', 't', 't'), (2, 'q2', 's', 't', 't'), (1, 'q3', 's', 't', 't')");
    EXPECT_EQ(call("category_delete", R"({"id":1})").json, "true");
    // q1 and q3 were in the deleted category and lose it; q2 belongs to the child and keeps its
    // own.
    EXPECT_EQ(library_rows("SELECT title, category_id FROM questions ORDER BY id"),
              (std::vector<std::string>{"q1|NULL", "q2|2", "q3|NULL"}));
    // B still names parent 1, whose row is gone; it is neither deleted nor moved to the top level.
    EXPECT_EQ(tree(), (std::vector<std::string>{"2|1|B|0"}));
    // Deleting an id without a row also answers true.
    EXPECT_EQ(call("category_delete", R"({"id":77})").json, "true");
    EXPECT_EQ(tree(), (std::vector<std::string>{"2|1|B|0"}));
}

}  // namespace
}  // namespace tarnelo::testing
