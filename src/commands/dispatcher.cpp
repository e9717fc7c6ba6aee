/*
 * Finds a command's row by name, runs it and hands the answer to the call's responder. The
 * subsystems' tables are joined once in their declared order for the description, and once sorted
 * for the lookup. The row's own function decodes the arguments and calls the implementation, using
 * the message texts defined here.
 */
#include "commands/dispatcher.h"

#include <algorithm>
#include <vector>

#include "commands/command_table.h"

namespace tarnelo {

namespace commands::detail {

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

// The reason is often one of the two texts above, so a missing key reads: invalid args `account`
// for command `login`: command login missing required key account. Note that the key comes before
// the command here.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace commands::detail

namespace {

// Every command row in the order of the command table.
std::vector<commands::CommandEntry> all_rows() {
    std::vector<commands::CommandEntry> all;
    for (auto table : {commands::storage_commands(), commands::question_commands(), commands::file_commands()}) {
        all.insert(all.end(), table.begin(), table.end());
    }
    return all;
}

// Every command row, sorted by name for an exact binary search.
const std::vector<commands::CommandEntry>& command_index() {
    // Built on the first call and kept; initialization of a local static is thread-safe, and the
    // rows are not changed afterwards.
    static const std::vector<commands::CommandEntry> index = [] {
        std::vector<commands::CommandEntry> all = all_rows();
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return all;
    }();
    return index;
}

}  // namespace

bool dispatch_command(CommandCall& call) {
    const auto& index = command_index();
    auto it = std::lower_bound(index.begin(), index.end(), call.name,
                               [](const commands::CommandEntry& e, const std::string& n) { return e.name < n; });
    // lower_bound yields the first name not less than the one sought, which may be a different
    // command, so equality is checked before anything runs.
    if (it == index.end() || it->name != call.name) return false;

    // Stands in when the call carries no handle, since run takes a reference.
    static const AppHandle default_app;
    const AppHandle& app = call.app != nullptr ? *call.app : default_app;
    commands::Outcome outcome = it->run(*it, app, call.arguments);
    CommandReply reply;
    if (outcome) {
        reply = std::move(*outcome);
    } else {
        std::string rejection;
        // A successful body is already JSON, but the rejection is plain text and is quoted and
        // escaped here.
        json::write_string(rejection, outcome.error());
        reply = std::unexpected(std::move(rejection));
    }
    // Without a responder the command has still run, and the result is still true.
    if (call.responder) call.responder(std::move(reply));
    return true;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string describe_commands() {
    std::string out = "{\"commands\":[";
    bool first = true;
    // Uses the unsorted rows, because the description promises the table's order.
    for (const commands::CommandEntry& row : all_rows()) {
        if (!first) out += ',';
        first = false;
        row.describe(row, out);
    }
    out += "]}";
    return out;
}

}  // namespace tarnelo
