/*
 * Turns the page's JSON text into a PageCall and builds the replies by joining strings. The ok and
 * err envelopes insert their argument unchanged, so it must already be complete JSON; plain text
 * goes through err_text_envelope, which quotes it first.
 */
#include "shell/ipc.h"

namespace tarnelo::shell {

std::expected<PageCall, std::string> read_page_call(std::string_view json_text) {
    auto parsed = json::parse(json_text);
    if (!parsed) return std::unexpected("invalid call: " + parsed.error());
    if (!parsed->is_object()) return std::unexpected("invalid call: expected an object with cmd and args");
    const json::Value* cmd = parsed->find("cmd");
    if (cmd == nullptr || !cmd->is_string()) return std::unexpected("invalid call: cmd must be a string");
    PageCall call;
    call.cmd = cmd->as_string();
    const json::Value* args = parsed->find("args");
    // Only a missing member becomes {}; an explicit null or a value of another type is passed on
    // unchecked.
    call.args = args != nullptr ? *args : json::Value(json::Object{});
    if (const json::Value* channel = parsed->find("channel"); channel != nullptr && !channel->is_null()) {
        // Up to 2^53 a JavaScript number holds every whole number exactly, so the channel comes
        // back to the page unaltered.
        constexpr std::uint64_t max_safe = 1ULL << 53;
        if (!channel->is_unsigned() || channel->as_unsigned() > max_safe) {
            return std::unexpected("invalid call: channel must be a whole number from 0 to 2^53");
        }
        call.channel = channel->as_unsigned();
    }
    return call;
}

PluginCommandName split_plugin_command(std::string_view name) {
    // A name shorter than the prefix would make substr throw. Only the first bar splits, so
    // "plugin:menu|a|b" gives "menu" and "a|b"; both views point into `name`, which must outlive
    // them.
    const std::string_view rest = name.substr(plugin_prefix.size());
    const std::size_t bar = rest.find(plugin_separator);
    if (bar == std::string_view::npos) return {rest, {}};
    return {rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string ok_envelope(std::string_view answer_json) { return "{\"ok\":" + std::string(answer_json) + "}"; }

std::string err_envelope(std::string_view rejection_json) { return "{\"err\":" + std::string(rejection_json) + "}"; }

std::string err_text_envelope(std::string_view text) {
    std::string quoted;
    json::write_string(quoted, text);
    return err_envelope(quoted);
}

std::string channel_event_script(std::uint64_t channel, const json::Value& event) {
    // Both parts are written here, so nothing the page sent becomes script.
    std::string script = "window.__tarneloChannel && window.__tarneloChannel(" + std::to_string(channel) + ", ";
    json::write(script, event);
    script += ");";
    return script;
}

}  // namespace tarnelo::shell
