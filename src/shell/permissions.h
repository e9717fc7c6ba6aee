// Which of the shell's plugin commands the page may call.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tarnelo::shell {

// Our own page's origin: the page is served at "tarnelo://localhost/".
inline constexpr std::string_view own_scheme = "tarnelo";
inline constexpr std::string_view own_origin = "tarnelo://localhost";

// True when `uri` is a page of our own origin (exactly "tarnelo://localhost",
// followed by nothing, "/", "?" or "#").
bool is_own_page(std::string_view uri);

// The plugin command keys ("plugin:GROUP|COMMAND") granted to window "main",
// sorted.
std::span<const std::string_view> allowed_plugin_commands();

// Who made a call: the calling window's label and the calling page's URI.
struct CallOrigin {
    std::string_view window_label;
    std::string_view page_uri;
};

// Lets a plugin command through only when its key is granted, the calling
// window is "main" and the calling page is our own. Answers the refusal text
// otherwise.
std::expected<void, std::string> check_plugin_call(std::string_view key, const CallOrigin& origin);

}  // namespace tarnelo::shell
