// Which plugin commands the page may call, from which window and page.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/permissions.h"

namespace tarnelo::shell {
namespace {

// It carries a path and a fragment, so the granted rows also show that neither has a say in
// whether the page is ours.
constexpr std::string_view page = "tarnelo://localhost/index.html#/login";

TEST(ShellPermissions, GrantsExactlyTheListedCommandsToOurOwnPageInWindowMain) {
    struct Case {
        std::string key, label, uri;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"plugin:app|version", "main", std::string(page), true},
        {"plugin:dialog|open", "main", std::string(page), true},
        {"plugin:dialog|save", "main", std::string(page), true},
        {"plugin:process|restart", "main", std::string(page), true},
        {"plugin:process|exit", "main", std::string(page), true},
        {"plugin:updater|check", "main", std::string(page), true},
        {"plugin:updater|download_and_install", "main", std::string(page), true},
        {"plugin:window|title", "main", std::string(page), true},
        {"plugin:app|version", "main", "tarnelo://localhost", true},
        {"plugin:app|version", "main", "tarnelo://localhost/", true},
        {"plugin:app|version", "main", "tarnelo://localhost?x=1", true},
        // Not granted.
        {"plugin:dialog|message", "main", std::string(page), false},
        {"plugin:dialog|ask", "main", std::string(page), false},
        {"plugin:dialog|confirm", "main", std::string(page), false},
        {"plugin:window|set_title", "main", std::string(page), false},
        {"plugin:window|set_size", "main", std::string(page), false},
        {"plugin:window|close", "main", std::string(page), false},
        {"plugin:window|create", "main", std::string(page), false},
        {"plugin:webview|create_webview_window", "main", std::string(page), false},
        {"plugin:fs|read_file", "main", std::string(page), false},
        {"plugin:shell|open", "main", std::string(page), false},
        // Exact keys only.
        {"plugin:app|version ", "main", std::string(page), false},
        {"plugin:App|version", "main", std::string(page), false},
        {"plugin:app|versio", "main", std::string(page), false},
        {"plugin:app|", "main", std::string(page), false},
        {"app|version", "main", std::string(page), false},
        // Another window.
        {"plugin:app|version", "other", std::string(page), false},
        {"plugin:app|version", "", std::string(page), false},
        {"plugin:app|version", "Main", std::string(page), false},
        // Another page.
        {"plugin:app|version", "main", "https://example.com/", false},
        {"plugin:app|version", "main", "http://localhost/", false},
        {"plugin:app|version", "main", "tarnelo://localhost.example.com/", false},
        {"plugin:app|version", "main", "tarnelo://localhost:8080/", false},
        {"plugin:app|version", "main", "tarnelo://localhost@example.com/", false},
        {"plugin:app|version", "main", "tarnelo://other/", false},
        {"plugin:app|version", "main", "about:blank", false},
        {"plugin:app|version", "main", "file:///etc/passwd", false},
        {"plugin:app|version", "main", "", false},
    };
    for (const Case& c : cases) {
        // The window's label goes before the page's address. Both are strings, so swapping them
        // would still compile.
        auto result = check_plugin_call(c.key, CallOrigin{c.label, c.uri});
        EXPECT_EQ(result.has_value(), c.allowed) << c.key << " / " << c.label << " / " << c.uri;
        if (!result) {
            // The key must appear in the refusal exactly as it was asked for, even with the
            // trailing space of "plugin:app|version ".
            EXPECT_NE(result.error().find(c.key), std::string::npos) << "the refusal names the call";
        }
    }
}

// The hundred commands of the capability, and the export sheet's pictures.
TEST(ShellPermissions, TheGrantedSetIsTheCapabilityAndTheSheetPictures) {
    const auto granted = allowed_plugin_commands();
    // This is also the sum of the group counts below (8 + 2 + 4 + 1 + 5 + 22 + 8 + 2 + 1 + 12 + 4
    // + 4 + 28), so together they leave no room for a key outside these groups. Granting a command
    // means changing both this number and its group's.
    EXPECT_EQ(granted.size(), 101u);
    EXPECT_TRUE(std::is_sorted(granted.begin(), granted.end()));
    // Sorting lets equal neighbours pass, so duplicates are looked for separately: a set drops
    // them and would come out smaller.
    EXPECT_EQ(std::set<std::string_view>(granted.begin(), granted.end()).size(), granted.size());
    std::vector<std::pair<std::string, int>> per_group = {
        {"app", 8},     {"dialog", 2},    {"event", 4}, {"export", 1},  {"image", 5},   {"menu", 22},   {"path", 8},
        {"process", 2}, {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 28},
    };
    for (const auto& [group, count] : per_group) {
        // The bar closes the group's name, so a group whose name merely begins with the same
        // letters is not counted along.
        const std::string prefix = "plugin:" + group + "|";
        const auto n =
            std::count_if(granted.begin(), granted.end(), [&](std::string_view k) { return k.starts_with(prefix); });
        EXPECT_EQ(n, count) << group;
    }
    // Nothing that changes a window or opens one is granted.
    for (std::string_view key : granted) {
        // The counts above would not notice one command being exchanged for another of the same
        // group, so the keys themselves are looked at here.
        EXPECT_FALSE(key.starts_with("plugin:window|set_")) << key;
        EXPECT_NE(key, "plugin:window|close");
        EXPECT_FALSE(key.starts_with("plugin:webview|create")) << key;
        // Of the dialogs only the two file choosers pass; a message or question box under any
        // other name fails here.
        EXPECT_FALSE(key.starts_with("plugin:dialog|") && key != "plugin:dialog|open" && key != "plugin:dialog|save")
            << key;
    }
}

// The scheme and host are compared letter by letter from the very start of the address. Capitals
// are refused although URL schemes ignore case, and so is anything before the scheme or a longer
// host name such as localhostx.
TEST(ShellPermissions, OwnPage) {
    EXPECT_TRUE(is_own_page("tarnelo://localhost/index.html"));
    EXPECT_TRUE(is_own_page("tarnelo://localhost#/app"));
    EXPECT_FALSE(is_own_page("tarnelo://localhostx/"));
    EXPECT_FALSE(is_own_page("TARNELO://localhost/"));
    EXPECT_FALSE(is_own_page("xtarnelo://localhost/"));
}

}  // namespace
}  // namespace tarnelo::shell
