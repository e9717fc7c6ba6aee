// The file-dialog and process plugins.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/dialog_options.h"
#include "shell/gobject_ptr.h"
#include "shell/plugin.h"

namespace tarnelo::shell {

namespace {

// ---- file pickers ------------------------------------------------------------

// A file named by an environment variable, only in a test run.
const char* test_file(const char* variable) {
    // The variable is not even looked up outside automation mode, so one left set has no effect on
    // a normal run. An empty value counts as unset.
    if (!automation_mode()) return nullptr;
    const char* path = std::getenv(variable);
    return path != nullptr && *path != '\0' ? path : nullptr;
}

// In a test run the pickers answer from the file named by
// TARNELO_TEST_DIALOG_ANSWERS, one array element per picker shown, and
// record what they were asked in the file named by
// TARNELO_TEST_DIALOG_REQUESTS.
struct ScriptedPickers {
    // Both names are read once, when the struct is built, and null answers makes show_picker use
    // real dialogs. The pointers belong to the environment, so nothing may change these variables
    // while the plugin lives.
    const char* answers = test_file("TARNELO_TEST_DIALOG_ANSWERS");
    const char* requests = test_file("TARNELO_TEST_DIALOG_REQUESTS");
    // Index of the next answer. A call with unreadable options does not use one up.
    std::size_t used = 0;
};

// Made by show_picker for a dialog on screen and deleted by on_picker_response.
struct PendingPicker {
    std::shared_ptr<PluginCall> call;
    Owned<GtkFileChooserNative> dialog;
    bool multiple = false;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Taking ownership first means the call reference and the dialog are released however this
    // handler ends.
    std::unique_ptr<PendingPicker> pending(static_cast<PendingPicker*>(data));
    json::Value answer;
    // Any other response, such as cancel, keeps the default value, so a cancelled picker still
    // resolves and is not rejected.
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        json::Array paths;
        for (GSList* f = files; f != nullptr; f = f->next) {
            paths.emplace_back(std::string(static_cast<const char*>(f->data)));
        }
        // GTK hands over both the list and its strings; the paths were copied above, so freeing
        // them here is fine.
        g_slist_free_full(files, g_free);
        // The shape follows the request and not the number chosen: one file picked with multiple
        // set is still an array of one.
        if (pending->multiple) {
            answer = json::Value(std::move(paths));
        } else if (!paths.empty()) {
            answer = std::move(paths.front());
        }
    }
    pending->call->resolve(answer);
}

void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
    // The error_code overloads turn a failed lookup into false where the others would throw. The
    // code itself is not read.
    std::error_code ec;
    const std::filesystem::path p(path);
    if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
        return;
    }
    // The file to save need not exist yet, so folder and name are set apart: "/tmp/out.txt" opens
    // "/tmp" with "out.txt" suggested. With a missing folder the name is still suggested.
    if (saving) {
        if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        }
        if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else if (std::filesystem::exists(p, ec)) {
        // An existing file is preselected; a missing one falls back to its folder, and failing
        // that the chooser keeps its own start folder.
        gtk_file_chooser_set_filename(chooser, p.c_str());
    } else if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
}

void show_picker(ScriptedPickers& scripted, const std::shared_ptr<PluginCall>& call, bool saving) {
    auto options = read_picker_options(call->args());
    if (!options) {
        call->reject(options.error());
        return;
    }
    const bool multiple = !saving && options->multiple;

    if (scripted.answers != nullptr) {
        // Default-constructed means success, so without a requests file there is no recording
        // error to report below.
        std::expected<void, std::string> recorded;
        if (scripted.requests != nullptr) {
            recorded =
                append_picker_request(scripted.requests, picker_request_record(saving ? "save" : "open", *options));
        }
        // The index advances even when recording or reading fails, so later pickers still line up
        // with their own array elements.
        auto answer = scripted_picker_answer(scripted.answers, scripted.used++);
        // An error from reading the answer wins; a recording error is reported only when the
        // answer itself was read.
        if (answer && !recorded) answer = std::unexpected(recorded.error());
        if (answer) answer = normalise_picker_answer(*answer, multiple);
        if (answer) {
            call->resolve(*answer);
        } else {
            call->reject(answer.error());
        }
        return;
    }

    // Saving is tested first, so a save call gets a save chooser whatever directory says.
    const GtkFileChooserAction action = saving               ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = options->title.value_or(saving ? "保存" : "打开");
    auto dialog = adopt(gtk_file_chooser_native_new(title.c_str(), static_cast<GtkWindow*>(call->parent_window()),
                                                    action, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options->directory) {
        for (const FileFilter& f : options->filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& ext : f.extensions)
                gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
        }
    }
    if (options->default_path) apply_default_path(chooser, *options->default_path, saving);
    // Taken before dialog is moved into the pending picker, which leaves the local pointer empty.
    // The object itself stays where it is.
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog.get());
    gtk_native_dialog_set_modal(native, TRUE);

    // The pending picker owns the dialog until its answer.
    auto* pending = new PendingPicker{call, std::move(dialog), multiple};
    g_signal_connect(native, "response", G_CALLBACK(on_picker_response), pending);
    // Returns at once; the answer comes later from the main loop, through on_picker_response.
    gtk_native_dialog_show(native);
}

// True means the call is taken care of, even if show_picker rejected it. Other names, message and
// confirm among them, give false, and handle_plugin_call then rejects them.
bool dialog_commands(ScriptedPickers& scripted, const std::shared_ptr<PluginCall>& call) {
    if (call->command() == "open") {
        show_picker(scripted, call, false);
    } else if (call->command() == "save") {
        show_picker(scripted, call, true);
    } else {
        return false;
    }
    return true;
}

// The page's alert and confirm go to the dialog plugin's message and confirm
// commands, through the same handler the page's own calls use. Whatever the
// shell refuses shows nothing: alert drops the refusal, confirm's promise
// rejects with it.
constexpr std::string_view dialog_page_script = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tarnelo;
  if (!handler) return;
  const call = (cmd, args) => handler.postMessage({ cmd, args }).then((reply) => {
    if (reply !== null && typeof reply === 'object' && 'err' in reply) throw reply.err;
    return reply !== null && typeof reply === 'object' ? reply.ok : reply;
  });
  const text = (message) => (message === undefined ? '' : String(message));
  window.alert = function alert(message) {
    call('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = function confirm(message) {
    return call('plugin:dialog|confirm', { message: text(message) });
  };
})();)js";

// ---- process -------------------------------------------------------------------

bool process_commands(const std::shared_ptr<PluginCall>& call) {
    if (call->command() == "exit") {
        int code = 0;
        if (const json::Value* c = call->args().find("code"); c != nullptr && !c->is_null()) {
            // Accepts what fits a 32-bit int: 2147483647 passes and 2147483648 is rejected. A
            // missing or null code has already settled on 0.
            if (c->is_unsigned() && c->as_unsigned() <= 2147483647) {
                code = static_cast<int>(c->as_unsigned());
            } else if (c->is_negative() && c->as_negative() >= -2147483647 - 1) {
                // The lower bound is written as a subtraction because 2147483648 does not fit an
                // int.
                code = static_cast<int>(c->as_negative());
            } else {
                call->reject("invalid args `code` for command `exit`: expected a 32-bit exit code");
                // The call is already answered, so this must be true.
                return true;
            }
        }
        // Answered before the exit is asked for, so that the reply is sent while the event loop
        // still runs.
        call->resolve(json::Value());
        call->shell().request_exit(code);
    } else if (call->command() == "restart") {
        call->resolve(json::Value());
        call->shell().request_restart();
    } else {
        return false;
    }
    return true;
}

}  // namespace

Plugin dialog_plugin() {
    // Shared and not copied, because handle_plugin_call copies the handler for each call; with a
    // counter per copy, every picker would get the first answer.
    auto scripted = std::make_shared<ScriptedPickers>();
    return {"dialog", [scripted](const auto& call) { return dialog_commands(*scripted, call); }, dialog_page_script};
}

Plugin process_plugin() { return {"process", &process_commands, {}}; }

}  // namespace tarnelo::shell
