// Must not compile: the row names one key, the command takes two arguments.
#include "commands/command_table.h"

namespace tarnelo::commands {
namespace {

Result<bool> two_arguments(const AppHandle&, const std::string&, std::int64_t) { return true; }

constexpr CommandEntry rows[] = {
    command<&two_arguments>("two_arguments", {"only"}),
};

}  // namespace
}  // namespace tarnelo::commands
