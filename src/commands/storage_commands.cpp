#include "commands/command_table.h"

namespace tarnelo::commands {

std::span<const CommandEntry> storage_commands() {
    return {};
}

}  // namespace tarnelo::commands
