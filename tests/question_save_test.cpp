// Saving and deleting questions.
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

// Saves questions through question_save and removes them through question_delete, then compares
// the answers and the raw tables with what was sent. payload() builds a valid question to which a
// test adds members, options, tags and points; with() varies the three texts that are checked
// before the library is needed. stored() takes a picture of the tables before and after a refused
// save. A save is expected to be all or nothing, while a delete keeps the steps done before a
// failure.
class QuestionSaveTest : public StorageTest {
protected:
    // A payload with every required key; `extra` holds further members
    // (written first, so they replace nothing).
    static std::string payload(const std::string& extra = "", const std::string& options = "[]",
                               const std::string& tags = "[]", const std::string& points = "[]") {
        // extra comes without a trailing comma, which is added here only when there is something
        // to separate. questionType, difficulty, categoryId, id and knowledgePointIds are not
        // among the fixed members, so a save has to accept their absence.
        return R"({"question":{)" + extra + (extra.empty() ? "" : ",") +
               R"("title":"t","stem":"s","imageText":"","year":"2024","questionNo":"1","answer":"a",)"
               R"("analysis":"b","createdBy":"me","options":)" +
               options + R"(,"tags":)" + tags + R"(,"knowledgePoints":)" + points + "}}";
    }
    static std::string with(const std::string& title, const std::string& stem, const std::string& type) {
        return R"({"question":{"title":)" + json_text(title) + R"(,"stem":)" + json_text(stem) + R"(,"questionType":)" +
               json_text(type) +
               R"(,"imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"",)"
               R"("options":[],"tags":[],"knowledgePoints":[]}})";
    }
    static std::vector<std::string> texts(const json::Value* list) {
        std::vector<std::string> out;
        for (const auto& v : list->as_array()) out.push_back(v.as_string());
        return out;
    }
    static std::vector<std::int64_t> numbers(const json::Value* list) {
        std::vector<std::int64_t> out;
        for (const auto& v : list->as_array()) out.push_back(static_cast<std::int64_t>(v.as_unsigned()));
        return out;
    }
    // Everything stored about questions, for before/after comparisons.
    std::vector<std::string> stored() const {
        std::vector<std::string> all;
        // The link tables are ordered by both columns so that equal contents give equal pictures.
        // Of knowledge_points the times and sort order are left out, so a change to these alone
        // goes unnoticed.
        for (const char* q : {"SELECT * FROM questions ORDER BY id", "SELECT * FROM question_options ORDER BY id",
                              "SELECT * FROM tags ORDER BY id", "SELECT * FROM question_tags ORDER BY 1, 2",
                              "SELECT id, name, parent_id FROM knowledge_points ORDER BY id",
                              "SELECT * FROM question_knowledge_points ORDER BY 1, 2"}) {
            // The query in front of each row tells apart equal rows of different tables.
            for (auto& row : library_rows(q)) all.push_back(std::string(q) + ": " + row);
        }
        return all;
    }
};

TEST_F(QuestionSaveTest, TextChecksRunBeforeTheLibraryIsOpened) {
    struct Case {
        std::string title, stem, type, error;
    };
    // Blank texts include an ideographic space and a tab. The third case has blank texts and a
    // wrong type, and the texts are reported first. The last two are refused because the type must
    // be a full name: 单选 is not accepted, 单选题 is.
    const Case cases[] = {
        {"   ", "s", "", "标题和题目不能为空"}, {"t", "\u3000\t", "", "标题和题目不能为空"},
        {"", "", "单选", "标题和题目不能为空"}, {"t", "s", "单选", "题型不合法"},
        {"t", "s", "single", "题型不合法"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused("question_save", with(c.title, c.stem, c.type)), c.error) << c.title << "|" << c.type;
    }
    // Passing the checks, the same call meets the missing library.
    EXPECT_EQ(refused("question_save", with("t", "s", " 单选题 ")), "请先选择基础数据仓库目录");
}

TEST_F(QuestionSaveTest, InsertStoresTextsAsSentWithTrimmedTypeAndClampedDifficulty) {
    use_library();
    struct Case {
        std::string type;
        int difficulty;
        std::string stored_type;
        int stored_difficulty;
    };
    // The difficulty is held within 0 and 5: 9 becomes 5, -3 becomes 0 and 4 stays. An empty type
    // is allowed and stored empty.
    const Case cases[] = {
        {" 单选题 ", 9, "单选题", 5}, {"", -3, "", 0}, {"解答题", 4, "解答题", 4}, {"\u3000填空题", 0, "填空题", 0}};
    for (const auto& c : cases) {
        const auto q = ok("question_save", R"({"question":{"title":"t ","stem":" s","questionType":)" +
                                               json_text(c.type) + R"(,"difficulty":)" + std::to_string(c.difficulty) +
                                               R"(,"categoryId":3,"imageText":"i","year":" 2024","questionNo":"n",)"
                                               R"("answer":"a","analysis":"b","createdBy":"me","options":[],)"
                                               R"("tags":[],"knowledgePoints":[]}})");
        EXPECT_EQ(text_of(q, "questionType"), c.stored_type);
        EXPECT_EQ(int_of(q, "difficulty"), c.stored_difficulty);
        // Blanks are ignored when the title and stem are tested for emptiness, yet they are stored
        // as sent.
        EXPECT_EQ(text_of(q, "title"), "t ");
        EXPECT_EQ(text_of(q, "stem"), " s");
        EXPECT_EQ(text_of(q, "year"), " 2024");
        // The test creates no category 3; a save stores the id without requiring a category row.
        EXPECT_EQ(int_of(q, "categoryId"), 3);
        EXPECT_EQ(text_of(q, "createdAt").size(), 19u);
        EXPECT_EQ(text_of(q, "createdAt"), text_of(q, "updatedAt"));
    }
    EXPECT_EQ(library_rows("SELECT COUNT(*) FROM questions"), std::vector<std::string>{"4"});
}

TEST_F(QuestionSaveTest, UpdateReplacesOptionsAndLinksAndKeepsCreationTime) {
    use_library();
    sql_exec(
        "INSERT INTO knowledge_points (id, name, created_at, updated_at) VALUES (12, 'k12', 't', 't'), "
        "(13, 'k13', 't', 't')");
    // Gives the question three options, the tag old and category 4, all of which the next save has
    // to replace or clear.
    const auto first = ok("question_save", payload(R"("categoryId":4)",
                                                   R"([{"optionKey":"A","content":"a","sortOrder":0},)"
                                                   R"({"optionKey":"B","content":"b","sortOrder":1},)"
                                                   R"({"optionKey":"C","content":"c","sortOrder":2}])",
                                                   R"(["old"])", "[]"));
    const std::int64_t id = int_of(first, "id");
    // Set back by years, so that the new update time differs even when both saves fall within one
    // second.
    sql_exec("UPDATE questions SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");

    // The id makes this an update. Of the point ids, 0 is not positive, 12 is repeated and 999 has
    // no row, which leaves 12 once. The option ids 1 and 2 are sent but not reused.
    const auto second =
        ok("question_save",
           payload(R"("id":)" + std::to_string(id) + R"(,"knowledgePointIds":[0,12,12,999])",
                   R"([{"id":1,"optionKey":"B","content":"b2","sortOrder":1},)"
                   R"({"id":2,"optionKey":"A","content":"a2","imageText":"assets/images/x.png","sortOrder":1}])",
                   R"([" x ","","x","y"])", R"(["k13","brand new"])"));
    EXPECT_EQ(int_of(second, "id"), id);
    EXPECT_EQ(int_of(first, "categoryId"), 4);
    EXPECT_TRUE(second.find("categoryId")->is_null()) << "an update without a category clears it";
    EXPECT_EQ(text_of(second, "createdAt"), "2000-01-01 00:00:00");
    EXPECT_NE(text_of(second, "updatedAt"), "2000-01-01 00:00:00");
    const auto& options = second.find("options")->as_array();
    ASSERT_EQ(options.size(), 2u);
    // Equal sort orders: by the new ids, which follow payload order.
    EXPECT_EQ(text_of(options[0], "optionKey"), "B");
    EXPECT_EQ(text_of(options[1], "optionKey"), "A");
    EXPECT_EQ(text_of(options[1], "imageText"), "assets/images/x.png");
    EXPECT_GT(int_of(options[0], "id"), 3) << "every save gives new option ids";
    // Counted over the whole table: the three old options are gone, not just unlinked.
    EXPECT_EQ(library_rows("SELECT COUNT(*) FROM question_options"), std::vector<std::string>{"2"});
    // The tags are trimmed, the empty one is dropped and the second x merged, so two remain.
    EXPECT_EQ(texts(second.find("tags")), (std::vector<std::string>{"x", "y"}));
    // Replacing a question's tags removes the links alone; old stays as a tag that no question
    // uses.
    EXPECT_EQ(library_rows("SELECT name FROM tags ORDER BY id"), (std::vector<std::string>{"old", "x", "y"}));
    EXPECT_EQ(numbers(second.find("knowledgePointIds")), (std::vector<std::int64_t>{12}));
    EXPECT_EQ(library_rows("SELECT COUNT(*) FROM knowledge_points"), std::vector<std::string>{"2"})
        << "names are ignored once an id is kept";

    // Without kept ids the names count: a new one becomes a root point.
    const auto third = ok("question_save", payload(R"("id":)" + std::to_string(id) + R"(,"knowledgePointIds":[999])",
                                                   "[]", "[]", R"(["k13"," 新知识点 ",""," 新知识点"])"));
    EXPECT_EQ(texts(third.find("knowledgePoints")), (std::vector<std::string>{"k13", "新知识点"}));
    // NULL|0|1 stands for no parent, sort order 0 and equal creation and update times.
    EXPECT_EQ(
        library_rows(
            "SELECT parent_id, sort_order, created_at = updated_at FROM knowledge_points WHERE name = '新知识点'"),
        std::vector<std::string>{"NULL|0|1"});
    EXPECT_EQ(third.find("options")->as_array().size(), 0u);
    EXPECT_EQ(third.find("tags")->as_array().size(), 0u);
}

TEST_F(QuestionSaveTest, UpdateOfAnUnknownIdWritesNothing) {
    use_library();
    // Nothing has been saved yet, so even a stray tag or point from the payload would show up in
    // the comparison.
    const auto before = stored();
    // Any id that is present makes the save an update, 0 and below included.
    for (const char* id : {"41", "0", "-1"}) {
        EXPECT_EQ(refused("question_save",
                          payload(std::string(R"("id":)") + id, R"([{"optionKey":"A","content":"a","sortOrder":0}])",
                                  R"(["t"])", R"(["k"])")),
                  "Query returned no rows")
            << id;
        EXPECT_EQ(stored(), before);
    }
}

// A statement failing in the middle of a save leaves the question as it was.
TEST_F(QuestionSaveTest, AFailureInsideTheSaveRollsEverythingBack) {
    use_library();
    const auto first = ok(
        "question_save", payload("", R"([{"optionKey":"A","content":"a","sortOrder":0}])", R"(["keep"])", R"(["kp"])"));
    const std::string id = std::to_string(int_of(first, "id"));
    const std::string before_answer = call("question_get", R"({"id":)" + id + "}").json;
    const auto before = stored();
    struct Case {
        const char* trigger;
        std::string extra, options, tags, points;
    };
    // Each trigger strikes after other writes of the same save: option Z goes in before BOOM, the
    // tag fresh before BOOM, and the point other has to exist before it can be linked.
    // RAISE(ABORT) undoes only its own statement, so the earlier writes are undone by the save's
    // rollback or not at all.
    const Case cases[] = {
        {"CREATE TRIGGER boom BEFORE INSERT ON question_options WHEN NEW.option_key = 'BOOM' "
         "BEGIN SELECT RAISE(ABORT, 'refused here'); END",
         "", R"([{"optionKey":"Z","content":"z","sortOrder":0},{"optionKey":"BOOM","content":"","sortOrder":1}])",
         R"(["new"])", "[]"},
        {"CREATE TRIGGER boom BEFORE INSERT ON tags WHEN NEW.name = 'BOOM' BEGIN SELECT RAISE(ABORT, 'refused here'); "
         "END",
         "", "[]", R"(["fresh","BOOM"])", "[]"},
        {"CREATE TRIGGER boom BEFORE INSERT ON question_knowledge_points BEGIN SELECT RAISE(ABORT, 'refused here'); "
         "END",
         R"("categoryId":5)", "[]", "[]", R"(["other"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        sql_exec(c.trigger);
        EXPECT_EQ(refused("question_save", payload(R"("id":)" + id + (c.extra.empty() ? "" : ",") + c.extra, c.options,
                                                   c.tags, c.points)),
                  "refused here");
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(call("question_get", R"({"id":)" + id + "}").json, before_answer);
        // A new question fails the same way and leaves no row behind.
        EXPECT_EQ(refused("question_save", payload(c.extra, c.options, c.tags, c.points)), "refused here");
        // The tags and points made for the new question must be gone as well, not only its row.
        EXPECT_EQ(stored(), before);
        sql_exec("DROP TRIGGER boom");
    }
}

TEST_F(QuestionSaveTest, DeleteRemovesOptionsAndLinksButNotPaperEntries) {
    use_library();
    const auto q =
        ok("question_save", payload("", R"([{"optionKey":"A","content":"a","sortOrder":0}])", R"(["t"])", R"(["k"])"));
    // The second question shares the tag t and the point k, so deleting the first has to remove
    // links by question and leave the shared rows in place.
    const auto other =
        ok("question_save", payload("", R"([{"optionKey":"A","content":"a","sortOrder":0}])", R"(["t"])", R"(["k"])"));
    const std::string id = std::to_string(int_of(q, "id"));
    ok("paper_save", R"({"paper":{"title":"p","remark":"","createdBy":"","questions":[{"questionId":)" + id +
                         R"(,"sortOrder":0}]}})");
    EXPECT_EQ(call("question_delete", R"({"id":)" + id + "}").json, "true");
    EXPECT_EQ(refused("question_get", R"({"id":)" + id + "}"), "Query returned no rows");
    const std::string where = " WHERE question_id = " + id;
    for (const std::string table : {"question_options", "question_tags", "question_knowledge_points"}) {
        EXPECT_EQ(library_rows("SELECT COUNT(*) FROM " + table + where), std::vector<std::string>{"0"}) << table;
    }
    // The paper keeps an entry for a question that no longer exists; reading a paper leaves such
    // entries out.
    EXPECT_EQ(library_rows("SELECT COUNT(*) FROM paper_questions" + where), std::vector<std::string>{"1"});
    EXPECT_EQ(library_rows("SELECT name FROM tags"), std::vector<std::string>{"t"}) << "tags are never deleted";
    EXPECT_TRUE(call("question_get", R"({"id":)" + std::to_string(int_of(other, "id")) + "}").ok);
    EXPECT_EQ(call("question_delete", R"({"id":12345})").json, "true");
}

// The deletes run one by one without a transaction, options first and the
// question row last: a failing one answers its text and keeps what it and
// the later ones would have removed, while the earlier deletes stay done.
TEST_F(QuestionSaveTest, DeleteStopsAtTheFirstFailingStatement) {
    use_library();
    struct Case {
        const char* table;
        std::vector<std::string> left;  // rows left in options|tags|points|questions
    };
    // Each case blocks one table further on, so one more 0 appears from the left. With
    // question_knowledge_points blocked, options and tags are gone while the link and the question
    // remain: 0|0|1|1.
    const Case cases[] = {
        {"question_options", {"1|1|1|1"}},
        {"question_tags", {"0|1|1|1"}},
        {"question_knowledge_points", {"0|0|1|1"}},
        {"questions", {"0|0|0|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // The question of the round before still has its row, so each round saves a new one and
        // counts rows by its id alone.
        const std::string id =
            std::to_string(int_of(ok("question_save", payload("", R"([{"optionKey":"A","content":"a","sortOrder":0}])",
                                                              R"(["t"])", R"(["k"])")),
                                  "id"));
        sql_exec(std::string("CREATE TRIGGER boom BEFORE DELETE ON ") + c.table +
                 " BEGIN SELECT RAISE(ABORT, 'kept here'); END");
        EXPECT_EQ(refused("question_delete", R"({"id":)" + id + "}"), "kept here");
        EXPECT_EQ(library_rows("SELECT (SELECT COUNT(*) FROM question_options WHERE question_id = " + id +
                               "), (SELECT COUNT(*) FROM question_tags WHERE question_id = " + id +
                               "), (SELECT COUNT(*) FROM question_knowledge_points WHERE question_id = " + id +
                               "), (SELECT COUNT(*) FROM questions WHERE id = " + id + ")"),
                  c.left);
        // Left in place, this trigger would stop the later rounds at the earlier table.
        sql_exec("DROP TRIGGER boom");
    }
}

}  // namespace
}  // namespace tarnelo::testing
