// How the dispatcher matches names, decodes arguments in order and answers,
// pinned down on a table of test commands.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "support/harness.h"

namespace tarnelo::commands {
namespace {

// What the last test implementation was called with.
std::string last_call;

// An absent number prints as the bare word none, so the expected call list(none,none) shows that
// both optionals arrived empty.
std::string text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "none"; }
// A present text is put in quotes to keep it apart from an absent one: an empty keyword prints as
// "" and a missing one as none, and even a keyword spelled none would show its quotes.
std::string text(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "none"; }

// Both texts go into last_call in parameter order, so swapped or trimmed arguments would show:
// account " a " with an empty password gives login( a ,). Only the account is set on the answer,
// which makes the expected body show the defaults of the other Teacher fields.
std::expected<Teacher, std::string> t_login(const AppHandle&, const std::string& account, const std::string& password) {
    last_call = "login(" + account + "," + password + ")";
    Teacher t;
    t.account = account;
    return t;
}
std::expected<bool, std::string> t_get(const AppHandle&, std::int64_t id) {
    last_call = "get(" + std::to_string(id) + ")";
    return true;
}
// Takes nothing but optional arguments, so it is the command that shows a missing key, a null and
// a payload that is no object at all ending in the same call.
std::expected<std::vector<Teacher>, std::string> t_list(const AppHandle&, std::optional<std::int64_t> category,
                                                        std::optional<std::string> keyword) {
    last_call = "list(" + text(category) + "," + text(keyword) + ")";
    return std::vector<Teacher>{};
}
// Each id is followed by its own semicolon, so order and repeats stay visible: [3,-1,3] gives
// batch(3;-1;3;) and an empty list gives batch().
std::expected<bool, std::string> t_batch(const AppHandle&, const std::vector<std::int64_t>& ids) {
    last_call = "batch(";
    for (auto id : ids) last_call += std::to_string(id) + ";";
    last_call += ")";
    return true;
}
// Answers the record it was given, so one case checks both directions: the decoded Teacher and its
// encoding in the body.
std::expected<Teacher, std::string> t_save(const AppHandle&, const Teacher& t) {
    last_call = "save(" + t.account + ")";
    return t;
}
// The answer contains quotes on purpose. The body has to come back as a JSON string with them
// escaped, which a plain path would not show.
std::expected<std::string, std::string> t_board(const AppHandle&, std::optional<std::int64_t> question,
                                                const std::string& board, const std::string& preview) {
    last_call = "board(" + text(question) + "," + board + "," + preview + ")";
    return std::string("assets/boards/a \"b\".json");
}
// Two equal rows make the encoder write a separator between records, and the unset parent has to
// appear as null instead of being left out.
std::expected<std::vector<QuestionCategory>, std::string> t_none(const AppHandle&) {
    last_call = "none()";
    QuestionCategory c;
    c.id = 1;
    c.name = "代数";
    return std::vector<QuestionCategory>{c, c};
}
// Has no AppHandle parameter. The first key of its row must then belong to the first text, not be
// shifted by a handle that is not there.
std::expected<std::string, std::string> t_no_app(const std::string& target, const std::string& data) {
    last_call = "noapp(" + target + "," + data + ")";
    return target;
}
// Records only the number of items, which is enough to show that an item given as an object and
// one given as an array are both accepted in one list.
std::expected<bool, std::string> t_reorder(const AppHandle&, const std::vector<KnowledgePointReorderItem>& items) {
    last_call = "reorder(" + std::to_string(items.size()) + ")";
    return true;
}
// Sets last_call before failing. That is how a case tells an error returned by the command from
// one raised while decoding, where last_call stays "not called".
std::expected<bool, std::string> t_fails(const AppHandle&) {
    last_call = "fails()";
    return std::unexpected(std::string("请先选择基础数据仓库目录"));
}
// Throws before it records anything, so its case expects "not called" although the command did
// run. The exception must not leave the row's run function; its text becomes the error, as in "err
// boom".
std::expected<bool, std::string> t_throws(const AppHandle&) { throw std::runtime_error("boom"); }
// Where the texts it was given are held.
std::vector<const void*> kept_texts;
// Notes where the text buffers lie, in the same order as the places listed in the test that reads
// them. Only the addresses are kept, and they must not be followed later because the texts belong
// to the call. at() throws on an empty list, so the question has to carry at least one tag and one
// option.
std::expected<bool, std::string> t_keep(const AppHandle&, const std::string& text, const QuestionPayload& question) {
    kept_texts = {text.data(), question.stem.data(), question.tags.at(0).data(), question.options.at(0).content.data()};
    return true;
}

// The keys of a row stand in the order of the command's parameters, leaving out the AppHandle.
// That order decides which parameter a key feeds and which argument is reported first when several
// are bad. The number of keys has to equal the number of such parameters, or the row does not
// compile.
const CommandEntry test_table[] = {
    command<&t_login>("login", {"account", "password"}),
    command<&t_get>("question_get", {"id"}),
    command<&t_list>("question_list", {"categoryId", "keyword"}),
    command<&t_batch>("question_batch_get", {"ids"}),
    command<&t_save>("teacher_save", {"teacher"}),
    command<&t_board>("save_board", {"questionId", "boardJson", "previewDataUrl"}),
    command<&t_none>("category_list"),
    command<&t_no_app>("save_export_file", {"targetPath", "dataUrl"}),
    command<&t_reorder>("knowledge_point_reorder", {"updates"}),
    command<&t_fails>("fails"),
    command<&t_throws>("throws"),
    command<&t_keep>("keep", {"text", "question"}),
};

// Looks the row up directly, without the dispatcher, so these tests cover decoding and answering
// apart from name matching. An unknown name throws, so a misspelt test command cannot pass for a
// command's own error.
const CommandEntry& entry(std::string_view name) {
    for (const auto& e : test_table) {
        if (e.name == name) return e;
    }
    throw std::logic_error("no test command " + std::string(name));
}

// Runs a test command: "ok BODY" or "err MESSAGE"; `last_call` tells whether
// and how the implementation ran.
std::string run_with(std::string_view name, CommandArguments args) {
    // Reset before each run. Otherwise a refused call would still show the text left by the call
    // before it, and the "not called" checks would mean nothing.
    last_call = "not called";
    static const AppHandle app;
    const auto& e = entry(name);
    // The row is passed to its own run function, which gives that function access to the name and
    // keys it needs for the messages.
    Outcome outcome = e.run(e, app, args);
    return outcome ? "ok " + *outcome : "err " + outcome.error();
}

// Parses the arguments from text, as the cases write them. If the text is not valid JSON the
// expectation fails, and the run goes on with a default value instead of reading a missing result.
std::string run(std::string_view name, std::string_view args_json) {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args) << args_json;
    return run_with(name, args ? *args : json::Value());
}

// One call and everything observable about it. The outcome is compared as a whole, so a change of
// wording in a message fails the case too.
struct DecodeCase {
    const char* command;
    const char* args;
    const char* outcome;
    const char* called;  // what the implementation received, or "not called"
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Checks the answer and the trace together. An error text alone would not show that a refused call
// stopped before the implementation.
TEST_P(DecodeTest, DecodesInOrderAndWrapsTheFirstReason) {
    const auto& c = GetParam();
    EXPECT_EQ(run(c.command, c.args), c.outcome) << c.command << " " << c.args;
    EXPECT_EQ(last_call, c.called);
}

// Payloads that are no objects count as having no keys: [] makes login miss its account, while 5
// gives question_list two absent values. Unknown keys such as app and extra are ignored. The
// integer 9223372036854775808 is one more than an i64 can hold, so it is an invalid value, not an
// invalid type. With {"questionId":"x"} the two later keys are missing as well, but the first bad
// argument is the one named. A record may also be an array in field order, so [1,"acc"] sets id
// and account.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DecodeTest,
    ::testing::Values(
        DecodeCase{"login", R"({"account":"a"})",
                   "err invalid args `password` for command `login`: command login missing required key password",
                   "not called"},
        DecodeCase{"login", "{}",
                   "err invalid args `account` for command `login`: command login missing required key account",
                   "not called"},
        DecodeCase{"login", "[]",
                   "err invalid args `account` for command `login`: command login missing required key account",
                   "not called"},
        DecodeCase{
            "login", R"({"account":" a ","password":"","app":5,"extra":null})",
            R"(ok {"id":0,"account":" a ","name":"","phone":"","remark":"","status":"","createdAt":"","updatedAt":""})",
            "login( a ,)"},
        DecodeCase{"login", R"({"account":null,"password":"p"})",
                   "err invalid args `account` for command `login`: invalid type: null, expected a string",
                   "not called"},
        DecodeCase{"question_get", R"({"id":1.5})",
                   "err invalid args `id` for command `question_get`: invalid type: floating point `1.5`, expected i64",
                   "not called"},
        DecodeCase{"question_get", R"({"id":9223372036854775808})",
                   "err invalid args `id` for command `question_get`: invalid value: integer "
                   "`9223372036854775808`, expected i64",
                   "not called"},
        DecodeCase{"question_get", R"({"id":-3})", "ok true", "get(-3)"},
        DecodeCase{"question_get", R"({"id":"7"})",
                   "err invalid args `id` for command `question_get`: invalid type: string \"7\", expected i64",
                   "not called"},
        DecodeCase{"question_get", R"({"ID":5})",
                   "err invalid args `id` for command `question_get`: command question_get missing required key id",
                   "not called"},
        DecodeCase{"question_list", "{}", "ok []", "list(none,none)"},
        DecodeCase{"question_list", R"({"categoryId":null,"keyword":null})", "ok []", "list(none,none)"},
        DecodeCase{"question_list", R"({"categoryId":3,"keyword":""})", "ok []", "list(3,\"\")"},
        DecodeCase{"question_list", "5", "ok []", "list(none,none)"},
        DecodeCase{
            "question_list", R"({"categoryId":"3"})",
            "err invalid args `categoryId` for command `question_list`: invalid type: string \"3\", expected i64",
            "not called"},
        DecodeCase{"question_list", R"({"keyword":7})",
                   "err invalid args `keyword` for command `question_list`: invalid type: integer `7`, expected a "
                   "string",
                   "not called"},
        DecodeCase{"question_batch_get", R"({"ids":[]})", "ok true", "batch()"},
        DecodeCase{"question_batch_get", R"({"ids":[3,-1,3]})", "ok true", "batch(3;-1;3;)"},
        DecodeCase{"question_batch_get", R"({"ids":5})",
                   "err invalid args `ids` for command `question_batch_get`: invalid type: integer `5`, expected a "
                   "sequence",
                   "not called"},
        DecodeCase{"question_batch_get", R"({"ids":[1,true,"x"]})",
                   "err invalid args `ids` for command `question_batch_get`: invalid type: boolean `true`, expected "
                   "i64",
                   "not called"},
        DecodeCase{"question_batch_get", R"({"ids":null})",
                   "err invalid args `ids` for command `question_batch_get`: invalid type: null, expected a sequence",
                   "not called"},
        DecodeCase{"teacher_save", R"({"teacher":null})",
                   "err invalid args `teacher` for command `teacher_save`: invalid type: null, expected struct Teacher",
                   "not called"},
        DecodeCase{"teacher_save", R"({"teacher":"x"})",
                   "err invalid args `teacher` for command `teacher_save`: invalid type: string \"x\", expected "
                   "struct Teacher",
                   "not called"},
        DecodeCase{"teacher_save", R"({"teacher":{"id":1.0}})",
                   "err invalid args `teacher` for command `teacher_save`: invalid type: floating point `1.0`, "
                   "expected i64",
                   "not called"},
        DecodeCase{
            "teacher_save", R"({"teacher":[1,"acc"]})",
            R"(ok {"id":1,"account":"acc","name":"","phone":"","remark":"","status":"","createdAt":"","updatedAt":""})",
            "save(acc)"},
        DecodeCase{"save_board", R"({"questionId":"x"})",
                   "err invalid args `questionId` for command `save_board`: invalid type: string \"x\", expected i64",
                   "not called"},
        DecodeCase{"save_board", R"({"questionId":2,"boardJson":"{}","previewDataUrl":"d"})",
                   R"(ok "assets/boards/a \"b\".json")", "board(2,{},d)"},
        DecodeCase{"knowledge_point_reorder", R"({"updates":[]})", "ok true", "reorder(0)"},
        DecodeCase{"knowledge_point_reorder", R"({"updates":[{"id":1,"sortOrder":0},[2,1,1]]})", "ok true",
                   "reorder(2)"},
        DecodeCase{"knowledge_point_reorder", R"({"updates":[{"id":1,"sortOrder":0},{"id":2}]})",
                   "err invalid args `updates` for command `knowledge_point_reorder`: missing field `sortOrder`",
                   "not called"},
        DecodeCase{"knowledge_point_reorder", R"({"updates":{}})",
                   "err invalid args `updates` for command `knowledge_point_reorder`: invalid type: map, expected a "
                   "sequence",
                   "not called"},
        DecodeCase{"save_export_file", R"({"targetPath":"/tmp/a.pdf","dataUrl":"data:,"})", R"(ok "/tmp/a.pdf")",
                   "noapp(/tmp/a.pdf,data:,)"},
        DecodeCase{"category_list", "null",
                   R"(ok [{"id":1,"parentId":null,"name":"代数","sortOrder":0,"createdAt":"","updatedAt":""},)"
                   R"({"id":1,"parentId":null,"name":"代数","sortOrder":0,"createdAt":"","updatedAt":""}])",
                   "none()"},
        DecodeCase{"fails", "{}", "err 请先选择基础数据仓库目录", "fails()"},
        DecodeCase{"throws", "{}", "err boom", "not called"}));

// Works by comparing buffer addresses. Moving a long string hands over its heap block, so the
// address survives, while a copy made as the original still lives must get another one. Equal
// addresses at the end mean that no step between run_with and the command copied a text.
TEST(DispatchArguments, HandTheirTextsToTheCommandUncopied) {
    // A text argument, and texts of a record: a field, an element of a list
    // and a field of a record given as an array.
    auto args = json::parse(R"({"text":"","question":{"title":"","stem":"","imageText":"","year":"","questionNo":"",
        "answer":"","analysis":"","createdBy":"","options":[[null,"A","","",1]],"tags":[""],"knowledgePoints":[]}})");
    // Must stop the test on failure, since the next lines follow pointers into the parsed value.
    ASSERT_TRUE(args.has_value());
    json::Value& question = *args->find("question");
    // Pointers to four values inside the parsed tree, in the order t_keep records them. They stay
    // valid because the loop below replaces only the values themselves and adds nothing to the
    // lists around them. Index 2 of the option array is the place that decodes into its content
    // field.
    std::vector<json::Value*> places = {args->find("text"), question.find("stem"),
                                        &question.find("tags")->as_array()[0],
                                        &question.find("options")->as_array()[0].as_array()[2]};
    std::vector<const void*> where;
    for (json::Value* place : places) {
        // 65536 characters are far beyond what a string keeps inside itself, so the text is sure
        // to have a heap block that can be moved. The address is read before the move, because
        // afterwards the local string no longer owns that block.
        std::string text(1 << 16, 'x');
        where.push_back(text.data());
        *place = json::Value(std::move(text));
    }
    // The arguments are moved in. Passing them as they are would copy the tree here and fail the
    // address check whatever the decoder does.
    EXPECT_EQ(run_with("keep", std::move(*args)), "ok true");
    EXPECT_EQ(kept_texts, where);
}

// A payload of raw bytes is a different thing from JSON that lacks the key, and it has its own
// message.
TEST(DispatchBytes, EveryKeyedArgumentRefusesABytesPayload) {
    // The first argument here is optional and would be none if its key were missing, yet a bytes
    // payload is still refused instead of being read as no arguments.
    EXPECT_EQ(run_with("question_list", std::string("raw")),
              "err invalid args `categoryId` for command `question_list`: command question_list expected a value for "
              "key categoryId but the IPC call used a bytes payload");
    EXPECT_EQ(last_call, "not called");
    // An empty bytes payload is still a bytes payload. It must not fall back to the missing key
    // message.
    EXPECT_EQ(run_with("login", std::string()),
              "err invalid args `account` for command `login`: command login expected a value for key account but "
              "the IPC call used a bytes payload");
    // A command that takes only the application handle runs regardless.
    EXPECT_EQ(run_with("fails", std::string("raw")), "err 请先选择基础数据仓库目录");
    EXPECT_EQ(last_call, "fails()");
}

// The dispatcher has to compare whole names: case, spaces at either end and a name cut short by
// one letter all count as different.
TEST(DispatchNames, OnlyTheExactNameMatches) {
    for (const char* name : {"Login", "login ", " login", "question_lis", "", "LOGIN", "plugin:app|version"}) {
        bool answered = false;
        // The reply callback only sets a flag. For an unknown name dispatch_command must return
        // false and leave the callback alone, so that whoever called it can still give the one
        // answer.
        CommandCall call{name, json::Value(json::Object{}), nullptr, [&](CommandReply) { answered = true; }};
        EXPECT_FALSE(dispatch_command(call)) << name;
        EXPECT_FALSE(answered) << name;
    }
    // Through the harness the same miss turns into an error text, written as a JSON string, that
    // repeats the name exactly as it was sent.
    EXPECT_EQ(testing::call("Login").json, R"("Command Login not found")");
}

}  // namespace
}  // namespace tarnelo::commands

// The real command table: every row's name, its argument keys in decoding
// order and the kind of each argument.
namespace tarnelo::testing {
namespace {

// Describes how one kind of argument behaves. The value fields are JSON source text that is pasted
// into a payload, which is why the valid text carries its own quotes.
struct ArgKind {
    const char* expected;  // the kind's expected text
    const char* wrong;     // a value of the wrong kind
    // Kept apart from the expected text because the two can differ: for a list, null is refused
    // for not being a sequence, while [true] is refused for its element.
    const char* reason;    // what `wrong` is rejected with
    // Must really decode, since it fills the places before the argument under test. If it were
    // refused, the error would name the wrong key.
    const char* valid;     // a value the kind accepts
    bool optional;
};

constexpr ArgKind text{"a string", "true", "invalid type: boolean `true`, expected a string", R"("x")", false};
constexpr ArgKind optional_text{"a string", "true", "invalid type: boolean `true`, expected a string", R"("x")", true};
constexpr ArgKind integer{"i64", "true", "invalid type: boolean `true`, expected i64", "1", false};
constexpr ArgKind optional_integer{"i64", "true", "invalid type: boolean `true`, expected i64", "1", true};
// The wrong value is a proper sequence with a bad element, so the reason speaks of i64. That also
// pins down the element type, which a plain true would not reach.
constexpr ArgKind id_list{"a sequence", "[true]", "invalid type: boolean `true`, expected i64", "[]", false};
constexpr ArgKind reorder_list{"a sequence", "[true]",
                               "invalid type: boolean `true`, expected struct KnowledgePointReorderItem", "[]", false};
// Joins adjacent string literals, so NAME has to be a quoted literal: RECORD("Teacher") yields the
// expected text struct Teacher and a reason ending in the same words.
#define RECORD(NAME) \
    ArgKind { "struct " NAME, "true", "invalid type: boolean `true`, expected struct " NAME, "{}", false }

struct Arg {
    const char* key;
    ArgKind kind;
};

struct Row {
    const char* name;
    std::vector<Arg> args;
};

// Every row needs at least one argument, because the test reads the first one without asking. The
// names also become test names, so each may appear only once. An entry's position in its list is
// part of what is checked, not just its key.
const Row command_rows[] = {
    {"save_app_settings", {{"settings", RECORD("AppSettings")}}},
    {"init_data_library_dir", {{"path", text}}},
    {"login", {{"account", text}, {"password", text}}},
    {"teacher_save", {{"teacher", RECORD("Teacher")}}},
    {"teacher_delete", {{"id", integer}}},
    {"student_save", {{"student", RECORD("Student")}}},
    {"student_delete", {{"id", integer}}},
    {"category_save", {{"category", RECORD("QuestionCategory")}}},
    {"category_delete", {{"id", integer}}},
    {"knowledge_point_save", {{"knowledgePoint", RECORD("KnowledgePoint")}}},
    {"knowledge_point_delete", {{"id", integer}}},
    {"knowledge_point_reorder", {{"updates", reorder_list}}},
    {"question_list", {{"categoryId", optional_integer}, {"keyword", optional_text}}},
    {"question_batch_get", {{"ids", id_list}}},
    {"question_query", {{"filters", RECORD("QuestionQueryFilters")}}},
    {"question_get", {{"id", integer}}},
    {"question_save", {{"question", RECORD("QuestionPayload")}}},
    {"question_delete", {{"id", integer}}},
    {"paper_get", {{"id", integer}}},
    {"paper_save", {{"paper", RECORD("PaperPayload")}}},
    {"paper_delete", {{"id", integer}}},
    {"import_asset", {{"sourcePath", text}, {"questionId", optional_integer}}},
    {"save_board", {{"questionId", optional_integer}, {"boardJson", text}, {"previewDataUrl", text}}},
    {"export_question", {{"id", integer}}},
    {"restore_data_backup", {{"sourcePath", text}}},
    {"save_export_file", {{"targetPath", text}, {"dataUrl", text}}},
    {"read_asset_data_url", {{"relativePath", text}}},
};
#undef RECORD

// The arguments with the first `count` given valid values and the one at
// `count` given `value`; later ones left out.
std::string arguments(const Row& row, std::size_t count, const char* value) {
    // Needs count to be less than the number of arguments. For save_board with count 1 and value
    // true it gives {"questionId":1,"boardJson":true}: a valid first argument, the one under test,
    // and no previewDataUrl. A decoder that looked at a later argument first would report that
    // missing key.
    std::string out = "{";
    for (std::size_t i = 0; i <= count; ++i) {
        if (i) out += ',';
        out += '"' + std::string(row.args[i].key) + "\":" + (i < count ? row.args[i].kind.valid : value);
    }
    return out + "}";
}

// Builds the full message, so callers can compare for equality. For login and password it starts
// with invalid args `password` for command `login`: and then the reason.
std::string invalid_args(const Row& row, const Arg& arg, const std::string& reason) {
    return "invalid args `" + std::string(arg.key) + "` for command `" + row.name + "`: " + reason;
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Row. Without it
// a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The parameter comes from WithParamInterface because IsolatedTest already brings in the test base
// class. TestWithParam would add that base a second time.
class CommandTableTest : public IsolatedTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CommandTableTest, DecodesEachArgumentByItsKeyKindAndOrder) {
    const Row& row = GetParam();
    // With nothing given, the first argument is the one reported (or, when it
    // is optional, at least not reported).
    const CallResult empty = call(row.name, "{}");
    // This holds for question_list too, whose arguments are both optional: {} gets through its
    // decoding, and the command then has to fail by itself, as no library was set up here.
    EXPECT_FALSE(empty.ok) << row.name;
    if (!row.args[0].kind.optional) {
        EXPECT_EQ(empty.error(),
                  invalid_args(row, row.args[0],
                               "command " + std::string(row.name) + " missing required key " + row.args[0].key));
    }
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        const Arg& arg = row.args[i];
        const std::string wrong = arguments(row, i, arg.kind.wrong);
        // Tests the arguments one at a time with valid ones before them, so a wrong key, kind or
        // position in the real table changes the message and fails here.
        EXPECT_EQ(call(row.name, wrong).error(), invalid_args(row, arg, arg.kind.reason)) << wrong;

        const std::string null = arguments(row, i, "null");
        const CallResult with_null = call(row.name, null);
        // Null is refused for the argument as a whole, so this uses the expected text and not the
        // reason given for the wrong value.
        const std::string null_reason =
            invalid_args(row, arg, std::string("invalid type: null, expected ") + arg.kind.expected);
        if (arg.kind.optional) {
            // rfind with position 0 can match only at the start, so npos means the error does not
            // begin by blaming this argument. Other errors are fine: save_board with a null
            // questionId goes on to miss boardJson.
            EXPECT_EQ(with_null.error().rfind("invalid args `" + std::string(arg.key) + "`", 0), std::string::npos)
                << null << ": " << with_null.json;
        } else {
            EXPECT_EQ(with_null.error(), null_reason) << null;
        }
    }
}

// The generator names each case after its command, as in RealCommands/CommandTableTest. GoogleTest
// accepts only letters, digits and underscores here, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(RealCommands, CommandTableTest, ::testing::ValuesIn(command_rows),
                         [](const auto& info) { return std::string(info.param.name); });

class CommandsWithoutArguments : public IsolatedTest {};

// These commands have no keys to look up, so even a payload without JSON may not stop them.
// Whether they then succeed is left open; the test only rules out an unknown name and a decoding
// error.
TEST_F(CommandsWithoutArguments, RunWhateverThePayload) {
    for (const char* name : {"get_app_settings", "select_data_library_dir", "teacher_list", "student_list",
                             "category_list", "knowledge_point_list", "paper_list", "export_data_backup"}) {
        const CallResult result = call_bytes(name);
        EXPECT_NE(result.json, "\"Command " + std::string(name) + " not found\"");
        // Looks only at the start of the error, so a command that fails for a reason of its own,
        // such as a missing library, still passes.
        EXPECT_EQ(result.error().rfind("invalid args", 0), std::string::npos) << name << ": " << result.json;
    }
}

}  // namespace
}  // namespace tarnelo::testing
