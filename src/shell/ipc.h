// The page's calls as they arrive over the script message channel, and the
// answers and events that go back.
//
// A call is the JSON object {cmd: NAME, args: ARGS, channel?: ID}; every call
// is answered with {"ok": ANSWER} or {"err": REJECTION}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace tarnelo::shell {

struct PageCall {
    std::string cmd;
    json::Value args;                      // {} when the call carries none
    std::optional<std::uint64_t> channel;  // the page's event channel, if any
};

// The bounds of one call: the length of its JSON text in UTF-8 bytes (as
// JSON.stringify writes it), the number of its values (each null, boolean,
// number, text, array and object counts one) and its nesting. A call beyond
// them is refused before any of it is copied. The largest call a real export
// makes is a PDF as a data URL: some 350 KB a page, so 100 MB for 200 pages;
// the other bounds of an export (64 MB of document, 48 MB of encoded
// pictures) keep every other call well below.
struct CallBounds {
    std::size_t bytes = std::size_t{128} << 20;
    std::size_t values = 1'000'000;
    int depth = json::max_depth;
};

// "请求内容过大：超过 128 MB 的上限": a call longer than `bounds.bytes`.
std::string call_too_large_text(const CallBounds& bounds = {});
// "请求内容过大：超过 100 万个值的上限": a call of more values.
std::string call_too_many_values_text(const CallBounds& bounds = {});

// Reads one call from its JSON text. Fails with a text saying what is wrong
// when it is longer than `bounds.bytes` (call_too_large_text; nothing of it
// is read then), not an object, has no string `cmd`, or has a `channel` that
// is not a whole number from 0 to 2^53. The call's arguments are moved out of
// the parsed text, never copied.
std::expected<PageCall, std::string> read_page_call(std::string_view json_text, const CallBounds& bounds = {});

// The call in a message already read into a value tree: the checks of
// read_page_call but the length, the arguments taken over from `message`.
std::expected<PageCall, std::string> page_call_from(json::Value&& message);

// The source of a JavaScript function (value, maxBytes, maxValues, maxDepth)
// that measures a message as JSON.stringify would write it, without writing
// it, and answers a code: 0 when it is JSON data within the bounds (null,
// booleans, numbers, Unicode texts, arrays and plain objects whose member
// names hold no U+0000; undefined only inside an array or object, where JSON
// takes it for null or leaves it out), else the first fault met, one of
// call_fault.
std::string_view call_measure_script();

enum class CallFault {
    none = 0,
    too_large = 1,        // beyond the bytes bound
    too_many_values = 2,  // beyond the values bound
    too_deep = 3,         // nested beyond the depth bound
    not_json = 4,         // a function, symbol, big integer, or an object other than an array or a plain one
    not_unicode = 5,      // a text with a lone surrogate
    nul_in_name = 6,      // a member name holding U+0000
};

// The refusal of a call with `fault` (not none): the texts above for the
// bounds, "invalid call: ..." for the rest.
std::string call_fault_text(CallFault fault, const CallBounds& bounds = {});

// A script for every frame of the page, at document start: the page's
// postMessage to the shell measures each message first, and a message that
// the shell would refuse is answered {"err": TEXT} in the page, without
// leaving it (so a message far beyond the bounds costs the program nothing).
std::string channel_page_script(const CallBounds& bounds = {});

// The shell's own commands are named "plugin:GROUP|COMMAND"; every other name
// goes to the backend's command handler.
inline constexpr std::string_view plugin_prefix = "plugin:";
inline constexpr char plugin_separator = '|';

// True for the shell's own commands ("plugin:" names).
inline bool is_plugin_command(std::string_view name) { return name.starts_with(plugin_prefix); }

// A plugin command's group and command: "plugin:dialog|open" gives "dialog"
// and "open"; a name without "|" gives its whole rest as the group and an
// empty command. `name` must be a plugin command.
struct PluginCommandName {
    std::string_view group;
    std::string_view command;
};
PluginCommandName split_plugin_command(std::string_view name);

// {"ok":ANSWER} for an answer given as JSON text.
std::string ok_envelope(std::string_view answer_json);
// {"err":REJECTION} for a rejection given as JSON text.
std::string err_envelope(std::string_view rejection_json);
// {"err":"TEXT"}: a rejection with a plain message.
std::string err_text_envelope(std::string_view text);

// The script that hands `event` to the page's channel ID, doing
// nothing when the page has no channel receiver.
std::string channel_event_script(std::uint64_t channel, const json::Value& event);

}  // namespace tarnelo::shell
