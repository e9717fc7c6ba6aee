// The one handler of backend command calls.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <variant>

#include "json/json.h"
#include "storage/app_handle.h"

namespace tarnelo {

// A call's argument body: a JSON value, or raw bytes when the call carries
// bytes instead of JSON.
using CommandArguments = std::variant<json::Value, std::string>;

// What a call is answered with: the answer body (compact JSON text), or the
// rejection value (JSON text; this program always rejects with a JSON string).
using CommandReply = std::expected<std::string, std::string>;

struct CommandCall {
    std::string name;
    CommandArguments arguments;
    const AppHandle* app = nullptr;               // taken from the calling web view
    std::function<void(CommandReply)> responder;  // used exactly once
};

// Answers `call` and returns true when its name is one of the backend
// commands (exact, case-sensitive). Returns false and leaves the call
// unanswered otherwise; the shell then rejects it with "Command NAME not
// found". The arguments' texts and lists are taken over by the command, so a
// call's arguments are left emptied once it is answered. Never throws.
bool dispatch_command(CommandCall& call);

// The shell's rejection text for a name that is no command.
std::string command_not_found_text(std::string_view name);

// The command table as one line of JSON, in the table's order:
// {"commands":[{"name":"login","arguments":[{"key":"account","kind":"string"},
// ...],"answer":"Teacher"}, ...]}. Argument kinds are "string", "integer",
// "optional string", "optional integer", "list of integers", "list of R" and
// "record R"; answers "true", "string", "R" and "array of R", R being a
// record's name. The page's tests check its command client against it.
std::string describe_commands();

}  // namespace tarnelo
