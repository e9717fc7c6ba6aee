// How the shell hands a plugin command to its plugin, and the plugins built
// into this program. No GTK types here.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "commands/json.h"
#include "shell/app_context.h"

namespace tarnelo::shell {

// One plugin command call, after the permission check. Answered exactly once
// with resolve or reject; may be answered later (pickers), so plugins keep
// the shared pointer for as long as they need it.
class PluginCall {
public:
    virtual ~PluginCall() = default;
    virtual std::string_view command() const = 0;  // the part after "|"
    virtual const json::Value& args() const = 0;
    virtual void resolve(const json::Value& answer) = 0;
    virtual void reject(std::string_view message) = 0;
    // Sends an event on the call's channel; does nothing without one.
    virtual void emit(const json::Value& event) = 0;
    // The calling window (a GtkWindow*), for parenting dialogs.
    virtual void* parent_window() const = 0;
};

// Answers true when the plugin has a command of this name (it then owns the
// answer), false when it has none.
using PluginHandler = bool (*)(const std::shared_ptr<PluginCall>& call);

struct Plugin {
    std::string_view name;  // the group in "plugin:NAME|command"
    PluginHandler handle = nullptr;
    // A script the plugin adds to every page (all frames, at document start);
    // empty for none.
    std::string_view page_script;
    // Called once with the application context when the shell starts the
    // plugin, before any of its commands; none for a plugin without
    // settings.
    void (*setup)(const AppContext& context) = nullptr;
};

// The file-dialog plugin: open and save pickers. Its page script replaces
// the page's alert by a call of "plugin:dialog|message" that is not waited
// for, and confirm by a call of "plugin:dialog|confirm" whose promise is the
// answer.
Plugin dialog_plugin();
// The process plugin: exit and restart.
Plugin process_plugin();

// True when TARNELO_AUTOMATION is 1: an end-to-end test run drives the
// program.
bool automation_mode();

// Ends the event loop; the process then exits with `code`.
void request_exit(int code);
// Ends the event loop; the program then starts itself again.
void request_restart();

}  // namespace tarnelo::shell
