// Reading questions: one by one, in batches, listed by keyword and queried by
// filters. Rows are arranged with direct SQL so that ids, times and stored
// types are exactly known.
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

// Checks the commands that read questions: question_get, question_batch_get, question_list and
// question_query. The helpers write rows straight into the tables, so a test can also arrange
// orphan links or wrongly typed values, and listed() and queried() reduce an answer to its ids in
// order. The single read is the yardstick: the batch and the listings are expected to give the
// same JSON for a question. They part when a row cannot be read: the batch drops that question,
// the others fail.
class QuestionReadTest : public StorageTest {
protected:
    // Inserts a question row with every text set; answers nothing (ids are
    // given explicitly).
    void add_question(int id, const std::string& category, const std::string& title, const std::string& stem,
                      const std::string& year = "") {
        // category goes into the statement unquoted, so that it can be a number or NULL; the other
        // texts go through quoted(). image_text and question_no are not given and read back as
        // empty texts.
        sql_exec(
            "INSERT INTO questions (id, category_id, title, stem, year, question_type, difficulty, answer, "
            "analysis, created_by, created_at, updated_at) VALUES (" +
            std::to_string(id) + ", " + category + ", " + quoted(title) + ", " + quoted(stem) + ", " + quoted(year) +
            ", '单选题', 3, 'ans', 'ana', 'me', '2024-01-01 00:00:00', '2024-01-02 00:00:00')");
    }
    void add_tag(int question, int tag, const std::string& name) {
        // One tag may be given to several questions: a second insert of its id is ignored and the
        // name stored first stays, while the link is written each time.
        sql_exec("INSERT OR IGNORE INTO tags (id, name) VALUES (" + std::to_string(tag) + ", " + quoted(name) + ")");
        sql_exec("INSERT INTO question_tags VALUES (" + std::to_string(question) + ", " + std::to_string(tag) + ")");
    }
    void add_point(int question, int point, const std::string& name) {
        // An empty name writes the link alone, which leaves it pointing at a knowledge point
        // without a row unless another call adds one.
        if (!name.empty())
            sql_exec("INSERT OR IGNORE INTO knowledge_points (id, name, created_at, updated_at) VALUES (" +
                     std::to_string(point) + ", " + quoted(name) + ", 't', 't')");
        sql_exec("INSERT INTO question_knowledge_points VALUES (" + std::to_string(question) + ", " +
                 std::to_string(point) + ")");
    }
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            out += c;
            // A single quote is doubled, as SQL wants it inside a literal: it's becomes 'it''s'.
            if (c == '\'') out += '\'';
        }
        return out + "'";
    }
    static std::vector<std::int64_t> ids_of(const json::Value& list) {
        std::vector<std::int64_t> out;
        for (const auto& q : list.as_array()) out.push_back(int_of(q, "id"));
        return out;
    }
    static std::vector<std::string> texts(const json::Value& list) {
        std::vector<std::string> out;
        for (const auto& v : list.as_array()) out.push_back(v.as_string());
        return out;
    }
    std::vector<std::int64_t> listed(const std::string& args) { return ids_of(ok("question_list", args)); }
    std::vector<std::int64_t> queried(const std::string& filters) {
        return ids_of(ok("question_query", R"({"filters":)" + filters + "}"));
    }
    using Ids = std::vector<std::int64_t>;
};

TEST_F(QuestionReadTest, ABareQuestionIsWrittenWithEmptyListsAndNullCategory) {
    use_library();
    add_question(4, "NULL", "t", "s");
    // The raw text is compared, which fixes the order of the members, null rather than 0 for no
    // category, and [] rather than a missing member for empty lists.
    EXPECT_EQ(call("question_get", R"({"id":4})").json,
              R"({"id":4,"categoryId":null,"title":"t","stem":"s","imageText":"","year":"","questionNo":"",)"
              R"("questionType":"单选题","difficulty":3,"answer":"ans","analysis":"ana","createdBy":"me",)"
              R"("createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-02 00:00:00","options":[],"tags":[],)"
              R"("knowledgePoints":[],"knowledgePointIds":[]})");
    EXPECT_EQ(refused("question_get", R"({"id":5})"), "Query returned no rows");
}

TEST_F(QuestionReadTest, ListsComeInTheirStoredOrders) {
    use_library();
    add_question(1, "2", " 标题 ", "题干\n$x^2$");
    // Options with equal sort_order come by id; stored out of order.
    sql_exec(
        "INSERT INTO question_options (id, question_id, option_key, content, image_text, sort_order) VALUES "
        "(30, 1, 'C', 'c', '', 2), (20, 1, 'B', 'b', 'assets/images/b.png', 1), (10, 1, 'A', 'a', '', 1)");
    // Tags come back by name, not by id or time of adding: b has id 1 and comes third.
    add_tag(1, 1, "b");
    add_tag(1, 2, "A");
    add_tag(1, 3, "a");
    add_tag(1, 4, "标签");
    sql_exec("INSERT INTO question_tags VALUES (1, 99)");  // no such tag: dropped
    // The two lists on knowledge points do not run in parallel: the names come out as x, y and the
    // ids as 3, 7, 12. x belongs to 7 yet stands level with 3, and 12 has no name at all, so a
    // caller must not pair them by position.
    add_point(1, 7, "x");
    add_point(1, 3, "y");
    add_point(1, 12, "");  // a link whose knowledge point is missing: an id without a name

    const auto q = ok("question_get", R"({"id":1})");
    EXPECT_EQ(text_of(q, "title"), " 标题 ");
    std::vector<std::string> keys;
    std::vector<std::int64_t> option_ids;
    for (const auto& o : q.find("options")->as_array()) {
        keys.push_back(text_of(o, "optionKey"));
        option_ids.push_back(int_of(o, "id"));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(option_ids, (Ids{10, 20, 30}));
    EXPECT_EQ(texts(*q.find("tags")), (std::vector<std::string>{"A", "a", "b", "标签"}));
    EXPECT_EQ(texts(*q.find("knowledgePoints")), (std::vector<std::string>{"x", "y"}));
    std::vector<std::int64_t> point_ids;
    for (const auto& v : q.find("knowledgePointIds")->as_array())
        point_ids.push_back(static_cast<std::int64_t>(v.as_unsigned()));
    EXPECT_EQ(point_ids, (Ids{3, 7, 12}));
}

// Every way of reading many questions answers each question exactly as
// question_get does, whatever the question holds.
TEST_F(QuestionReadTest, ListingsAnswerEachQuestionAsASingleRead) {
    use_library();
    for (int id = 1; id <= 9; ++id) add_question(id, id % 3 ? "1" : "NULL", "题" + std::to_string(id), "s");
    // Questions 2, 5 and 9 have options, out of order or with equal sort orders, and the rest have
    // none. The option of question 77, which does not exist, must turn up in no answer.
    sql_exec(
        "INSERT INTO question_options (question_id, option_key, content, sort_order) VALUES "
        "(2, 'B', 'b', 5), (2, 'A', 'a', 0), (5, 'A', '', 0), (9, 'D', 'd', -1), (9, 'C', 'c', -1), "
        "(77, 'orphan', '', 0)");
    // A tag and a point are shared between questions, so a reader that gathers links in bulk has
    // to give them to each owner.
    add_tag(2, 1, "z");
    add_tag(2, 2, "Z");
    add_tag(5, 1, "z");
    add_tag(9, 3, "é");
    add_tag(9, 4, "e");
    add_point(2, 5, "p");
    add_point(9, 4, "q");
    add_point(9, 2, "");
    add_point(5, 4, "q");

    std::string every = "[";
    std::string descending = "[";
    for (int id = 1; id <= 9; ++id) {
        const auto single = call("question_get", R"({"id":)" + std::to_string(id) + "}");
        // A failed read stops the test here, since its text would otherwise become part of the
        // expected answer.
        ASSERT_TRUE(single.ok) << single.json;
        every += (id > 1 ? "," : "") + single.json;
        EXPECT_EQ(call("question_batch_get", R"({"ids":[)" + std::to_string(id) + "]}").json, "[" + single.json + "]");
    }
    for (int id = 9; id >= 1; --id) {
        descending += call("question_get", R"({"id":)" + std::to_string(id) + "}").json + (id > 1 ? "," : "");
    }
    every += "]";
    descending += "]";
    EXPECT_EQ(call("question_batch_get", R"({"ids":[1,2,3,4,5,6,7,8,9]})").json, every);
    EXPECT_EQ(call("question_list", "{}").json, descending);
    EXPECT_EQ(call("question_query", R"({"filters":{}})").json, descending);
}

TEST_F(QuestionReadTest, BatchKeepsRequestOrderAndSkipsWhatDoesNotLoad) {
    use_library();
    for (int id = 1; id <= 6; ++id) add_question(id, "NULL", "t", "s");
    sql_exec("UPDATE questions SET title = X'00' WHERE id = 4");
    // 0 and -2 are not positive, 999 has no row and the second 5 is a repeat, which leaves 5 and 3
    // in the order asked.
    EXPECT_EQ(ids_of(ok("question_batch_get", R"({"ids":[5,0,5,-2,999,3]})")), (Ids{5, 3}));
    // Question 4 exists but cannot be read, so it is dropped both times it is asked for.
    EXPECT_EQ(ids_of(ok("question_batch_get", R"({"ids":[4,6,4,1]})")), (Ids{6, 1}));
    EXPECT_EQ(call("question_batch_get", R"({"ids":[]})").json, "[]");
}

// A stored value of the wrong type fails a single read with the database
// layer's text, fails a whole listing, and drops out of a batch.
TEST_F(QuestionReadTest, WrongStoredTypesAreReportedNotHidden) {
    struct Case {
        const char* arrange;
        const char* error;
    };
    // SQLite keeps a blob as a blob, even X'41', and keeps text that is no number as text even in
    // a numeric column, so these statements store what they say. The index in an error is the
    // column's place in the query that read it, counted from 0: a question's title is at 2, a
    // tag's name at 0.
    const Case cases[] = {
        {"UPDATE questions SET title = X'00' WHERE id = 2", "Invalid column type Blob at index: 2, name: title"},
        {"UPDATE questions SET difficulty = 'hard' WHERE id = 2",
         "Invalid column type Text at index: 8, name: difficulty"},
        {"UPDATE questions SET answer = X'41' WHERE id = 2", "Invalid column type Blob at index: 9, name: answer"},
        {"UPDATE questions SET category_id = 'c' WHERE id = 2",
         "Invalid column type Text at index: 1, name: category_id"},
        {"INSERT INTO question_options (question_id, option_key, content, sort_order) VALUES (2, 'A', X'01', 0)",
         "Invalid column type Blob at index: 2, name: content"},
        {"INSERT INTO question_options (question_id, option_key, content, sort_order) VALUES (2, 'A', '', 'first')",
         "Invalid column type Text at index: 4, name: sort_order"},
        {"INSERT INTO tags (id, name) VALUES (50, X'02'); INSERT INTO question_tags VALUES (2, 50)",
         "Invalid column type Blob at index: 0, name: name"},
        {"INSERT INTO question_knowledge_points VALUES (2, 'k')",
         "Invalid column type Text at index: 0, name: knowledge_point_id"},
    };
    use_library();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrange);
        // Clears the damage of the case before, which would otherwise be reported again.
        sql_exec(
            "DELETE FROM questions; DELETE FROM question_options; DELETE FROM tags; DELETE FROM question_tags; "
            "DELETE FROM question_knowledge_points");
        for (int id = 1; id <= 3; ++id) add_question(id, "1", "t", "s", "2024");
        sql_exec(c.arrange);
        EXPECT_EQ(refused("question_get", R"({"id":2})"), c.error);
        EXPECT_EQ(refused("question_list", "{}"), c.error);
        EXPECT_EQ(refused("question_list", R"({"keyword":"s"})"), c.error);
        // No question has the year 1999, yet the query fails: the damaged question is read before
        // the filters can rule it out.
        EXPECT_EQ(refused("question_query", R"({"filters":{"year":"1999"}})"), c.error);
        EXPECT_EQ(ids_of(ok("question_batch_get", R"({"ids":[3,2,1]})")), (Ids{3, 1}));
        EXPECT_TRUE(call("question_get", R"({"id":3})").ok);
    }
}

// With several unreadable questions, a listing answers the failure of the
// first one in its own order (highest id first).
TEST_F(QuestionReadTest, AListingAnswersTheFirstFailureInItsOrder) {
    use_library();
    for (int id = 1; id <= 4; ++id) add_question(id, "1", "t", "s");
    // Question 1 fails on its difficulty, question 3 on its title and on an option. Going down
    // from 4, question 3 is met first, and its own row is read before its options, so its title is
    // what gets reported.
    sql_exec("UPDATE questions SET difficulty = 'x' WHERE id = 1");
    sql_exec("UPDATE questions SET title = X'00' WHERE id = 3");
    sql_exec("INSERT INTO question_options (question_id, option_key, content, sort_order) VALUES (3, X'01', '', 0)");
    const std::string title_error = "Invalid column type Blob at index: 2, name: title";
    EXPECT_EQ(refused("question_list", "{}"), title_error);
    EXPECT_EQ(refused("question_list", R"({"categoryId":1})"), title_error);
    EXPECT_EQ(refused("question_list", R"({"keyword":"s"})"), title_error);
    EXPECT_EQ(refused("question_query", R"({"filters":{"categoryId":1}})"), title_error);
    // With question 3 gone the listing gets as far as question 1, and its error appears.
    sql_exec("DELETE FROM questions WHERE id = 3");
    EXPECT_EQ(refused("question_list", "{}"), "Invalid column type Text at index: 8, name: difficulty");
    EXPECT_EQ(ids_of(ok("question_batch_get", R"({"ids":[1,2,3,4]})")), (Ids{2, 4}));
}

TEST_F(QuestionReadTest, KeywordListingUsesLikeWithItsWildcards) {
    use_library();
    add_question(1, "1", "ABC 函数", "s");
    add_question(2, "1", "t2", "含 abc 的题干");
    add_question(3, "2", "t3", "s", "2023");
    add_question(4, "2", "t4", "s");
    add_tag(4, 1, "热点abc");
    add_tag(4, 2, "abc2");
    add_question(5, "NULL", "t5", "s");
    add_point(5, 1, "abc点");
    // Has no title or stem, only the fixed answer, analysis, type and author. It stays out of the
    // _ search below, which shows that those columns are not searched.
    add_question(6, "1", "", "");
    add_question(7, "1", "a%c", "s");

    EXPECT_EQ(listed("{}"), (Ids{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(listed(R"({"keyword":"   "})"), (Ids{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(listed(R"({"categoryId":1,"keyword":" 　"})"), (Ids{7, 6, 2, 1}));
    EXPECT_EQ(listed(R"({"keyword":"abc"})"), (Ids{5, 4, 2, 1})) << "ASCII case folded; two matching tags list once";
    EXPECT_EQ(listed(R"({"keyword":" aBc "})"), (Ids{5, 4, 2, 1}));
    EXPECT_EQ(listed(R"({"keyword":"函数"})"), (Ids{1}));
    EXPECT_EQ(listed(R"({"keyword":"_"})"), (Ids{7, 5, 4, 3, 2, 1})) << "every question with a non-empty text";
    // The keyword may match anywhere in a text, so a%c finds an a with a c somewhere after it: ABC
    // and abc as well as a%c itself.
    EXPECT_EQ(listed(R"({"keyword":"a%c"})"), (Ids{7, 5, 4, 2, 1})) << "% is a wildcard";
    EXPECT_EQ(listed(R"({"keyword":"2023"})"), (Ids{3}));
    EXPECT_EQ(listed(R"({"categoryId":2,"keyword":"abc"})"), (Ids{4}));
    EXPECT_EQ(listed(R"({"categoryId":3})"), Ids{});
}

TEST_F(QuestionReadTest, QueryFiltersByteWiseAndWalksTheCategoryTree) {
    use_library();
    // Tree: 1 -> (3 sort 0, 2 sort 1); 3 -> 4; 4 -> 1 (a cycle); 5 apart.
    sql_exec(
        "INSERT INTO question_categories (id, parent_id, name, sort_order, created_at, updated_at) VALUES "
        "(1, NULL, 'r', 0, 't', 't'), (2, 1, 'b', 1, 't', 't'), (3, 1, 'a', 0, 't', 't'), "
        "(4, 3, 'c', 0, 't', 't'), (5, NULL, 'x', 0, 't', 't')");
    // Closes the loop 1, 3, 4, 1; a walk that did not remember the ids it has seen would never
    // end.
    sql_exec("UPDATE question_categories SET parent_id = 4 WHERE id = 1");
    add_question(1, "1", "ABC", "s", "2024");
    add_question(2, "2", "abc", "s", "2024 ");
    add_question(3, "4", "xabcx", "s", "2023");
    add_question(4, "5", "t", "s", "2024");
    add_question(5, "NULL", "t", "s", "2024");
    add_question(6, "99", "t", "s");
    add_tag(2, 1, "Tag");
    add_tag(3, 2, "my tag");
    add_point(1, 1, "函数");
    add_point(3, 2, "二次函数");

    EXPECT_EQ(queried("{}"), (Ids{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(queried(R"({"categoryId":1})"), (Ids{1}));
    // The walk gives categories 1, 2, 3 and 4, which hold questions 1, 2 and 3. Question 4 is in
    // category 5, 5 has none and 6 is in 99.
    EXPECT_EQ(queried(R"({"categoryId":1,"includeChildren":true})"), (Ids{3, 2, 1}));
    EXPECT_EQ(queried(R"({"categoryId":3,"includeChildren":true})"), (Ids{3, 2, 1}))
        << "the cycle leads on through 1 to 2";
    EXPECT_EQ(queried(R"({"categoryId":99,"includeChildren":true})"), (Ids{6})) << "an id need not exist";
    EXPECT_EQ(queried(R"({"categoryId":1234})"), Ids{}) << "no question without category";
    EXPECT_EQ(queried(R"({"title":"abc"})"), (Ids{3, 2})) << "case matters";
    EXPECT_EQ(queried(R"({"title":" ABC "})"), (Ids{1}));
    // The year must be equal, not just contained: the filter is trimmed to 2024, and question 2
    // with its trailing space falls out.
    EXPECT_EQ(queried(R"({"year":" 2024 "})"), (Ids{5, 4, 1})) << "the stored year is not trimmed";
    EXPECT_EQ(queried(R"({"tag":"tag"})"), (Ids{3}));
    EXPECT_EQ(queried(R"({"knowledgePoint":"函数"})"), (Ids{3, 1}));
    // All filters must hold: the tree gives 1, 2, 3, the title 2, 3 and the point 1, 3, so only 3
    // is left.
    EXPECT_EQ(queried(R"({"categoryId":1,"includeChildren":true,"title":"abc","knowledgePoint":"函数"})"), (Ids{3}));
    // A blank tag filters nothing; the year gives 1, 4, 5 and the title keeps 4 and 5 of them.
    EXPECT_EQ(queried(R"({"year":"2024","title":"t","tag":" "})"), (Ids{5, 4}));
}

TEST_F(QuestionReadTest, EveryReadNeedsALibrary) {
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, std::string>>{{"question_get", R"({"id":1})"},
                                                          {"question_list", "{}"},
                                                          {"question_query", R"({"filters":{}})"},
                                                          {"question_batch_get", R"({"ids":[1]})"}}) {
        EXPECT_EQ(refused(name, args), "请先选择基础数据仓库目录") << name;
    }
}

}  // namespace
}  // namespace tarnelo::testing
