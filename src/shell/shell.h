// The window shell: start-up and the event loop.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "shell/app_context.h"
#include "shell/plugin.h"

namespace tarnelo::shell {

using CommandHandler = bool (*)(CommandCall& call);

// What the shell is started with: the plugins in order and the handler of
// every call whose name does not begin with "plugin:".
struct ShellBuilder {
    std::vector<Plugin> plugins;
    CommandHandler command_handler = nullptr;

    ShellBuilder& plugin(Plugin p) {
        plugins.push_back(p);
        return *this;
    }
    ShellBuilder& invoke_handler(CommandHandler h) {
        command_handler = h;
        return *this;
    }
};

// How the event loop ended.
struct ShellExit {
    int code = 0;
    bool restart = false;
};

// Builds the application, creates the window of `context`, loads its page and
// runs the event loop on the calling thread until the application exits.
// Fails (before any window exists) when the display or the web view runtime
// cannot be started.
std::expected<ShellExit, std::string> run_shell(ShellBuilder builder, const AppContext& context);

// The program's entry: start-up, event loop, exit code (101 when start-up
// stops).
int launch(int argc, char** argv);

}  // namespace tarnelo::shell
