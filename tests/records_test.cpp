// The JSON forms of the records: how each is read from an object or an array,
// the reasons of the first value that does not fit, and the compact writers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "forms/records.h"
#include "json/json.h"

namespace tarnelo {
namespace {

// Summaries of the read-only records, so a table can compare whole records.
std::string summary(const KnowledgePointReorderItem& r) {
    // A missing parent prints as "none", so it cannot be mistaken for a parent whose id is 0.
    return std::to_string(r.id) + "|" + (r.parent_id ? std::to_string(*r.parent_id) : "none") + "|" +
           std::to_string(r.sort_order);
}
// Members join in declaration order with a bar between them, so a read that puts a value in the
// wrong member changes the text. With no members set the result is "none|false||||".
std::string summary(const QuestionQueryFilters& f) {
    return (f.category_id ? std::to_string(*f.category_id) : "none") + "|" + (f.include_children ? "true" : "false") +
           "|" + f.title + "|" + f.year + "|" + f.tag + "|" + f.knowledge_point;
}
// The question id comes first whatever the order of the keys in the input:
// `{"sortOrder":1,"questionId":3}` and `[3,1]` both give "3|1".
std::string summary(const PaperQuestionPayload& p) {
    return std::to_string(p.question_id) + "|" + std::to_string(p.sort_order);
}
// Each question is followed by a semicolon, the last one too, so a count of questions can be read
// off the text: questions 5|2 and 3|1 give "[5|2;3|1;]", and an empty list gives "[]". The loop
// needs the overload for a single question, so that one stands above this one.
std::string summary(const PaperPayload& p) {
    std::string s = p.title + "|" + p.remark + "|" + p.created_by + "|[";
    for (const auto& q : p.questions) s += summary(q) + ";";
    return s + "]";
}
// Options are written as well as read, so their JSON serves as the summary. An absent id shows
// there as null, where the hand-made summaries say "none".
std::string summary(const QuestionOption& o) { return record_json(o); }
// Twelve scalar members come first, then four bracketed lists in the order options, tags,
// knowledge point ids, knowledge points. The brackets stay when a list is empty, so "[]|[]|[]|[]"
// at the end tells empty lists apart from text that landed in the wrong one.
std::string summary(const QuestionPayload& q) {
    std::string s = (q.id ? std::to_string(*q.id) : "none") + "|" +
                    (q.category_id ? std::to_string(*q.category_id) : "none") + "|" + q.title + "|" + q.stem + "|" +
                    q.image_text + "|" + q.year + "|" + q.question_no + "|" + q.question_type + "|" +
                    std::to_string(q.difficulty) + "|" + q.answer + "|" + q.analysis + "|" + q.created_by + "|[";
    // No separator follows an option, because the braces of its JSON object already mark where it
    // ends.
    for (const auto& o : q.options) s += summary(o);
    s += "]|[";
    for (const auto& t : q.tags) s += t + ";";
    s += "]|[";
    for (auto id : q.knowledge_point_ids) s += std::to_string(id) + ";";
    s += "]|[";
    for (const auto& k : q.knowledge_points) s += k + ";";
    return s + "]";
}
// The records that are written too: their compact JSON.
std::string summary(const Teacher& t) { return record_json(t); }
// These overloads compare a read through the writer, so a row that expects JSON fails if either
// the reader or the writer changes. The rows in the write tests below build their records in code
// and check the writer alone.
std::string summary(const Student& s) { return record_json(s); }
std::string summary(const QuestionCategory& c) { return record_json(c); }
std::string summary(const KnowledgePoint& k) { return record_json(k); }
std::string summary(const AppSettings& s) { return record_json(s); }

// Reads `text` as a record value of R: the summary of the record, or
// "error: " and the reason.
template <typename R>
std::string read_as(std::string_view text) {
    // Parsing and reading are separate steps. Text that is not JSON at all gets its own prefix, so
    // a typing slip in a table row cannot pass for a reason given by the record reader.
    auto value = json::parse(text);
    if (!value) return "bad test JSON: " + value.error();
    // R cannot be deduced from the argument, so each table row names it, as in `read_as<Teacher>`.
    // The overload of summary is then picked by the record type.
    auto record = read_record<R>(*value);
    if (!record) return "error: " + record.error();
    return summary(*record);
}

// One row of a table. The reader is held as a std::function, which lets rows for different record
// types share one fixture and one test body.
struct Case {
    // Becomes the last part of the test's name through the lambda at the end of each table.
    // GoogleTest wants these unique within a table and made of letters, digits and underscores, so
    // no spaces or dashes here.
    const char* name;
    std::function<std::string(std::string_view)> read;
    // A plain pointer that the row does not own, as is the expected text. Both must point to
    // something that lives as long as the registered tests, which string literals and the
    // constants below do.
    const char* input;
    // The whole result is compared, including the "error: " prefix, so a change in the wording of
    // a reason fails the row.
    const char* expected;
};

// Holds no state. The tables below each instantiate it under their own prefix, so a new record
// type needs only a new table and a summary overload.
class RecordReadTest : public ::testing::TestWithParam<Case> {};

// Every row of every table runs through this one body, as a test of its own, so one failing row
// does not hide the others.
TEST_P(RecordReadTest, ReadsOrGivesTheFirstReason) {
    const Case& c = GetParam();
    // The left side is a std::string, so the comparison is by content and not by pointer. The
    // input is added to the message because the row's name alone does not show it.
    EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// What a Teacher with nothing set writes. There is no password key, since the writer leaves an
// empty password out, while the other empty strings are written.
constexpr const char* empty_teacher =
    R"({"id":0,"account":"","name":"","phone":"","remark":"","status":"","createdAt":"","updatedAt":""})";
// Shared by categories and knowledge points, whose JSON has the same six keys. An absent parent is
// written as null and not left out.
constexpr const char* empty_node = R"({"id":0,"parentId":null,"name":"","sortOrder":0,"createdAt":"","updatedAt":""})";
// The smallest object a question payload accepts. It leaves out id, categoryId, questionType,
// difficulty and knowledgePointIds, the five members that may be absent; dropping another key
// gives a "missing field" reason.
constexpr const char* full_payload_object =
    R"({"title":"t","stem":"s","imageText":"","year":"2024","questionNo":"1","answer":"A","analysis":"",)"
    R"("createdBy":"me","options":[],"tags":[],"knowledgePoints":[]})";

// All nine members of a Teacher have defaults, so `{}`, `[]` and a short array are accepted, and
// an array longer than nine is refused. Object keys are visited in byte order, not in the order
// written: in `{"id":"x","account":5}` the reason is about account, because "account" sorts before
// "id". Keys match by exact case and unknown ones are skipped, whatever their value. The id must
// be a whole number within i64: 9223372036854775808 is one too large, and both `1.0` and `-0`
// count as floating point.
INSTANTIATE_TEST_SUITE_P(
    Teacher, RecordReadTest,
    ::testing::Values(
        Case{"LastDuplicateWins", read_as<Teacher>, R"({"id":1,"id":2})",
             R"({"id":2,"account":"","name":"","phone":"","remark":"","status":"","createdAt":"","updatedAt":""})"},
        Case{"EmptyObjectDefaults", read_as<Teacher>, "{}", empty_teacher},
        Case{"EmptyArrayDefaults", read_as<Teacher>, "[]", empty_teacher},
        Case{
            "ArrayFillsInOrder", read_as<Teacher>, R"([7,"acc","pw","n"])",
            R"({"id":7,"account":"acc","password":"pw","name":"n","phone":"","remark":"","status":"","createdAt":"","updatedAt":""})"},
        Case{"ArrayTooLong", read_as<Teacher>, "[0,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"]",
             "error: invalid length 10, expected fewer elements in array"},
        Case{"FloatId", read_as<Teacher>, R"({"id":1.0})", "error: invalid type: floating point `1.0`, expected i64"},
        Case{"IdAboveI64", read_as<Teacher>, R"({"id":9223372036854775808})",
             "error: invalid value: integer `9223372036854775808`, expected i64"},
        Case{"MinusZeroId", read_as<Teacher>, R"({"id":-0})",
             "error: invalid type: floating point `-0.0`, expected i64"},
        Case{
            "SmallestId", read_as<Teacher>, R"({"id":-9223372036854775808})",
            R"({"id":-9223372036854775808,"account":"","name":"","phone":"","remark":"","status":"","createdAt":"","updatedAt":""})"},
        Case{"StringId", read_as<Teacher>, R"({"id":"5"})", "error: invalid type: string \"5\", expected i64"},
        Case{"NullName", read_as<Teacher>, R"({"name":null})", "error: invalid type: null, expected a string"},
        Case{"KeysDecodeInByteOrder", read_as<Teacher>, R"({"id":"x","account":5})",
             "error: invalid type: integer `5`, expected a string"},
        Case{"UnknownAndWrongCaseKeysIgnored", read_as<Teacher>, R"({"ID":"x","Name":null,"extra":[1,{}]})",
             empty_teacher},
        Case{"StringValue", read_as<Teacher>, R"("abc")",
             "error: invalid type: string \"abc\", expected struct Teacher"},
        Case{"NumberValue", read_as<Teacher>, "3", "error: invalid type: integer `3`, expected struct Teacher"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both tree records share their defaults but name their own type in a reason, so each has a row
// for that. The array `[1,2,3,4,5,6,7,8,9]` is one longer than a Student's eight members, yet the
// reason concerns the integer 2: elements are checked as they are taken, 1 fits the id, 2 does not
// fit the name, and the length is not reached.
INSTANTIATE_TEST_SUITE_P(
    Trees, RecordReadTest,
    ::testing::Values(
        Case{"CategoryEmptyObject", read_as<QuestionCategory>, "{}", empty_node},
        Case{"KnowledgePointEmptyArray", read_as<KnowledgePoint>, "[]", empty_node},
        Case{"NullParentInArray", read_as<KnowledgePoint>, R"([3,null,"n",2])",
             R"({"id":3,"parentId":null,"name":"n","sortOrder":2,"createdAt":"","updatedAt":""})"},
        Case{"KnowledgePointDescription", read_as<KnowledgePoint>, "true",
             "error: invalid type: boolean `true`, expected struct KnowledgePoint"},
        Case{"CategoryDescription", read_as<QuestionCategory>, "null",
             "error: invalid type: null, expected struct QuestionCategory"},
        Case{"StudentArrayChecksEachElement", read_as<Student>, "[1,2,3,4,5,6,7,8,9]",
             "error: invalid type: integer `2`, expected a string"},
        Case{"StudentEmpty", read_as<Student>, "{}",
             R"({"id":0,"name":"","phone":"","grade":"","school":"","remark":"","createdAt":"","updatedAt":""})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Settings show that the two forms differ: `{}` leaves both members null, but an array must hold
// both elements, so `["a"]` is refused with length 1. A reorder item needs id and sortOrder, while
// an absent parentId is not reported: `{"id":1}` complains about sortOrder. In an array the parent
// cannot be skipped, so `[1,2]` reads 2 as the parent and fails for want of a third element.
INSTANTIATE_TEST_SUITE_P(
    SettingsAndReorder, RecordReadTest,
    ::testing::Values(Case{"SettingsOneElement", read_as<AppSettings>, R"(["a"])",
                           "error: invalid length 1, expected struct AppSettings with 2 elements"},
                      Case{"SettingsTwoNulls", read_as<AppSettings>, "[null,null]",
                           R"({"dataLibraryPath":null,"currentTeacherAccount":null})"},
                      Case{"SettingsEmptyObject", read_as<AppSettings>, "{}",
                           R"({"dataLibraryPath":null,"currentTeacherAccount":null})"},
                      Case{"SettingsThreeElements", read_as<AppSettings>, R"(["a","b","c"])",
                           "error: invalid length 3, expected fewer elements in array"},
                      Case{"ReorderOnlySortOrder", read_as<KnowledgePointReorderItem>, R"({"sortOrder":1})",
                           "error: missing field `id`"},
                      Case{"ReorderOnlyId", read_as<KnowledgePointReorderItem>, R"({"id":1})",
                           "error: missing field `sortOrder`"},
                      Case{"ReorderNullParent", read_as<KnowledgePointReorderItem>,
                           R"({"id":1,"parentId":null,"sortOrder":2})", "1|none|2"},
                      Case{"ReorderArray", read_as<KnowledgePointReorderItem>, "[1,null,2]", "1|none|2"},
                      Case{"ReorderArrayTwo", read_as<KnowledgePointReorderItem>, "[1,2]",
                           "error: invalid length 2, expected struct KnowledgePointReorderItem with 3 elements"},
                      Case{"ReorderArrayEmpty", read_as<KnowledgePointReorderItem>, "[]",
                           "error: invalid length 0, expected struct KnowledgePointReorderItem with 3 elements"},
                      Case{"ReorderArrayFour", read_as<KnowledgePointReorderItem>, "[1,2,3,4]",
                           "error: invalid length 4, expected fewer elements in array"}),
    [](const auto& info) { return std::string(info.param.name); });

// For a short array the reported length is the position of the first required member that got no
// element, not the number of elements sent. Seven elements fill positions 0 to 6; questionType and
// difficulty at 7 and 8 take defaults; answer at 9 is required, hence "invalid length 9". In the
// same way fourteen elements give 15, and three elements of an option give 4, as imageText
// defaults. In an object, wrong types are reported before missing members: `{"difficulty":2.5}`
// names the float, not the absent title. Missing members are named in member order.
INSTANTIATE_TEST_SUITE_P(
    Questions, RecordReadTest,
    ::testing::Values(
        Case{"PayloadEmpty", read_as<QuestionPayload>, "{}", "error: missing field `title`"},
        Case{"PayloadDefaults", read_as<QuestionPayload>, full_payload_object,
             "none|none|t|s||2024|1||0|A||me|[]|[]|[]|[]"},
        Case{
            "PayloadNullId", read_as<QuestionPayload>,
            R"({"id":null,"categoryId":4,"title":"t","stem":"s","imageText":"","year":"","questionNo":"","answer":"",)"
            R"("analysis":"","createdBy":"","options":[],"tags":["a"],"knowledgePointIds":[2,1],"knowledgePoints":["k"]})",
            "none|4|t|s|||||0||||[]|[a;]|[2;1;]|[k;]"},
        Case{
            "PayloadWithoutOptions", read_as<QuestionPayload>,
            R"({"title":"t","stem":"s","imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"","tags":[],"knowledgePoints":[]})",
            "error: missing field `options`"},
        Case{
            "PayloadWithoutImageText", read_as<QuestionPayload>,
            R"({"title":"t","stem":"s","year":"","questionNo":"","answer":"","analysis":"","createdBy":"","options":[],"tags":[],"knowledgePoints":[]})",
            "error: missing field `imageText`"},
        Case{"PayloadFloatDifficulty", read_as<QuestionPayload>, R"({"difficulty":2.5})",
             "error: invalid type: floating point `2.5`, expected i64"},
        Case{"PayloadNullKnowledgePointIds", read_as<QuestionPayload>, R"({"knowledgePointIds":null})",
             "error: invalid type: null, expected a sequence"},
        Case{"PayloadNullQuestionType", read_as<QuestionPayload>, R"({"questionType":null})",
             "error: invalid type: null, expected a string"},
        Case{"PayloadNumberTag", read_as<QuestionPayload>, R"({"tags":[1]})",
             "error: invalid type: integer `1`, expected a string"},
        Case{"PayloadArraySeven", read_as<QuestionPayload>, R"([null,null,"","","","",""])",
             "error: invalid length 9, expected struct QuestionPayload with 16 elements"},
        Case{"PayloadArrayFourteen", read_as<QuestionPayload>, R"([null,null,"","","","","","",0,"","","",[],[]])",
             "error: invalid length 15, expected struct QuestionPayload with 16 elements"},
        Case{
            "PayloadArraySixteen", read_as<QuestionPayload>,
            R"([1,2,"t","s","i","y","n","single",3,"a","b","c",[[7,"A","x","",1]],["g"],[5],["k"]])",
            R"(1|2|t|s|i|y|n|single|3|a|b|c|[{"id":7,"optionKey":"A","content":"x","imageText":"","sortOrder":1}]|[g;]|[5;]|[k;])"},
        Case{"PayloadArraySeventeen", read_as<QuestionPayload>,
             R"([null,null,"","","","","","",0,"","","",[],[],[],[],0])",
             "error: invalid length 17, expected fewer elements in array"},
        Case{"OptionWithoutImageText", read_as<QuestionOption>, R"({"optionKey":"A","content":"c","sortOrder":2})",
             R"({"id":null,"optionKey":"A","content":"c","imageText":"","sortOrder":2})"},
        Case{"OptionWithoutSortOrder", read_as<QuestionOption>, R"({"optionKey":"A","content":"c"})",
             "error: missing field `sortOrder`"},
        Case{"OptionMissingInOrder", read_as<QuestionOption>, R"({"sortOrder":1})", "error: missing field `optionKey`"},
        Case{"OptionArrayThree", read_as<QuestionOption>, R"([null,"A","c"])",
             "error: invalid length 4, expected struct QuestionOption with 5 elements"},
        Case{"OptionArrayFour", read_as<QuestionOption>, R"([null,"A","c","img"])",
             "error: invalid length 4, expected struct QuestionOption with 5 elements"},
        Case{"OptionArrayOne", read_as<QuestionOption>, "[null]",
             "error: invalid length 1, expected struct QuestionOption with 5 elements"},
        Case{"OptionInsidePayloadAsString", read_as<QuestionPayload>, R"({"options":["A"]})",
             "error: invalid type: string \"A\", expected struct QuestionOption"}),
    [](const auto& info) { return std::string(info.param.name); });

// Filters all have defaults, so three elements are enough and the remaining three stay empty. A
// default stands in for an absent key only; an explicit null for includeChildren is refused, and
// so is 1, since numbers are not taken as booleans. A paper needs all four members. Its questions
// may mix arrays and objects in one list, `[5,2]` meaning question 5 at sort order 2.
INSTANTIATE_TEST_SUITE_P(
    FiltersAndPapers, RecordReadTest,
    ::testing::Values(
        Case{"FiltersEmpty", read_as<QuestionQueryFilters>, "{}", "none|false||||"},
        Case{"FiltersIncludeChildrenOne", read_as<QuestionQueryFilters>, R"({"includeChildren":1})",
             "error: invalid type: integer `1`, expected a boolean"},
        Case{"FiltersIncludeChildrenNull", read_as<QuestionQueryFilters>, R"({"includeChildren":null})",
             "error: invalid type: null, expected a boolean"},
        Case{"FiltersArray", read_as<QuestionQueryFilters>, R"([3,true,"t"])", "3|true|t|||"},
        Case{"PaperOnlyTitle", read_as<PaperPayload>, R"({"title":"x"})", "error: missing field `remark`"},
        Case{"PaperEmptyQuestions", read_as<PaperPayload>,
             R"({"title":"x","remark":"","createdBy":"me","questions":[]})", "x||me|[]"},
        Case{"PaperQuestionsMixedForms", read_as<PaperPayload>,
             R"({"title":"x","remark":"r","createdBy":"me","questions":[[5,2],{"sortOrder":1,"questionId":3}]})",
             "x|r|me|[5|2;3|1;]"},
        Case{"PaperQuestionOneInteger", read_as<PaperQuestionPayload>, "[1]",
             "error: invalid length 1, expected struct PaperQuestionPayload with 2 elements"},
        Case{"PaperQuestionMissingQuestionId", read_as<PaperQuestionPayload>, "{}",
             "error: missing field `questionId`"},
        Case{"PaperArrayThree", read_as<PaperPayload>, R"(["a","b","c"])",
             "error: invalid length 3, expected struct PaperPayload with 4 elements"},
        Case{"PaperNullQuestions", read_as<PaperPayload>, R"({"questions":null})",
             "error: invalid type: null, expected a sequence"}),
    [](const auto& info) { return std::string(info.param.name); });

// The password is the one member whose key depends on its value, so the record is written twice,
// first without and then with one.
TEST(RecordWrite, TeacherLeavesOutAnEmptyPasswordOnly) {
    Teacher t;
    t.id = 3;
    // The quote inside the account must come out escaped, or the written text would stop being
    // valid JSON.
    t.account = "a\"b";
    EXPECT_EQ(
        record_json(t),
        R"({"id":3,"account":"a\"b","name":"","phone":"","remark":"","status":"","createdAt":"","updatedAt":""})");
    t.password = "x";
    // Searches for the key with its value instead of comparing the whole text, as the first check
    // has already fixed the rest.
    EXPECT_NE(record_json(t).find(R"("password":"x")"), std::string::npos);
}

// Written once with empty lists and once with filled ones, so that the brackets and the commas
// between elements are both covered.
TEST(RecordWrite, QuestionWritesEveryMemberInOrder) {
    Question q;
    q.id = 9;
    // In the expected raw string the newline appears as a backslash and an n, while the slash and
    // the Chinese character stay as they are.
    q.title = "题/1\n";
    // The knowledge point names are written before their ids. A question payload read from an
    // array has them the other way round, ids at position 14 and names at 15, so the two orders
    // must not be merged.
    EXPECT_EQ(
        record_json(q),
        R"({"id":9,"categoryId":null,"title":"题/1\n","stem":"","imageText":"","year":"","questionNo":"",)"
        R"("questionType":"","difficulty":0,"answer":"","analysis":"","createdBy":"","createdAt":"","updatedAt":"",)"
        R"("options":[],"tags":[],"knowledgePoints":[],"knowledgePointIds":[]})");
    // A negative id shows that the category is written as a signed number and that a set value
    // replaces the null.
    q.category_id = -2;
    // The first option has no id and the second has one, which covers both `"id":null` and
    // `"id":5` within one list.
    q.options.push_back(QuestionOption{std::nullopt, "A", "c", "", 1});
    q.options.push_back(QuestionOption{5, "B", "d", "assets/images/x.png", 2});
    q.tags = {"t1", "t2"};
    q.knowledge_points = {"k"};
    q.knowledge_point_ids = {4, 8};
    // Strings in a list are quoted and ids are bare numbers: `["t1","t2"]` against `[4,8]`.
    EXPECT_EQ(
        record_json(q),
        R"({"id":9,"categoryId":-2,"title":"题/1\n","stem":"","imageText":"","year":"","questionNo":"",)"
        R"("questionType":"","difficulty":0,"answer":"","analysis":"","createdBy":"","createdAt":"","updatedAt":"",)"
        R"("options":[{"id":null,"optionKey":"A","content":"c","imageText":"","sortOrder":1},)"
        R"({"id":5,"optionKey":"B","content":"d","imageText":"assets/images/x.png","sortOrder":2}],)"
        R"("tags":["t1","t2"],"knowledgePoints":["k"],"knowledgePointIds":[4,8]})");
}

TEST(RecordWrite, PaperDetailAndFileRecords) {
    PaperDetail d;
    // Filled by position, so the values must follow the declaration order of Paper: id, title,
    // remark, question count, creator, then the two times. Several neighbours are strings, and
    // swapping them would still compile.
    d.paper = Paper{1, "卷", "", 0, "me", "2025-01-01 00:00:00", "2025-01-01 00:00:00"};
    // The paper is nested under its own key beside the questions, not merged with them, and the
    // empty list is still written.
    EXPECT_EQ(record_json(d),
              R"({"paper":{"id":1,"title":"卷","remark":"","questionCount":0,"createdBy":"me",)"
              R"("createdAt":"2025-01-01 00:00:00","updatedAt":"2025-01-01 00:00:00"},"questions":[]})");
    Asset a;
    a.id = 2;
    a.asset_type = "image";
    // Only the optional question id turns into null. Unset strings are written as "" and unset
    // numbers as 0, so every key is present.
    EXPECT_EQ(record_json(a),
              R"({"id":2,"questionId":null,"assetType":"image","filePath":"","thumbPath":"","mimeType":"",)"
              R"("hashValue":"","width":0,"height":0,"size":0,"createdAt":""})");
    // Slashes, commas and equals signs in the data URL pass through without escapes.
    EXPECT_EQ(record_json(AssetDataUrl{"data:image/png;base64,AA==", "image/png"}),
              R"({"dataUrl":"data:image/png;base64,AA==","mimeType":"image/png"})");
    EXPECT_EQ(record_json(BackupResult{"C:/x.zip", "t"}), R"({"filePath":"C:/x.zip","createdAt":"t"})");
}

// For a key that is not in the table the result equals the number of keys, so callers can compare
// it with the size of the table. Teacher has positions 0 to 8, and an unknown key gives 9. Adding
// or moving a member shifts these numbers and the order in which arrays are read.
TEST(RecordKeys, KeyTablesGivePositionsAndOnePastTheEnd) {
    EXPECT_EQ(field_index<Teacher>("id"), 0u);
    EXPECT_EQ(field_index<Teacher>("updatedAt"), 8u);
    // Case matters: "ID" is not "id", so it lands one past the end.
    EXPECT_EQ(field_index<Teacher>("ID"), 9u);
    EXPECT_EQ(field_index<Student>("school"), 4u);
    // "status" belongs to Teacher and not to Student, which shows that each type is looked up in
    // its own table.
    EXPECT_EQ(field_index<Student>("status"), 8u);
    EXPECT_EQ(field_index<QuestionCategory>("parentId"), 1u);
    // The JSON spelling counts, not the C++ member name.
    EXPECT_EQ(field_index<QuestionCategory>("parent_id"), 6u);
    EXPECT_EQ(field_index<QuestionOption>("sortOrder"), 4u);
    EXPECT_EQ(field_index<QuestionOption>("x"), 5u);
    EXPECT_EQ(field_index<QuestionPayload>("knowledgePointIds"), 14u);
    EXPECT_EQ(field_index<QuestionPayload>("knowledgePoints"), 15u);
    // A Question has createdAt but the payload does not, so the lookup gives 16, the number of
    // payload keys.
    EXPECT_EQ(field_index<QuestionPayload>("createdAt"), 16u);
    EXPECT_EQ(field_index<QuestionQueryFilters>("knowledgePoint"), 5u);
    // The empty key is treated like any unknown one.
    EXPECT_EQ(field_index<QuestionQueryFilters>(""), 6u);
    EXPECT_EQ(field_index<PaperPayload>("questions"), 3u);
    EXPECT_EQ(field_index<PaperPayload>("Questions"), 4u);
}

}  // namespace
}  // namespace tarnelo
