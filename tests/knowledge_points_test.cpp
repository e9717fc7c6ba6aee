// The knowledge point tree: saves, subtree deletes and the checked reorder.
#include "storage/knowledge_points.h"
#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

class KnowledgePointsTest : public StorageTest {
protected:
    // Sends the given fields as one knowledge point and answers the id in the reply; a field left
    // out is absent from the request, not null.
    static std::int64_t save(const std::string& fields) {
        return int_of(ok("knowledge_point_save", R"({"knowledgePoint":{)" + fields + "}}"), "id");
    }
    // One "id|parent|name|sort" string for each row, with a root's parent shown as NULL, such as
    // "3|1|C|0" for C.
    std::vector<std::string> tree() const {
        return library_rows("SELECT id, parent_id, name, sort_order FROM knowledge_points ORDER BY id");
    }
    // A(1) and B(2) are roots, C(3) is A's child, D(4) is C's child.
    void make_tree() {
        // The ids 1 to 4 come from the order of these saves in a new library, and the later
        // parentId values rely on it. C and D send no sort order and get 0.
        use_library();
        save(R"("name":"A","sortOrder":0)");
        save(R"("name":"B","sortOrder":1)");
        save(R"("name":"C","parentId":1)");
        save(R"("name":"D","parentId":3)");
    }
    static std::string reorder(const std::string& items) { return R"({"updates":[)" + items + "]}"; }
};

TEST_F(KnowledgePointsTest, SaveTrimsTheNameWhichMustBeUnique) {
    // The third name is two full-width spaces (U+3000), so trimming has to cover more than ASCII.
    // The refusal is expected before use_library() is called.
    for (const char* name : {"", " ", "　　", "\t "}) {
        EXPECT_EQ(refused("knowledge_point_save", R"({"knowledgePoint":{"name":)" + json_text(name) + "}}"),
                  "知识点名称不能为空");
    }
    use_library();
    const auto a = ok("knowledge_point_save", R"({"knowledgePoint":{"name":"　函数 ","sortOrder":3}})");
    EXPECT_EQ(text_of(a, "name"), "函数");
    EXPECT_EQ(int_of(a, "sortOrder"), 3);
    EXPECT_EQ(text_of(a, "createdAt"), text_of(a, "updatedAt"));
    // The name is trimmed before it is stored, so padded spellings meet the same UNIQUE constraint
    // as the plain one.
    for (const char* name : {"函数", " 函数", "函数　"}) {
        EXPECT_EQ(refused("knowledge_point_save", R"({"knowledgePoint":{"name":)" + json_text(name) + "}}"),
                  "UNIQUE constraint failed: knowledge_points.name");
    }
    // A negative id is not looked up: the save inserts a new row, which gets the next id, 2.
    EXPECT_EQ(save(R"("id":-2,"name":"导数","parentId":1)"), 2);
    EXPECT_EQ(refused("knowledge_point_save", R"({"knowledgePoint":{"id":2,"name":"函数"}})"),
              "UNIQUE constraint failed: knowledge_points.name");

    // Times have whole seconds, so a rename within the same second would leave updated_at looking
    // untouched. Moving both times back makes the change visible and shows that created_at is
    // kept.
    sql_exec("UPDATE knowledge_points SET created_at = '2001-01-01 00:00:00', updated_at = '2001-01-01 00:00:00'");
    const auto renamed =
        ok("knowledge_point_save", R"({"knowledgePoint":{"id":2,"name":" 导数的应用","parentId":null}})");
    EXPECT_EQ(text_of(renamed, "name"), "导数的应用");
    EXPECT_TRUE(renamed.find("parentId")->is_null());
    EXPECT_EQ(text_of(renamed, "createdAt"), "2001-01-01 00:00:00");
    EXPECT_NE(text_of(renamed, "updatedAt"), "2001-01-01 00:00:00");

    // A positive id means an update, so an unknown one is refused rather than inserted.
    EXPECT_EQ(refused("knowledge_point_save", R"({"knowledgePoint":{"id":9,"name":"极限"}})"),
              "Query returned no rows");
    EXPECT_EQ(tree(), (std::vector<std::string>{"1|NULL|函数|3", "2|NULL|导数的应用|0"}));
}

TEST_F(KnowledgePointsTest, SaveRefusesAParentInsideItsOwnSubtree) {
    make_tree();
    const auto before = tree();
    // The point itself, its child C and its grandchild D: the check has to go further down than
    // direct children.
    for (const char* parent : {"1", "3", "4"}) {
        EXPECT_EQ(refused("knowledge_point_save",
                          std::string(R"({"knowledgePoint":{"id":1,"name":"A","parentId":)") + parent + "}}"),
                  "知识点不能拖到自身下级")
            << parent;
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(int_of(ok("knowledge_point_save", R"({"knowledgePoint":{"id":4,"name":"D","parentId":2}})"), "parentId"),
              2);
    // A save accepts a parent that does not exist, whereas the reorder command refuses one.
    EXPECT_EQ(
        int_of(ok("knowledge_point_save", R"({"knowledgePoint":{"id":3,"name":"C","parentId":404}})"), "parentId"),
        404);
}

TEST_F(KnowledgePointsTest, ListIsFlatBySortOrderThenId) {
    make_tree();
    const auto list = ok("knowledge_point_list").as_array();
    std::vector<std::int64_t> ids;
    for (const auto& point : list) ids.push_back(int_of(point, "id"));
    // A, C and D share sort order 0 and follow by id; B has 1 and comes last. The depth in the
    // tree plays no part.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 4, 2}));
}

TEST_F(KnowledgePointsTest, DeleteRemovesTheSubtreeAndItsQuestionLinksOnly) {
    make_tree();
    // Deleting A takes points 1, 3 and 4, so the links (1, 1), (1, 4) and (2, 3) go. The link (2,
    // 2) and both questions stay.
    sql_exec(
        "INSERT INTO questions (title, stem, created_at, updated_at) VALUES ('q1', 's', 't', 't'), ('q2', 's', 't', "
        "'t');"
        "INSERT INTO question_knowledge_points VALUES (1, 1), (1, 4), (2, 2), (2, 3)");
    EXPECT_EQ(call("knowledge_point_delete", R"({"id":1})").json, "true");
    EXPECT_EQ(tree(), (std::vector<std::string>{"2|NULL|B|1"}));
    EXPECT_EQ(library_rows("SELECT * FROM question_knowledge_points"), (std::vector<std::string>{"2|2"}));
    EXPECT_EQ(library_rows("SELECT COUNT(*) FROM questions"), (std::vector<std::string>{"2"}));
    // An unknown id is answered like a successful delete and changes nothing.
    EXPECT_EQ(call("knowledge_point_delete", R"({"id":99})").json, "true");
    EXPECT_EQ(tree(), (std::vector<std::string>{"2|NULL|B|1"}));
}

TEST_F(KnowledgePointsTest, StoredCycleIsWalkedOnceAndDeletedWhole) {
    make_tree();
    // A stored loop B -> E -> B with F hanging below E, as an older library may hold.
    sql_exec(
        "INSERT INTO knowledge_points (id, parent_id, name, created_at, updated_at) VALUES (5, 2, 'E', 't', 't'),"
        " (6, 5, 'F', 't', 't'); UPDATE knowledge_points SET parent_id = 5 WHERE id = 2");
    auto db = library_db();
    // From E the walk takes its children F (sort order 0) and B (1). B's child is E again, already
    // visited, so the walk ends there instead of going round.
    EXPECT_EQ(knowledge_point_subtree(db, 5).value(), (std::vector<std::int64_t>{5, 6, 2}));  // F sorts before B
    EXPECT_EQ(knowledge_point_subtree(db, 4).value(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(knowledge_point_subtree(db, 1).value(), (std::vector<std::int64_t>{1, 3, 4}));
    // Starting at B reaches E and then F, so the whole loop goes, while A's tree is untouched.
    EXPECT_EQ(call("knowledge_point_delete", R"({"id":2})").json, "true");
    EXPECT_EQ(tree(), (std::vector<std::string>{"1|NULL|A|0", "3|1|C|0", "4|3|D|0"}));
}

TEST_F(KnowledgePointsTest, ReorderRefusesBadRequestsAndChangesNothing) {
    // An empty list is answered with true even before make_tree() chooses a library.
    EXPECT_EQ(call("knowledge_point_reorder", reorder("")).json, "true");
    make_tree();
    struct Case {
        const char* items;
        const char* answer;
    };
    // Several cases pin the order of the checks through the text that wins. Where point 99 is both
    // a parent and a later item, naming it in the request does not make it exist, and the first
    // item's missing parent is reported. In the circle through D, the new links 3 to 2 and 2 to 4
    // meet the stored link 4 to 3.
    const Case cases[] = {
        {R"({"id":0,"parentId":null,"sortOrder":0})", "知识点不存在"},
        {R"({"id":-4,"parentId":1,"sortOrder":0})", "知识点不存在"},
        {R"({"id":99,"parentId":null,"sortOrder":0})", "知识点不存在"},
        {R"({"id":1,"parentId":1,"sortOrder":0})", "知识点不能拖到自身下级"},
        {R"({"id":1,"parentId":99,"sortOrder":0})", "父级知识点不存在"},
        {R"({"id":1,"parentId":99,"sortOrder":0},{"id":99,"parentId":null,"sortOrder":0})", "父级知识点不存在"},
        // A stored descendant outside the request.
        {R"({"id":1,"parentId":3,"sortOrder":0})", "知识点不能拖到自身下级"},
        {R"({"id":1,"parentId":4,"sortOrder":0})", "知识点不能拖到自身下级"},
        // Circles inside the request.
        {R"({"id":1,"parentId":2,"sortOrder":0},{"id":2,"parentId":1,"sortOrder":0})", "知识点不能拖到自身下级"},
        {R"({"id":1,"parentId":3,"sortOrder":0},{"id":3,"parentId":1,"sortOrder":0})", "知识点不能拖到自身下级"},
        // A circle closed through D, which the request leaves under C.
        {R"({"id":3,"parentId":2,"sortOrder":0},{"id":2,"parentId":4,"sortOrder":0})", "知识点不能拖到自身下级"},
        // Missing nodes are found before circles, whatever their place.
        {R"({"id":1,"parentId":2,"sortOrder":0},{"id":2,"parentId":1,"sortOrder":0},{"id":98,"parentId":null,"sortOrder":0})",
         "知识点不存在"},
        // A valid first item is rolled back with the failing second.
        {R"({"id":4,"parentId":null,"sortOrder":9},{"id":2,"parentId":2,"sortOrder":0})", "知识点不能拖到自身下级"},
    };
    // Whole rows are compared, so a refused request may not even move updated_at.
    const auto before = library_rows("SELECT * FROM knowledge_points ORDER BY id");
    for (const auto& c : cases) {
        EXPECT_EQ(refused("knowledge_point_reorder", reorder(c.items)), c.answer) << c.items;
        EXPECT_EQ(library_rows("SELECT * FROM knowledge_points ORDER BY id"), before) << c.items;
    }
}

TEST_F(KnowledgePointsTest, ReorderWritesEveryItemWithOneTime) {
    make_tree();
    sql_exec("UPDATE knowledge_points SET updated_at = '2001-01-01 00:00:00'");
    // The whole tree: D to the root, A under B, C under D; sort orders as sent.
    EXPECT_EQ(call("knowledge_point_reorder",
                   reorder(R"({"id":4,"parentId":null,"sortOrder":-1},{"id":1,"parentId":2,"sortOrder":5},)"
                           R"({"id":2,"parentId":null,"sortOrder":5},{"id":3,"parentId":4,"sortOrder":5})"))
                  .json,
              "true");
    EXPECT_EQ(tree(), (std::vector<std::string>{"1|2|A|5", "2|NULL|B|5", "3|4|C|5", "4|NULL|D|-1"}));
    // One distinct value means that all four rows were stamped with the same time, not each with
    // its own.
    const auto times = library_rows("SELECT DISTINCT updated_at FROM knowledge_points");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_NE(times[0], "2001-01-01 00:00:00");

    // A partial request leaves the others alone; a repeated id keeps its last values.
    sql_exec("UPDATE knowledge_points SET updated_at = '2001-01-01 00:00:00'");
    EXPECT_EQ(call("knowledge_point_reorder",
                   reorder(R"({"id":3,"parentId":2,"sortOrder":1},{"id":3,"parentId":null,"sortOrder":7})"))
                  .json,
              "true");
    EXPECT_EQ(tree(), (std::vector<std::string>{"1|2|A|5", "2|NULL|B|5", "3|NULL|C|7", "4|NULL|D|-1"}));
    // Row 3 alone gets a new time; a rewrite of the untouched rows would drop them from this list.
    EXPECT_EQ(library_rows("SELECT id FROM knowledge_points WHERE updated_at = '2001-01-01 00:00:00' ORDER BY id"),
              (std::vector<std::string>{"1", "2", "4"}));

    // A parent named later in the same request is followed through its new place.
    EXPECT_EQ(call("knowledge_point_reorder",
                   reorder(R"({"id":1,"parentId":4,"sortOrder":0},{"id":4,"parentId":2,"sortOrder":0})"))
                  .json,
              "true");
    // A now hangs below D and D below B, so the chain 1, 4, 2 ends at a root and is no circle.
    EXPECT_EQ(tree(), (std::vector<std::string>{"1|4|A|0", "2|NULL|B|5", "3|NULL|C|7", "4|2|D|0"}));
}

TEST_F(KnowledgePointsTest, ReorderFailingMidwayLeavesNothingBehind) {
    make_tree();
    // The request itself is valid, so the failure comes from the database while rows are written.
    // RAISE(ABORT) undoes just the statement that fails; changes by earlier statements to A and C
    // go away through the rollback of the transaction.
    sql_exec(
        "CREATE TRIGGER refuse_d BEFORE UPDATE ON knowledge_points WHEN NEW.id = 4 "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    const auto before = library_rows("SELECT * FROM knowledge_points ORDER BY id");
    EXPECT_EQ(refused("knowledge_point_reorder",
                      reorder(R"({"id":1,"parentId":2,"sortOrder":3},{"id":3,"parentId":null,"sortOrder":4},)"
                              R"({"id":4,"parentId":null,"sortOrder":5})")),
              "injected failure");
    EXPECT_EQ(library_rows("SELECT * FROM knowledge_points ORDER BY id"), before);
    // The connection is not left inside a transaction: the next command writes.
    sql_exec("DROP TRIGGER refuse_d");
    EXPECT_EQ(call("knowledge_point_reorder", reorder(R"({"id":4,"parentId":null,"sortOrder":5})")).json, "true");
}

}  // namespace
}  // namespace tarnelo::testing
