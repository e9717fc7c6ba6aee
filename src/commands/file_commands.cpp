#include "commands/command_table.h"

namespace tarnelo::commands {

std::span<const CommandEntry> file_commands() {
    return {};
}

}  // namespace tarnelo::commands
