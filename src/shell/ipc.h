// The page's calls as they arrive over the script message channel, and the
// answers and events that go back.
//
// A call is the JSON object {cmd: NAME, args: ARGS, channel?: ID}; every call
// is answered with {"ok": ANSWER} or {"err": REJECTION}.
#pragma once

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

// Reads one call from its JSON text. Fails with a text saying what is wrong
// when it is not an object, has no string `cmd`, or has a `channel` that is
// not a whole number from 0 to 2^53.
std::expected<PageCall, std::string> read_page_call(std::string_view json_text);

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
