// How the shell hands a plugin command to its plugin, and the plugins built
// into this program. No GTK types here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "json/json.h"
#include "shell/app_context.h"

namespace tarnelo::shell {

// What a plugin may ask of the running shell. Main thread only.
class ShellControl {
public:
    virtual ~ShellControl() = default;
    // Ends the event loop; the process then exits with `code`.
    virtual void request_exit(int code) = 0;
    // Ends the event loop; the program then starts itself again.
    virtual void request_restart() = 0;
    // The application context the shell was started with (plugin settings
    // among it).
    virtual const AppContext& app_context() const = 0;
};

// One plugin command call, after the permission check. Answered exactly once
// with resolve or reject; may be answered later (pickers), so plugins keep
// the shared pointer for as long as they need it. Main thread only.
class PluginCall {
public:
    virtual ~PluginCall() = default;
    virtual std::string_view command() const = 0;  // the part after "|"
    virtual const json::Value& args() const = 0;
    // Hands the arguments over, for a plugin that keeps long texts of them;
    // args() is null afterwards.
    virtual json::Value take_args() = 0;
    virtual void resolve(const json::Value& answer) = 0;
    virtual void reject(std::string_view message) = 0;
    // Sends an event on the call's channel; does nothing without one.
    virtual void emit(const json::Value& event) = 0;
    // The calling window (a GtkWindow*), for parenting dialogs.
    virtual void* parent_window() const = 0;
    // The calling web view (a WebKitWebView*); it may be gone once the call
    // is answered later.
    virtual void* web_view() const = 0;
    // The shell that runs the call; it outlives every call.
    virtual ShellControl& shell() const = 0;
};

// Answers true when the plugin has a command of this name (it then owns the
// answer), false when it has none. May keep state of its own between calls.
using PluginHandler = std::function<bool(const std::shared_ptr<PluginCall>& call)>;

// A document that a plugin shows a web view of its own on our scheme.
struct PluginDocument {
    std::string content_type;
    std::string body;
    // The Content-Security-Policy header it is served with.
    std::string content_security_policy;
    // When open: the file whose `file_size` bytes are served in place of
    // `body`, read as they are sent.
    FileDescriptor file;
    std::uint64_t file_size = 0;
    // True: the address is the plugin's, but there is nothing there for
    // this view; the request fails as not found.
    bool not_found = false;
};

// Answers the document at `path` of our scheme (as "/name", as the request
// wrote it: percent-encoded) for the web view `web_view` (a WebKitWebView*)
// when the plugin has one for that view there, or a `not_found` one for an
// address the plugin keeps to itself; nothing otherwise (the page's own
// file is served then). Main thread only.
using PluginServer = std::function<std::optional<PluginDocument>(void* web_view, std::string_view path)>;

struct Plugin {
    std::string_view name;  // the group in "plugin:NAME|command"
    PluginHandler handle;
    // A script the plugin adds to every page (all frames, at document start);
    // empty for none.
    std::string_view page_script;
    // Documents of its own views; empty for none.
    PluginServer serve = {};
};

// The file-dialog plugin: open and save pickers. Its page script replaces
// the page's alert by a call of "plugin:dialog|message" that is not waited
// for, and confirm by a call of "plugin:dialog|confirm" whose promise is the
// answer. In automation mode with TARNELO_TEST_DIALOG_ANSWERS set, the
// pickers answer from that file instead of showing themselves, and each
// request so answered is recorded in the file TARNELO_TEST_DIALOG_REQUESTS
// names, when it names one (see picker_request_record).
Plugin dialog_plugin();
// The process plugin: exit and restart.
Plugin process_plugin();

// True when TARNELO_AUTOMATION is 1: an end-to-end test run drives the
// program.
bool automation_mode();

}  // namespace tarnelo::shell
