// The page's calls read from their JavaScript values: the same calls as their
// JSON text gives, measured exactly as JSON.stringify writes them, refused
// beyond the channel's bounds; and the page's own measuring of its messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gobject_ptr.h"
#include "shell/ipc.h"
#include "shell/ipc_value.h"

namespace tarnelo::shell {
namespace {

// Evaluates JavaScript in a JSC context that is new for each test and hands the resulting values
// to read_page_message. The expected result comes from the value's own JSON text, passed through
// read_page_call, so the two readers are held to the same calls, sizes and errors. Where a value
// has no faithful JSON text, the error is spelled out instead. Within one test the evaluations
// share their globals, which the last test needs: it sets up a handler, installs the page script
// over it, posts messages and then reads back what was sent and answered.
class PageMessage : public ::testing::Test {
protected:
    // A script that throws fails the test here, with its text, rather than later through a
    // puzzling value. The length is passed along, so the view need not end in a zero byte.
    Owned<JSCValue> eval(std::string_view script) {
        auto value = adopt(jsc_context_evaluate(context_.get(), script.data(), static_cast<gssize>(script.size())));
        EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << script;
        return value;
    }

    // The message's JSON text as JSON.stringify writes it.
    std::string json_of(JSCValue* value) {
        auto text = adopt<g_free>(jsc_value_to_json(value, 0));
        // The JSON call gives null for a value without JSON text, such as undefined, and a
        // std::string must not be built from null.
        return text ? std::string(text.get()) : std::string();
    }

    Owned<JSCContext> context_ = adopt(jsc_context_new());
};

// Messages of every kind of value, among them texts of more than one piece
// (a piece is 2^20 UTF-16 units) cut next to a character of two units.
const std::vector<std::string> messages = {
    R"(({cmd: 'login', args: {account: 'a', password: 'b'}}))",
    R"(({cmd: 'teacher_list'}))",
    R"(({cmd: 'x', args: {}, channel: 7}))",
    R"(({cmd: 'x', args: [1, 'a', null, true, false]}))",
    R"(({cmd: 'question_get', args: {id: 5, neg: -5, half: 1.5, zero: -0, big: 2 ** 53, top: 2 ** 63,
         over: 2 ** 64, low: -(2 ** 63), lower: -(2 ** 63) - 4096, huge: 1e21, tiny: 5e-324, third: 1 / 3,
         none: NaN, inf: Infinity, ninf: -Infinity}}))",
    R"(({cmd: 'question_save', args: {question: {title: '函数 😀 "引号" \\ 反斜杠', stem: 'a\u0000b\u0001\b\t\n\f\r\u001f\u007f\u2028',
         options: [{optionKey: 'A', content: 'é'}], tags: [], skipped: undefined, holes: [1, , undefined, 3]}}}))",
    R"(({cmd: 'x', args: {'中文键': {'': '', 'a"b': 1, '0': [[[]]], nested: {deeper: {deepest: []}}}}}))",
    R"(({cmd: 'save_export_file', args: {targetPath: '/tmp/a.pdf',
         dataUrl: 'data:application/pdf;base64,' + 'QUJD'.repeat(700000)}}))",
    R"(({cmd: 'x', args: {text: 'a'.repeat(2 ** 20 - 1) + '😀' + '中'.repeat(2 ** 20) + 'é\u0000'.repeat(3000)}}))",
    R"(({cmd: 'x', args: {latin: 'é'.repeat(1.5 * 2 ** 20), pairs: '😀'.repeat(2 ** 20 + 1)}}))",
    R"(({cmd: 5}))",
    R"(({args: {}}))",
    R"(({cmd: 'x', channel: -1}))",
    R"([{cmd: 'x'}])",
    R"('login')",
    R"(null)",
};

// The list includes values that JSON changes: -0 becomes 0, NaN and the infinities become null, an
// undefined member is left out, and [1, , undefined, 3] becomes [1,null,null,3]. Reading the value
// directly has to reach the same results.
TEST_F(PageMessage, ReadsTheCallItsJsonTextGives) {
    for (const std::string& script : messages) {
        auto value = eval(script);
        const std::string text = json_of(value.get());
        // Guards the comparison: a message without JSON text has nothing to be measured against
        // and does not belong in the list.
        ASSERT_FALSE(text.empty()) << script;
        auto read = read_page_message(value.get());
        auto expected = read_page_call(text);
        // Both readers accept or both refuse. For refused messages, such as a numeric cmd or
        // channel -1, the wording has to agree as well.
        ASSERT_EQ(read.has_value(), expected.has_value()) << script << (read ? "" : read.error());
        if (!read) {
            EXPECT_EQ(read.error(), expected.error()) << script;
            continue;
        }
        EXPECT_EQ(read->cmd, expected->cmd) << script;
        EXPECT_EQ(read->channel, expected->channel) << script;
        // The arguments can run to megabytes, so the failure output is cut to 400 bytes.
        EXPECT_TRUE(read->args == expected->args) << script << "\n" << json::to_string(read->args).substr(0, 400);
    }
}

TEST_F(PageMessage, MeasuresItsJsonTextExactlyAndRefusesAByteMore) {
    for (const std::string& script : messages) {
        auto value = eval(script);
        const std::size_t length = json_of(value.get()).size();
        // The bound on values is far above what these messages hold, so the byte bound is the one
        // under test.
        CallBounds at{length, 1'000'000};
        auto fits = read_page_message(value.get(), at);
        // At its exact length a message may still be refused for its shape, but not for its size.
        EXPECT_TRUE(fits.has_value() || fits.error() != call_too_large_text(at)) << script;
        CallBounds below{length - 1, 1'000'000};
        // Malformed messages get the size error here too, so size comes before shape. The message
        // null has 4 bytes and is refused under a bound of 3.
        auto refused = read_page_message(value.get(), below);
        ASSERT_FALSE(refused.has_value()) << script;
        EXPECT_EQ(refused.error(), "请求内容过大：超过 " + std::to_string(length - 1) + " 字节的上限") << script;
    }
}

TEST_F(PageMessage, CountsItsValuesAndItsNesting) {
    // The message, its command, its arguments, the list and its 3 numbers.
    auto value = eval("({cmd: 'question_batch_get', args: {ids: [1, 2, 3]}})");
    // Member names are not counted as values, and the bound is inclusive: 7 values pass under 7
    // and fail under 6.
    EXPECT_TRUE(read_page_message(value.get(), {1000, 7}).has_value());
    auto refused = read_page_message(value.get(), {1000, 6});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "请求内容过大：超过 6 个值的上限");
    EXPECT_EQ(call_too_many_values_text(), "请求内容过大：超过 100 万个值的上限");

    const std::string too_deep =
        "invalid call: invalid JSON: The JSON document was too deep (too many nested objects and arrays)";
    // The message itself and 127 arrays inside it: 128 levels.
    auto deepest = eval("({cmd: 'x', args: JSON.parse('['.repeat(127) + ']'.repeat(127))})");
    auto deepest_text = read_page_call(json_of(deepest.get()));
    EXPECT_TRUE(deepest_text.has_value());
    EXPECT_TRUE(read_page_message(deepest.get()).has_value());
    // One array more makes 129 levels, and both readers refuse it with the same text.
    auto deeper = eval("({cmd: 'x', args: JSON.parse('['.repeat(128) + ']'.repeat(128))})");
    EXPECT_EQ(read_page_call(json_of(deeper.get())).error(), too_deep);
    EXPECT_EQ(read_page_message(deeper.get()).error(), too_deep);
    // A message that holds itself (a structured clone keeps such a ring).
    auto ring = eval("(() => { const m = {cmd: 'x', args: {}}; m.args.self = m; return m; })()");
    // A ring has no JSON text to compare with. Following it would not end by itself, so the
    // nesting bound is what stops the reader.
    EXPECT_EQ(read_page_message(ring.get()).error(), too_deep);
}

TEST_F(PageMessage, RefusesWhatIsNoJsonData) {
    struct Case {
        const char* script;
        const char* text;
    };
    // JSON.stringify would quietly turn some of these into something else: a Date into a string, a
    // Map into an empty object, and a function member into nothing. The reader refuses them
    // instead. The surrogates stand alone, without the half that would complete the character.
    // U+0000 is allowed in a text but not in a member name, which as a C string would end there
    // and read as id. The doubled backslashes leave the escapes for JavaScript to read.
    const std::vector<Case> cases = {
        {"undefined", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {n: 10n}})", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {when: new Date(0)}})", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {map: new Map()}})", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {bytes: new Uint8Array(4)}})", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {text: new String('a')}})", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {f: () => 1}})", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {s: Symbol('a')}})", "invalid call: the message is not JSON"},
        {"({cmd: 'x', args: {text: 'a\\ud800b'}})", "invalid call: a text of the message is not Unicode"},
        {"({cmd: 'x', args: {text: 'a\\udc00'}})", "invalid call: a text of the message is not Unicode"},
        {"({cmd: 'x', args: {['a\\ud800']: 1}})", "invalid call: a text of the message is not Unicode"},
        {"({cmd: 'x', args: {['id\\u0000x']: 5}})", "invalid call: a member name of the message holds U+0000"},
    };
    for (const Case& c : cases) {
        auto value = eval(c.script);
        auto read = read_page_message(value.get());
        ASSERT_FALSE(read.has_value()) << c.script;
        EXPECT_EQ(read.error(), c.text) << c.script;
    }
}

TEST_F(PageMessage, RefusesAMessageBeyondTheBoundNamingIt) {
    // One byte beyond the bound of 128 MB: the call with an empty data URL,
    // and the data URL.
    const auto message = [](std::size_t length) {
        return "({cmd: 'save_export_file', args: {targetPath: '/tmp/a.pdf', dataUrl: 'A'.repeat(" +
               std::to_string(length) + ")}})";
    };
    // The length of everything but the data URL's content. Each added A is one byte of JSON, so
    // the repeat count below brings the whole message to exactly 134217729 bytes.
    const std::size_t frame = json_of(eval(message(0)).get()).size();
    auto value = eval(message((std::size_t{128} << 20) + 1 - frame));
    auto read = read_page_message(value.get());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "请求内容过大：超过 128 MB 的上限");
}

// ---- the page's side -----------------------------------------------------

TEST_F(PageMessage, ThePageRefusesAMessageBeyondTheBoundsWithoutSendingIt) {
    // A stand-in for WebKit's handler: it keeps what it is sent.
    eval(R"(
      class UserMessageHandler { postMessage(message) { globalThis.sent.push(message); return Promise.resolve({ok: true}); } }
      globalThis.sent = [];
      globalThis.window = {webkit: {messageHandlers: {tarnelo: new UserMessageHandler()}}};
      globalThis.answers = [];
    )");
    // 200 bytes and 50 values, small enough for short messages to cross either one.
    const CallBounds bounds{200, 50};
    const std::string script = channel_page_script(bounds);
    eval(script);
    // The first message passes and the second is too long. The third has 185 bytes, within the
    // bound, but 54 values: its 50 numbers, the list, the arguments, the command and the message.
    // The fourth holds half a character. The last is posted after the attempt to replace
    // postMessage and still has to be measured.
    eval(R"(
      const post = (message) => window.webkit.messageHandlers.tarnelo.postMessage(message).then((a) => answers.push(a));
      post({cmd: 'login', args: {account: 'a', password: 'b'}});
      post({cmd: 'save_export_file', args: {dataUrl: 'A'.repeat(200)}});
      post({cmd: 'question_batch_get', args: {ids: Array.from({length: 50}, (_, i) => i)}});
      post({cmd: 'x', args: {text: '\ud800'}});
      // The measuring postMessage cannot be replaced.
      try { Object.getPrototypeOf(window.webkit.messageHandlers.tarnelo).postMessage = () => 'around'; } catch {}
      post({cmd: 'x', args: {text: 'A'.repeat(300)}});
    )");
    // The answers are pushed by promise callbacks, so they are read in a later evaluation, once
    // the posting script has ended.
    auto sent = eval("JSON.stringify(sent)");
    // The list is stringified in the script and again by json_of, hence the quoted form. It holds
    // the first message alone, so none of the refused ones reached the handler.
    EXPECT_EQ(json_of(sent.get()), R"("[{\"cmd\":\"login\",\"args\":{\"account\":\"a\",\"password\":\"b\"}}]")");
    auto answers = eval("JSON.stringify(answers)");
    const std::string too_large = call_too_large_text(bounds);
    const std::string too_many = call_too_many_values_text(bounds);
    // One answer for each post, in order. A refusal resolves the promise with an err member and
    // does not reject it; the callback given to then would not see a rejection.
    std::string expected = R"([{"ok":true},{"err":")" + too_large + R"("},{"err":")" + too_many +
                           R"("},{"err":"invalid call: a text of the message is not Unicode"},{"err":")" + too_large +
                           R"("}])";
    std::string quoted;
    // Quotes the expected text once more, to match the second stringify in json_of.
    json::write_string(quoted, expected);
    EXPECT_EQ(json_of(answers.get()), quoted);
}

}  // namespace
}  // namespace tarnelo::shell
