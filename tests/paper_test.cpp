// Papers: saving a selection of questions, reading and deleting it.
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

// Saves, lists, reads and deletes papers through named commands with JSON arguments, and compares
// the answers or refusal texts with the rows the database then holds. A test that needs storage
// calls use_library() first, arranges questions with direct SQL and builds its arguments with
// paper(). Spoiled values and triggers bring about damaged rows and failing writes. Ids written as
// plain numbers count on each test starting from an empty library.
class PaperTest : public StorageTest {
protected:
    // Stores `count` questions titled q1, q2, ...; their ids are 1..count.
    void add_questions(int count) {
        // The id is given explicitly, so a test can put 1..count straight into a payload; the
        // other texts are fixed fillers that need no quoting.
        for (int i = 1; i <= count; ++i) {
            sql_exec("INSERT INTO questions (id, title, stem, created_at, updated_at) VALUES (" + std::to_string(i) +
                     ", 'q" + std::to_string(i) + "', 's', 't', 't')");
        }
    }
    // A paper payload; `entries` is a list of (questionId, sortOrder).
    static std::string paper(const std::string& title, const std::vector<std::pair<long, long>>& entries,
                             const std::string& remark = "", const std::string& author = "") {
        std::string list = "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The comma goes before each entry but the first: {{1, 0}, {3, 1}} gives
            // [{"questionId":1,"sortOrder":0},{"questionId":3,"sortOrder":1}], and no entries give
            // [].
            list += (i ? "," : "") + std::string(R"({"questionId":)") + std::to_string(entries[i].first) +
                    R"(,"sortOrder":)" + std::to_string(entries[i].second) + "}";
        }
        return R"({"paper":{"title":)" + json_text(title) + R"(,"remark":)" + json_text(remark) + R"(,"createdBy":)" +
               json_text(author) + R"(,"questions":)" + list + "]}}";
    }
    static std::vector<std::int64_t> question_ids(const json::Value& detail) {
        std::vector<std::int64_t> out;
        for (const auto& q : detail.find("questions")->as_array()) out.push_back(int_of(q, "id"));
        return out;
    }
    using Ids = std::vector<std::int64_t>;
};

TEST_F(PaperTest, ChecksRunBeforeTheLibraryIsOpened) {
    // Two faults at once, a title of blanks (one an ideographic space) and an empty list: the
    // title's text must win.
    EXPECT_EQ(refused("paper_save", paper(" \u3000", {})), "试卷名称不能为空") << "the title is tested first";
    EXPECT_EQ(refused("paper_save", paper("p", {})), "请先加入题目再生成试卷");
    EXPECT_EQ(refused("paper_save", paper("p", {{1, 0}})), "请先选择基础数据仓库目录");
    for (const char* name : {"paper_list", "paper_get", "paper_delete"}) {
        EXPECT_EQ(refused(name, R"({"id":1})"), "请先选择基础数据仓库目录") << name;
    }
}

TEST_F(PaperTest, SaveKeepsListOrderOnceEachAndTrimsItsTexts) {
    use_library();
    add_questions(4);
    sql_exec("UPDATE questions SET title = X'00' WHERE id = 4");  // does not load
    // 0 and -1 are not positive, 77 does not exist, 4 does not load, and the second 3 and second 1
    // are repeats, so 3, 1, 2 remain. The sent sort orders fall from 9 to 1, so ordering by them
    // would turn the list round.
    const auto detail =
        ok("paper_save", paper(" 期中 ", {{3, 9}, {0, 8}, {1, 7}, {3, 6}, {-1, 5}, {4, 4}, {77, 3}, {2, 2}, {1, 1}},
                               "\u3000备注 ", " 王老师\t"));
    const json::Value& p = *detail.find("paper");
    EXPECT_EQ(text_of(p, "title"), "期中");
    EXPECT_EQ(text_of(p, "remark"), "备注");
    EXPECT_EQ(text_of(p, "createdBy"), "王老师");
    EXPECT_EQ(int_of(p, "questionCount"), 3);
    EXPECT_EQ(text_of(p, "createdAt"), text_of(p, "updatedAt"));
    EXPECT_EQ(question_ids(detail), (Ids{3, 1, 2}));
    const std::string id = std::to_string(int_of(p, "id"));
    // The stored order is the position among the kept entries, counted from 0 without gaps, not
    // the 9, 7 and 2 that were sent.
    EXPECT_EQ(
        library_rows("SELECT question_id, sort_order FROM paper_questions WHERE paper_id = " + id + " ORDER BY id"),
        (std::vector<std::string>{"3|0", "1|1", "2|2"}));
    EXPECT_EQ(ok("paper_get", R"({"id":)" + id + "}"), detail);

    // Empty remark and author are stored empty; the same payload twice gives two papers.
    const auto again = ok("paper_save", paper("x", {{1, 0}}));
    const auto twice = ok("paper_save", paper("x", {{1, 0}}));
    EXPECT_EQ(text_of(*again.find("paper"), "remark"), "");
    EXPECT_NE(int_of(*again.find("paper"), "id"), int_of(*twice.find("paper"), "id"));
}

TEST_F(PaperTest, NothingIsStoredWhenNoQuestionQualifiesOrAWriteFails) {
    use_library();
    add_questions(2);
    sql_exec("DELETE FROM questions WHERE id = 2");
    // Question 2 is deleted and 0 and -5 are not positive, so nothing is kept. The text differs
    // from the one for a list that was sent empty.
    EXPECT_EQ(refused("paper_save", paper("p", {{2, 0}, {0, 1}, {-5, 2}, {2, 3}})), "试卷题目不存在，请重新选择题目");
    // The trigger lets the entry at position 0 in and stops the one at position 1, so the save
    // fails with rows already written. RAISE(ABORT) undoes just its own statement; the earlier
    // rows vanish only if the save runs in a transaction and rolls it back.
    sql_exec(
        "CREATE TRIGGER boom BEFORE INSERT ON paper_questions WHEN NEW.sort_order = 1 "
        "BEGIN SELECT RAISE(ABORT, 'entry refused'); END");
    sql_exec("INSERT INTO questions (id, title, stem, created_at, updated_at) VALUES (3, 'q3', 's', 't', 't')");
    EXPECT_EQ(refused("paper_save", paper("p", {{1, 0}, {3, 1}})), "entry refused");
    EXPECT_EQ(library_rows("SELECT COUNT(*) FROM papers"), std::vector<std::string>{"0"});
    EXPECT_EQ(library_rows("SELECT COUNT(*) FROM paper_questions"), std::vector<std::string>{"0"});
}

TEST_F(PaperTest, ReadingSkipsQuestionsThatNoLongerLoad) {
    use_library();
    add_questions(4);
    const auto detail = ok("paper_save", paper("p", {{4, 0}, {2, 0}, {3, 0}, {1, 0}}));
    const std::string id = std::to_string(int_of(*detail.find("paper"), "id"));
    EXPECT_EQ(call("question_delete", R"({"id":2})").json, "true");
    // Question 3 still exists, but a text as difficulty makes it fail to load; question 2 has no
    // row at all. Both are left out of the read.
    sql_exec("UPDATE questions SET difficulty = 'x' WHERE id = 3");
    const auto read = ok("paper_get", R"({"id":)" + id + "}");
    EXPECT_EQ(question_ids(read), (Ids{4, 1}));
    // The count is the one stored at the save, so it says 4 while two questions are read.
    EXPECT_EQ(int_of(*read.find("paper"), "questionCount"), 4);
    EXPECT_EQ(refused("paper_get", R"({"id":999})"), "Query returned no rows");
}

TEST_F(PaperTest, ListIsNewestFirstThenHighestIdAndDeleteTakesTheEntries) {
    use_library();
    EXPECT_EQ(call("paper_list").json, "[]");
    add_questions(1);
    for (int i = 0; i < 4; ++i) ok("paper_save", paper("p" + std::to_string(i + 1), {{1, 0}}));
    // Paper 3 keeps its time of saving and is newest, 2 and 4 tie in 2020 and go by higher id, and
    // 1 is then moved to 2019: 3, 4, 2, 1.
    sql_exec("UPDATE papers SET updated_at = '2020-01-01 00:00:00' WHERE id IN (1, 2, 4)");
    sql_exec("UPDATE papers SET updated_at = '2019-01-01 00:00:00' WHERE id = 1");
    std::vector<std::int64_t> ids;
    const auto list = ok("paper_list");
    for (const auto& p : list.as_array()) ids.push_back(int_of(p, "id"));
    EXPECT_EQ(ids, (Ids{3, 4, 2, 1}));

    EXPECT_EQ(call("paper_delete", R"({"id":2})").json, "true");
    EXPECT_EQ(library_rows("SELECT paper_id FROM paper_questions ORDER BY paper_id"),
              (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(refused("paper_get", R"({"id":2})"), "Query returned no rows");
    // Deleting a paper that is already gone still answers true.
    EXPECT_EQ(call("paper_delete", R"({"id":2})").json, "true");
    EXPECT_TRUE(call("question_get", R"({"id":1})").ok) << "questions stay";
}

// A stored value of the wrong type in a paper row fails the list and the
// read with the database layer's text; an unreadable entry fails the read,
// while an entry whose question does not load is only left out.
TEST_F(PaperTest, WrongStoredTypesAreReported) {
    use_library();
    add_questions(2);
    struct Case {
        const char* arrange;
        const char* list_error;  // nullptr: the list still answers
        const char* get_error;
    };
    // The index in a text is the column's place in the query, counted from 0, so reordering the
    // selected columns changes these texts. The last case spoils an entry, which the list does not
    // read.
    const Case cases[] = {
        {"UPDATE papers SET title = X'00'", "Invalid column type Blob at index: 1, name: title",
         "Invalid column type Blob at index: 1, name: title"},
        {"UPDATE papers SET question_count = 'many'", "Invalid column type Text at index: 3, name: question_count",
         "Invalid column type Text at index: 3, name: question_count"},
        {"UPDATE papers SET updated_at = X'01'", "Invalid column type Blob at index: 6, name: updated_at",
         "Invalid column type Blob at index: 6, name: updated_at"},
        {"UPDATE paper_questions SET question_id = 'q' WHERE sort_order = 1", nullptr,
         "Invalid column type Text at index: 0, name: question_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrange);
        // A spoiled paper left over from the case before would go on failing the list.
        sql_exec("DELETE FROM papers; DELETE FROM paper_questions");
        // The second entry gets sort order 1, which the last case needs to find its row.
        const std::string id =
            std::to_string(int_of(*ok("paper_save", paper("p", {{1, 0}, {2, 1}})).find("paper"), "id"));
        sql_exec(c.arrange);
        if (c.list_error) {
            EXPECT_EQ(refused("paper_list"), c.list_error);
        } else {
            EXPECT_TRUE(call("paper_list").ok);
        }
        EXPECT_EQ(refused("paper_get", R"({"id":)" + id + "}"), c.get_error);
    }
}

// A delete runs its two statements without a transaction: when the paper row
// cannot be removed, its entries are already gone; when the entries cannot
// be removed, the paper row is not tried.
TEST_F(PaperTest, DeleteStopsAtTheFirstFailingStatement) {
    use_library();
    add_questions(2);
    struct Case {
        const char* table;
        std::vector<std::string> left;  // entries|paper rows left
    };
    // Stopped at the entries, both of them and the paper stay, 2|1; stopped at the paper, the
    // entries are already gone, 0|1.
    const Case cases[] = {{"paper_questions", {"2|1"}}, {"papers", {"0|1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string id =
            std::to_string(int_of(*ok("paper_save", paper("p", {{1, 0}, {2, 1}})).find("paper"), "id"));
        sql_exec(std::string("CREATE TRIGGER boom BEFORE DELETE ON ") + c.table +
                 " BEGIN SELECT RAISE(ABORT, 'kept here'); END");
        EXPECT_EQ(refused("paper_delete", R"({"id":)" + id + "}"), "kept here");
        EXPECT_EQ(library_rows("SELECT (SELECT COUNT(*) FROM paper_questions WHERE paper_id = " + id +
                               "), (SELECT COUNT(*) FROM papers WHERE id = " + id + ")"),
                  c.left);
        // Left in place, the trigger on the entries would stop the second round too early, and the
        // name boom would be taken.
        sql_exec("DROP TRIGGER boom");
    }
}

}  // namespace
}  // namespace tarnelo::testing
