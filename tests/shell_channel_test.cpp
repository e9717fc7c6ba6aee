// The page's calls over the script message channel, the answers and events
// that go back, and the pickers' options and scripted answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell/dialog_options.h"
#include "shell/ipc.h"
#include "support/harness.h"

namespace tarnelo::shell {
namespace {

// Checks the pure text and JSON steps between the page and the native side: reading a call, naming
// its plugin, wrapping the answer, scripting an event, and reading, answering and recording picker
// requests. Most expectations go through parse, so they compare values rather than spacing; where
// the exact text matters, as in event scripts and error messages, strings are compared directly.
// parse marks the test as failed on malformed text but hands back a default value, so the
// remaining checks still run. The picker tests that need files write them in a temporary
// directory.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

TEST(ShellChannel, ReadsCalls) {
    auto call = read_page_call(R"({"cmd":"login","args":{"account":"a","password":"b"}})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->cmd, "login");
    EXPECT_EQ(call->args, parse(R"({"account":"a","password":"b"})"));
    EXPECT_FALSE(call->channel.has_value());

    auto bare = read_page_call(R"({"cmd":"teacher_list"})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->args, parse("{}")) << "a call without args carries an empty object";

    auto odd_args = read_page_call(R"({"cmd":"question_get","args":[1]})");
    ASSERT_TRUE(odd_args.has_value());
    EXPECT_EQ(odd_args->args, parse("[1]")) << "the dispatcher, not the channel, judges the arguments";

    auto with_channel = read_page_call(R"({"cmd":"plugin:updater|download_and_install","args":{},"channel":7})");
    ASSERT_TRUE(with_channel.has_value());
    EXPECT_EQ(with_channel->channel, 7u);
    // A null channel counts as no channel, the same as leaving the member out.
    EXPECT_FALSE(read_page_call(R"({"cmd":"x","channel":null})")->channel.has_value());
}

TEST(ShellChannel, PluginNamesSplitIntoGroupAndCommand) {
    EXPECT_TRUE(is_plugin_command("plugin:dialog|open"));
    // The prefix is matched with its letter case.
    EXPECT_FALSE(is_plugin_command("Plugin:dialog|open"));
    EXPECT_FALSE(is_plugin_command("login"));
    const auto open = split_plugin_command("plugin:dialog|open");
    EXPECT_EQ(open.group, "dialog");
    EXPECT_EQ(open.command, "open");
    // The split is at the first bar; a later bar stays in the command.
    const auto nested = split_plugin_command("plugin:updater|download|and");
    EXPECT_EQ(nested.group, "updater");
    EXPECT_EQ(nested.command, "download|and");
    // Without a bar the whole rest is the group, and the command is empty instead of an error.
    const auto bare = split_plugin_command("plugin:app");
    EXPECT_EQ(bare.group, "app");
    EXPECT_EQ(bare.command, "");
}

TEST(ShellChannel, RefusesMalformedCalls) {
    // A channel has to be a whole number that is not negative. The last one is 2^53 + 1, the first
    // integer a JavaScript number cannot hold exactly, so it could not come back to the page as
    // the same id.
    for (const char* text : {"", "not json", "[]", "\"login\"", "{}", R"({"cmd":5})", R"({"cmd":null})",
                             R"({"cmd":"x","channel":-1})", R"({"cmd":"x","channel":1.5})",
                             R"({"cmd":"x","channel":"7"})", R"({"cmd":"x","channel":9007199254740993})"}) {
        auto call = read_page_call(text);
        EXPECT_FALSE(call.has_value()) << text;
        if (!call) {
            EXPECT_TRUE(call.error().starts_with("invalid call: ")) << call.error();
        }
    }
}

TEST(ShellChannel, RefusesACallBeyondTheBoundByItsLengthAlone) {
    // Longer than 128 MB, and not even JSON: nothing of it is read.
    auto call = read_page_call(std::string((std::size_t{128} << 20) + 1, '['));
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error(), "请求内容过大：超过 128 MB 的上限");

    const std::string text = R"({"cmd":"login","args":{"account":"a","password":"b"}})";
    // The bound is inclusive: the text has 53 bytes, passes under a bound of 53 and is refused
    // under 52. Such a bound is reported in bytes, the default one in MB.
    EXPECT_TRUE(read_page_call(text, {text.size()}).has_value());
    EXPECT_EQ(read_page_call(text, {text.size() - 1}).error(),
              "请求内容过大：超过 " + std::to_string(text.size() - 1) + " 字节的上限");
}

TEST(ShellChannel, RefusesCallsNestedTooDeep) {
    // The brackets are balanced, so the nesting is the one thing wrong with this text, and it
    // stays far below the size bound.
    const std::string deep = R"({"cmd":"login","args":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
    auto call = read_page_call(deep);
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error(),
              "invalid call: invalid JSON: The JSON document was too deep (too many nested objects and arrays)");
}

TEST(ShellChannel, AnswersAreEnvelopesThePageUnwraps) {
    // ok_envelope and err_envelope take finished JSON and put it in as it stands, so a string has
    // to arrive with its quotes.
    EXPECT_EQ(parse(ok_envelope("\"0.2.3\"")), parse(R"({"ok":"0.2.3"})"));
    EXPECT_EQ(parse(ok_envelope("true")), parse(R"({"ok":true})"));
    EXPECT_EQ(parse(ok_envelope("[]")), parse(R"({"ok":[]})"));
    EXPECT_EQ(parse(err_envelope("\"账号或密码错误\"")), parse(R"({"err":"账号或密码错误"})"));
    const std::string awkward = "quote \" backslash \\ newline \n </script>";
    // This variant takes plain text and does the quoting itself. Passing such text to err_envelope
    // would give a broken document.
    const json::Value rejected = parse(err_text_envelope(awkward));
    ASSERT_NE(rejected.find("err"), nullptr);
    EXPECT_EQ(rejected.find("err")->as_string(), awkward);
}

TEST(ShellChannel, BackendRejectionsKeepTheDispatchersText) {
    // The channel wraps the dispatcher's rejection JSON unchanged.
    auto r = testing::call("Login", "{}");
    ASSERT_FALSE(r.ok);
    const json::Value env = parse(err_envelope(r.json));
    EXPECT_EQ(env.find("err")->as_string(), "Command Login not found");
}

TEST(ShellChannel, EventScriptsCallTheChannelReceiverWithJson) {
    // The script does nothing when the page has not defined the receiver, instead of throwing. The
    // members come out as data, event although the input has them the other way round, so the
    // expected text depends on the writer's order.
    EXPECT_EQ(
        channel_event_script(7, parse(R"({"event":"Progress","data":{"chunkLength":10}})")),
        R"(window.__tarneloChannel && window.__tarneloChannel(7, {"data":{"chunkLength":10},"event":"Progress"});)");
    // Text from anywhere stays inside one JSON string.
    const std::string script = channel_event_script(1, json::Value("\"); alert(1); (\""));
    EXPECT_EQ(script, R"(window.__tarneloChannel && window.__tarneloChannel(1, "\"); alert(1); (\"");)");
}

TEST(ShellPickers, ReadsOptions) {
    auto o = read_picker_options(parse(
        R"({"options":{"directory":false,"multiple":true,"title":"选择图片","defaultPath":"/home/t/a.png",
            "filters":[{"name":"图片","extensions":["png",".JPG","*"]}]}})"));
    ASSERT_TRUE(o.has_value()) << o.error();
    EXPECT_TRUE(o->multiple);
    EXPECT_FALSE(o->directory);
    EXPECT_EQ(o->title, "选择图片");
    EXPECT_EQ(o->default_path, "/home/t/a.png");
    ASSERT_EQ(o->filters.size(), 1u);
    EXPECT_EQ(o->filters[0].name, "图片");
    // A leading dot is dropped from an extension, its letter case is kept, and a lone star passes
    // through.
    EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"png", "JPG", "*"}));

    // Missing, null and empty options all mean the defaults: one file, no title, no start path and
    // no filters.
    for (const char* empty : {"{}", R"({"options":null})", R"({"options":{}})"}) {
        auto d = read_picker_options(parse(empty));
        ASSERT_TRUE(d.has_value()) << empty;
        EXPECT_FALSE(d->directory || d->multiple || d->title || d->default_path || !d->filters.empty());
    }
    // A member of the wrong type refuses the whole request; it is not replaced by its default.
    for (const char* bad : {R"({"options":5})", R"({"options":{"multiple":"yes"}})", R"({"options":{"title":1}})",
                            R"({"options":{"filters":{}}})", R"({"options":{"filters":[{"name":"x"}]}})",
                            R"({"options":{"filters":[{"extensions":[1]}]}})"}) {
        EXPECT_FALSE(read_picker_options(parse(bad)).has_value()) << bad;
    }
}

TEST(ShellPickers, ExtensionGlobsMatchAnyLetterCase) {
    EXPECT_EQ(extension_glob("png"), "*.[pP][nN][gG]");
    EXPECT_EQ(extension_glob("JPG"), "*.[jJ][pP][gG]");
    // Each letter becomes a bracket pair of its lower and upper case, while a digit stands for
    // itself.
    EXPECT_EQ(extension_glob("mp4"), "*.[mM][pP]4");
    // Alone, the star keeps its meaning of any file. Inside an extension it is put in brackets and
    // so matches a literal star.
    EXPECT_EQ(extension_glob("*"), "*");
    EXPECT_EQ(extension_glob("a*b"), "*.[aA][*][bB]");
}

TEST(ShellPickers, AnswersAreNullAPathOrAList) {
    struct Case {
        const char* answer;
        bool multiple;
        // Not to be confused with the text "null", which is a valid answer without a path.
        const char* expected;  // nullptr: refused
    };
    // The request decides the shape of the answer. With multiple set, a single path is wrapped in
    // a list; without it, a list gives its first path, and an empty list gives null. A null answer
    // stays null either way.
    const std::vector<Case> cases = {
        {"null", false, "null"},
        {"null", true, "null"},
        {R"("/a.png")", false, R"("/a.png")"},
        {R"("/a.png")", true, R"(["/a.png"])"},
        {R"(["/a.png","/b.png"])", true, R"(["/a.png","/b.png"])"},
        {R"(["/a.png","/b.png"])", false, R"("/a.png")"},
        {"[]", false, "null"},
        {"5", false, nullptr},
        {R"([1])", true, nullptr},
        {R"({"path":"/a"})", false, nullptr},
    };
    for (const Case& c : cases) {
        auto a = normalise_picker_answer(parse(c.answer), c.multiple);
        if (c.expected == nullptr) {
            EXPECT_FALSE(a.has_value()) << c.answer;
        } else {
            ASSERT_TRUE(a.has_value()) << c.answer;
            EXPECT_EQ(*a, parse(c.expected)) << c.answer;
        }
    }
}

TEST(ShellPickers, ScriptedAnswersComeInOrderThenNull) {
    testing::TempDir dir;
    const std::string file = (dir.path() / "answers.json").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the first read.
    std::ofstream(file) << R"(["/tmp/one.png", null, ["/a", "/b"]])";
    EXPECT_EQ(*scripted_picker_answer(file, 0), parse(R"("/tmp/one.png")"));
    EXPECT_EQ(*scripted_picker_answer(file, 1), parse("null"));
    EXPECT_EQ(*scripted_picker_answer(file, 2), parse(R"(["/a","/b"])"));
    // An index past the end of the list answers null, not an error, so a script may be shorter
    // than the run of pickers.
    EXPECT_EQ(*scripted_picker_answer(file, 3), parse("null"));

    std::ofstream(dir.path() / "object.json") << R"({"a":1})";
    // The file has to hold a list; any other JSON value is an error, even when it parses.
    EXPECT_FALSE(scripted_picker_answer((dir.path() / "object.json").string(), 0).has_value());
    auto missing = scripted_picker_answer((dir.path() / "missing.json").string(), 0);
    ASSERT_FALSE(missing.has_value());
    // Error 2 is ENOENT, so the system's reason for the failure reaches the caller.
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(ShellPickers, AnsweredRequestsAreRecordedOneLineEach) {
    testing::TempDir dir;
    const std::string file = (dir.path() / "requests.jsonl").string();
    auto options =
        read_picker_options(parse(R"({"options":{"title":"选择图片","multiple":true,"defaultPath":"/home/t",)"
                                  R"("filters":[{"name":"图片","extensions":[".png","jpg"]}]}})"));
    ASSERT_TRUE(options.has_value());
    // Each call adds to the end of the file, so three requests leave three lines in the order they
    // were made.
    ASSERT_TRUE(append_picker_request(file, picker_request_record("open", *options)).has_value());
    auto folder = read_picker_options(parse(R"({"options":{"directory":true}})"));
    ASSERT_TRUE(append_picker_request(file, picker_request_record("open", *folder)).has_value());
    ASSERT_TRUE(append_picker_request(file, picker_request_record("save", PickerOptions{})).has_value());

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    // The record is made from the options as read, so .png appears here without its dot.
    EXPECT_EQ(parse(lines[0]),
              parse(R"({"kind":"open","directory":false,"multiple":true,"title":"选择图片",)"
                    R"("defaultPath":"/home/t","filters":[{"name":"图片","extensions":["png","jpg"]}]})"));
    // Options that were not given are written as null or an empty list, so every record has the
    // same members.
    EXPECT_EQ(parse(lines[1]), parse(R"({"kind":"open","directory":true,"multiple":false,"title":null,)"
                                     R"("defaultPath":null,"filters":[]})"));
    EXPECT_EQ(parse(lines[2]), parse(R"({"kind":"save","directory":false,"multiple":false,"title":null,)"
                                     R"("defaultPath":null,"filters":[]})"));

    // Appending creates a missing file but not its directory, so this path fails.
    auto unwritable = append_picker_request((dir.path() / "no" / "such.jsonl").string(), parse("{}"));
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_NE(unwritable.error().find("(os error 2)"), std::string::npos) << unwritable.error();
}

}  // namespace
}  // namespace tarnelo::shell
