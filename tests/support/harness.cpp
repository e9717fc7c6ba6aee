/*
 * Runs commands in the test process and gives each test its own folder and settings. Both call
 * functions end in one helper that passes the payload to the dispatcher and turns the reply into a
 * result, whose text is parsed only when a test asks for it. The isolated fixture owns a temporary
 * folder and points XDG_CONFIG_HOME into it between SetUp and TearDown. That variable belongs to
 * the whole process, so such tests must not run at the same time in one process.
 */
#include "support/harness.h"

#include <cstdlib>
#include <random>

#include "commands/dispatcher.h"

namespace tarnelo::testing {

std::string CallResult::error() const {
    if (ok) return {};
    auto v = json::parse(json);
    // A rejection that is not a JSON string is returned as its raw text, so a failing test still
    // shows it.
    return v && v->is_string() ? v->as_string() : json;
}

json::Value CallResult::value() const {
    auto v = json::parse(json);
    return v ? *v : json::Value();
}

namespace {

CallResult dispatch(std::string_view name, CommandArguments args) {
    static const AppHandle app;
    CallResult result;
    // The callback holds a reference to the local result, so the reply has to arrive before this
    // function returns.
    CommandCall c{std::string(name), std::move(args), &app, [&result](CommandReply reply) {
                      result.ok = reply.has_value();
                      result.json = reply ? std::move(*reply) : std::move(reply.error());
                  }};
    if (!dispatch_command(c)) {
        result.ok = false;
        result.json.clear();
        // Written as a JSON string like other rejections, so error() can unquote it.
        json::write_string(result.json, command_not_found_text(name));
    }
    return result;
}

}  // namespace

CallResult call(std::string_view name, std::string_view args_json) {
    auto args = json::parse(args_json);
    if (!args) {
        // ADD_FAILURE does not stop the test, so the caller goes on with a result that has ok
        // false and empty text.
        ADD_FAILURE() << "test arguments are not JSON: " << args_json;
        return {};
    }
    return dispatch(name, std::move(*args));
}

CallResult call_bytes(std::string_view name) { return dispatch(name, std::string()); }

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("tarnelo-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // create_directory gives false for a name that already exists, so a clash draws new
        // numbers instead of sharing a folder.
        if (std::filesystem::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; give write access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Runs before the increment that enters the folder, so its contents can be listed. Errors
        // go to ec because a destructor must not throw.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void IsolatedTest::SetUp() {
    std::filesystem::create_directories(config_home());
    ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
}

void IsolatedTest::TearDown() { ::unsetenv("XDG_CONFIG_HOME"); }

}  // namespace tarnelo::testing
