// The window, its web view, our own scheme and the call channel.
#include "shell/shell.h"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "shell/gobject_ptr.h"
#include "shell/ipc.h"
#include "shell/ipc_value.h"
#include "shell/page_ends.h"
#include "shell/page_notices.h"
#include "shell/permissions.h"
#include "shell/serving.h"
#include "storage/app_handle.h"
#include "tarnelo_version.h"

namespace tarnelo::shell {

namespace {

// The running shell: every signal handler reaches it through its user data.
struct Shell final : ShellControl {
    ShellBuilder builder;
    const AppContext* context = nullptr;
    AppHandle app;
    Owned<WebKitWebContext> web_context;
    GtkWindow* window = nullptr;  // owned by GTK while it is shown
    WebKitWebView* view = nullptr;
    bool automation = false;
    ShellExit exit;
    // The page shown in the main view: a new number with every document
    // loaded and every end of its web process. Answers and events go only
    // to the page that asked for them.
    std::uint64_t page = 0;
    std::string page_uri;  // the main view's last address of our own
    PageEnds page_ends;
    std::unique_ptr<PageNotices> notices;  // while the window lives

    void request_exit(int code) override {
        exit.code = code;
        // Quitting from an idle callback lets the running handler finish first, so a plugin can go
        // on after this call and its reply is not cut off. The callback needs no data, because
        // gtk_main_quit acts on the innermost loop.
        g_idle_add(
            +[](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
    void request_restart() override {
        // The flag is what tells a restart from an exit with code 0.
        exit.restart = true;
        request_exit(0);
    }
    const AppContext& app_context() const override { return *context; }
};

bool automation_enabled() {
    const char* v = std::getenv("TARNELO_AUTOMATION");
    return v != nullptr && std::string_view(v) == "1";
}

std::string start_uri(const AppContext& context) {
    return std::string(own_origin) + "/" + std::string(context.window.url);
}

// ---- our own scheme -------------------------------------------------------

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    // WebKit does not take the error over, so it is freed when this function returns.
    auto error = adopt<g_error_free>(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Answers `request` with the `size` bytes of `stream`, their content type
// and the policy header.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                        const std::string& content_type, std::string_view policy) {
    auto response = adopt(webkit_uri_scheme_response_new(stream, size));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(own_origin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(policy).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers `request` with `body` (taken over), its content type and the
// policy header.
void finish_with_body(WebKitURISchemeRequest* request, std::string body, const std::string& content_type,
                      std::string_view policy) {
    auto* held = new std::string(std::move(body));
    auto bytes = adopt<g_bytes_unref>(g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    finish_with_stream(request, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get())), content_type, policy);
}

// Answers `request` with a plugin's document: its body, or its file read as
// it is sent.
void finish_with_document(WebKitURISchemeRequest* request, PluginDocument document) {
    if (document.not_found) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    if (document.file.get() < 0) {
        return finish_with_body(request, std::move(document.body), document.content_type,
                                document.content_security_policy);
    }
    const int fd = ::dup(document.file.get());
    if (fd < 0) return finish_with_error(request, G_IO_ERROR_FAILED, "the file cannot be served");
    auto stream = adopt(g_unix_input_stream_new(fd, TRUE));
    finish_with_stream(request, stream.get(), static_cast<gint64>(document.file_size), document.content_type,
                       document.content_security_policy);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const Shell& shell = *static_cast<const Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_own_page(uri)) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    const std::string_view url_path = path != nullptr ? path : "";
    // A plugin's own view may be shown a document of the plugin's.
    WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
    for (const Plugin& p : shell.builder.plugins) {
        if (!p.serve) continue;
        if (auto document = p.serve(from, url_path)) return finish_with_document(request, std::move(*document));
    }
    auto served = serve_request(*shell.context->assets, url_path);
    if (!served) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
        return;
    }
    if (!*served) {
        finish_with_error(request, G_IO_ERROR_FAILED, served->error());
        return;
    }
    finish_with_body(request, std::move((*served)->body), (*served)->content_type, content_security_policy);
}

// ---- the call channel ----------------------------------------------------

// The page a call came from; its answer and events are for that page alone,
// never for one loaded after it in the same view.
class PageTicket {
public:
    explicit PageTicket(const Shell& shell) : now_(&shell.page), page_(shell.page) {}
    bool current() const { return *now_ == page_; }
    std::uint64_t page() const { return page_; }

private:
    const std::uint64_t* now_;
    std::uint64_t page_;
};

// One call's reply object; answers once, whether now or later, and only
// while its page is shown.
class Reply {
public:
    Reply(WebKitScriptMessageReply* reply, JSCContext* context, PageTicket ticket)
        : reply_(webkit_script_message_reply_ref(reply)), context_(share(context)), ticket_(ticket) {}
    ~Reply() {
        if (reply_) send(err_text_envelope("the call was dropped without an answer"));
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    const PageTicket& ticket() const { return ticket_; }

    // `envelope` is the JSON text {"ok":...} or {"err":...}.
    void send(const std::string& envelope) {
        if (!reply_) return;
        if (!ticket_.current()) {
            reply_.reset();
            record_window_event(json::Value(
                json::Object{{"event", json::Value("answer-dropped")}, {"page", json::Value(ticket_.page())}}));
            return;
        }
        if (auto value = adopt(jsc_value_new_from_json(context_.get(), envelope.c_str()))) {
            webkit_script_message_reply_return_value(reply_.get(), value.get());
        } else {
            webkit_script_message_reply_return_error_message(reply_.get(), "the answer is not JSON");
        }
        reply_.reset();
    }

private:
    Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    Owned<JSCContext> context_;
    PageTicket ticket_;
};

// Events to the page's channel ID, while the view lives and shows that page.
class Channel {
public:
    Channel(WebKitWebView* view, std::uint64_t id, PageTicket ticket) : id_(id), ticket_(ticket) {
        g_set_weak_pointer(&view_, view);
    }
    ~Channel() { g_clear_weak_pointer(&view_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void send(const json::Value& event) {
        if (view_ == nullptr) return;
        if (!ticket_.current()) {
            record_window_event(json::Value(json::Object{{"event", json::Value("channel-event-dropped")},
                                                         {"page", json::Value(ticket_.page())},
                                                         {"channel", json::Value(id_)}}));
            return;
        }
        const std::string script = channel_event_script(id_, event);
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

private:
    WebKitWebView* view_ = nullptr;
    std::uint64_t id_;
    PageTicket ticket_;
};

class ShellPluginCall final : public PluginCall {
public:
    ShellPluginCall(Shell& shell, WebKitWebView* view, std::string command, json::Value args,
                    std::unique_ptr<Reply> reply, std::unique_ptr<Channel> channel)
        : shell_(shell),
          view_(view),
          command_(std::move(command)),
          args_(std::move(args)),
          reply_(std::move(reply)),
          channel_(std::move(channel)) {}

    std::string_view command() const override { return command_; }
    const json::Value& args() const override { return args_; }
    json::Value take_args() override { return std::exchange(args_, json::Value()); }
    void resolve(const json::Value& answer) override {
        // Written once, straight into its envelope: an answer may be long.
        std::string envelope = "{\"ok\":";
        json::write(envelope, answer);
        envelope += '}';
        reply_->send(envelope);
    }
    void reject(std::string_view message) override { reply_->send(err_text_envelope(message)); }
    void emit(const json::Value& event) override {
        if (channel_) channel_->send(event);
    }
    void* parent_window() const override { return shell_.window; }
    void* web_view() const override { return view_; }
    ShellControl& shell() const override { return shell_; }

private:
    Shell& shell_;
    WebKitWebView* view_;
    std::string command_;
    json::Value args_;
    std::unique_ptr<Reply> reply_;
    std::unique_ptr<Channel> channel_;
};

json::Value size_answer(int width, int height) {
    return json::Value(json::Object{{"height", json::Value(static_cast<std::int64_t>(height))},
                                    {"width", json::Value(static_cast<std::int64_t>(width))}});
}

// The app group's queries; false for a command it does not have.
bool app_group(const AppContext& c, const std::shared_ptr<PluginCall>& call) {
    const std::string_view cmd = call->command();
    if (cmd == "version") {
        call->resolve(json::Value(std::string(c.version)));
    } else if (cmd == "name") {
        call->resolve(json::Value(std::string(c.product_name)));
    } else if (cmd == "identifier") {
        call->resolve(json::Value(std::string(c.identifier)));
    } else if (cmd == "shell_version") {
        // These functions report the WebKit library loaded at run time, which may differ from the
        // headers used for the build.
        const std::string v = std::to_string(webkit_get_major_version()) + "." +
                              std::to_string(webkit_get_minor_version()) + "." +
                              std::to_string(webkit_get_micro_version());
        call->resolve(json::Value(v));
    } else if (cmd == "bundle_type") {
        call->resolve(json::Value());
    } else if (cmd == "supports_multiple_windows") {
        call->resolve(json::Value(false));
    } else {
        return false;
    }
    return true;
}

// The window group's read-only queries about the calling window.
bool window_group(const std::shared_ptr<PluginCall>& call) {
    GtkWindow* w = static_cast<GtkWindow*>(call->parent_window());
    // After the window has closed there is nothing to ask, and the caller rejects the command as
    // not available.
    if (w == nullptr) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // A window that is not yet realized has no GdkWindow; the empty state then makes is_minimized
    // and is_fullscreen answer false.
    const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
    // GTK measures in logical pixels and the size answers are in device pixels: a width of 800 at
    // scale 2 is reported as 1600.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    const std::string_view cmd = call->command();
    if (cmd == "title") {
        const char* t = gtk_window_get_title(w);
        call->resolve(json::Value(std::string(t != nullptr ? t : "")));
    } else if (cmd == "is_maximized") {
        call->resolve(json::Value(static_cast<bool>(gtk_window_is_maximized(w))));
    } else if (cmd == "is_minimized") {
        call->resolve(json::Value((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
    } else if (cmd == "is_fullscreen") {
        call->resolve(json::Value((state & GDK_WINDOW_STATE_FULLSCREEN) != 0));
    } else if (cmd == "is_visible") {
        call->resolve(json::Value(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))));
    } else if (cmd == "is_focused") {
        call->resolve(json::Value(static_cast<bool>(gtk_window_is_active(w))));
    } else if (cmd == "is_resizable") {
        call->resolve(json::Value(static_cast<bool>(gtk_window_get_resizable(w))));
    } else if (cmd == "is_decorated") {
        call->resolve(json::Value(static_cast<bool>(gtk_window_get_decorated(w))));
    } else if (cmd == "scale_factor") {
        call->resolve(json::Value(static_cast<double>(scale)));
    } else if (cmd == "inner_size") {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w), &a);
        call->resolve(size_answer(a.width * scale, a.height * scale));
    } else if (cmd == "outer_size") {
        int width = 0;
        int height = 0;
        gtk_window_get_size(w, &width, &height);
        call->resolve(size_answer(width * scale, height * scale));
    } else {
        return false;
    }
    return true;
}

void handle_plugin_call(Shell& shell, PageCall call, std::unique_ptr<Reply> reply, WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    const CallOrigin origin{shell.context->window.label, uri != nullptr ? uri : ""};
    if (auto allowed = check_plugin_call(call.cmd, origin); !allowed) {
        reply->send(err_text_envelope(allowed.error()));
        return;
    }
    const PluginCommandName name = split_plugin_command(call.cmd);

    std::unique_ptr<Channel> channel;
    if (call.channel) channel = std::make_unique<Channel>(view, *call.channel, reply->ticket());
    auto plugin_call = std::make_shared<ShellPluginCall>(shell, view, std::string(name.command), std::move(call.args),
                                                         std::move(reply), std::move(channel));

    PluginHandler handler;
    if (name.group == "app") {
        handler = [&shell](const auto& c) { return app_group(*shell.context, c); };
    }
    if (name.group == "window") handler = &window_group;
    for (const Plugin& p : shell.builder.plugins) {
        if (p.name == name.group) handler = p.handle;
    }
    if (!handler || !handler(plugin_call)) {
        plugin_call->reject(call.cmd + " is not available in this application");
    }
}

void handle_backend_call(Shell& shell, PageCall call, Reply& reply) {
    // The answer function borrows reply, which on_script_message destroys as it returns. A backend
    // command must therefore answer before its handler returns, unlike a plugin command.
    CommandCall command{call.cmd, CommandArguments(std::move(call.args)), &shell.app,
                        [&reply](CommandReply r) { reply.send(r ? ok_envelope(*r) : err_envelope(r.error())); }};
    // The handler's false means that it does not know the command. A null handler is treated the
    // same way.
    if (shell.builder.command_handler == nullptr || !shell.builder.command_handler(command)) {
        reply.send(err_text_envelope(command_not_found_text(call.cmd)));
    }
}

// One view's calls: the shell and the view that the call came from.
struct ViewCalls {
    Shell* shell;
    // Borrowed, with no reference taken. The struct is freed together with its signal connection
    // in create_view.
    WebKitWebView* view;
};

gboolean on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    const ViewCalls& calls = *static_cast<const ViewCalls*>(data);
    auto answer = std::make_unique<Reply>(reply, jsc_value_get_context(value), PageTicket(*calls.shell));
    // Measured where it is and refused beyond the channel's bounds before
    // anything of it is copied; read without a JSON text in between.
    auto call = read_page_message(value);
    if (!call) {
        answer->send(err_text_envelope(call.error()));
        return TRUE;
    }
    if (is_plugin_command(call->cmd)) {
        handle_plugin_call(*calls.shell, std::move(*call), std::move(answer), calls.view);
    } else {
        handle_backend_call(*calls.shell, std::move(*call), *answer);
    }
    return TRUE;
}

// ---- navigation and script dialogs ----------------------------------------

bool may_navigate_to(const Shell& shell, const char* uri) {
    if (uri == nullptr) return false;
    if (is_own_page(uri)) return true;
    // WebDriver sessions start on the empty page.
    return shell.automation && std::string_view(uri) == "about:blank";
}

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const Shell& shell = *static_cast<const Shell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Links and scripts that ask for a new window are dropped here, whatever their target,
        // before on_create would be asked.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        // Ignoring leaves the current page in place, so a click on an outside https link does
        // nothing.
        if (may_navigate_to(shell, webkit_uri_request_get_uri(request))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    // Response decisions are left to WebKit's default handling.
    return FALSE;
}

GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/, gpointer /*data*/) {
    return nullptr;  // no new windows
}

// The page asked to close (window.close(), or a WebDriver session closing
// the window): the window closes as its own close button closes it, and the
// program ends with it.
void on_view_close(WebKitWebView* /*view*/, gpointer data) {
    const Shell& shell = *static_cast<const Shell*>(data);
    if (shell.window != nullptr) gtk_window_close(shell.window);
}

// The dialog plugin's page script takes alert and confirm over; should one
// still reach the web view, it shows nothing (confirm answers false). prompt
// and the leave-page question are the web view's own.
gboolean on_script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog, gpointer /*data*/) {
    // TRUE stops WebKit from showing its own dialog, FALSE lets it do so.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            return TRUE;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            return TRUE;
        default:
            return FALSE;
    }
}

// ---- the page's life --------------------------------------------------------

// A new document in the main view is a new page: what the one before asked
// for is no longer answered.
void on_page_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<Shell*>(data)->page;
}

void on_page_uri_changed(WebKitWebView* view, GParamSpec* /*spec*/, gpointer data) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && is_own_page(uri)) static_cast<Shell*>(data)->page_uri = uri;
}

// Loads the page again at its last address. The view it showed is in the
// address, so the page opens that view again and keeps its login there (a
// start opens the login view because its address names no view).
void load_page_again(Shell& shell) {
    const std::string uri = shell.page_uri.empty() ? start_uri(*shell.context) : shell.page_uri;
    webkit_web_view_load_uri(shell.view, uri.c_str());
}

// The main view's web process ended (a crash, the out-of-memory killer, its
// memory limit): the page is loaded again and the bar says so, unless it
// ended too often, when the notice asks the teacher instead.
void on_web_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    // Ended on purpose by a call of this program's own (it makes none), or
    // as the window closes.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || shell.view == nullptr || !shell.notices) return;
    ++shell.page;
    const bool again = shell.page_ends.ended(PageEnds::Clock::now());
    record_window_event(json::Value(json::Object{
        {"event", json::Value("page-ended")},
        {"reason", json::Value(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed")},
        {"reloaded", json::Value(again)},
    }));
    if (again) {
        shell.notices->show_reloaded();
        load_page_again(shell);
    } else {
        shell.notices->show_stopped();
    }
}

// ---- the window -------------------------------------------------------------

WebKitWebView* create_view(Shell& shell, bool controlled_by_automation) {
    auto manager = adopt(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context.get(),
                                              "user-content-manager", manager.get(), "is-controlled-by-automation",
                                              controlled_by_automation ? TRUE : FALSE, nullptr));
    g_signal_connect_data(
        manager.get(), "script-message-with-reply-received::tarnelo", G_CALLBACK(on_script_message),
        new ViewCalls{&shell, view}, +[](gpointer calls, GClosure*) { delete static_cast<ViewCalls*>(calls); },
        GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "tarnelo", nullptr);
    // First of all: the page's messages to the shell are measured in the page.
    const std::string channel_script = channel_page_script();
    auto bounds = adopt<webkit_user_script_unref>(
        webkit_user_script_new(channel_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager.get(), bounds.get());
    for (const Plugin& p : shell.builder.plugins) {
        if (p.page_script.empty()) continue;
        const std::string source(p.page_script);
        auto script = adopt<webkit_user_script_unref>(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(manager.get(), script.get());
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &shell);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_page_load_changed), &shell);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_page_uri_changed), &shell);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
    return view;
}

void create_window(Shell& shell, bool controlled_by_automation) {
    const WindowConfig& config = shell.context->window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
    gtk_window_set_role(GTK_WINDOW(window), std::string(config.label).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto& closed = *static_cast<Shell*>(data);
                         closed.window = nullptr;
                         closed.view = nullptr;
                         closed.notices.reset();
                         gtk_main_quit();
                     }),
                     &shell);

    WebKitWebView* view = create_view(shell, controlled_by_automation);
    shell.notices = std::make_unique<PageNotices>(GTK_WIDGET(view), [&shell] {
        shell.page_ends.clear();
        shell.notices->show_page();
        load_page_again(shell);
    });
    gtk_container_add(GTK_CONTAINER(window), shell.notices->content());
    shell.window = GTK_WINDOW(window);
    shell.view = view;
    webkit_web_view_load_uri(view, start_uri(*shell.context).c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

// One automation session: its shell, and whether it was given the window.
struct SessionWindow {
    Shell* shell;
    bool given = false;
};

// One window only, given once to each session: a later session (WebKit ends
// a session when the page's process ends) drives the same window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession* /*session*/, gpointer data) {
    auto& session = *static_cast<SessionWindow*>(data);
    if (session.given) return nullptr;
    session.given = true;
    if (session.shell->view == nullptr) create_window(*session.shell, true);
    return session.shell->view;
}

void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer data) {
    const AppContext& c = *static_cast<Shell*>(data)->context;
    auto info = adopt<webkit_application_info_unref>(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), std::string(c.package_name).c_str());
    webkit_application_info_set_version(info.get(), version_major, version_minor, version_patch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect_data(
        session, "create-web-view", G_CALLBACK(on_automation_create_view), new SessionWindow{static_cast<Shell*>(data)},
        +[](gpointer window, GClosure*) { delete static_cast<SessionWindow*>(window); }, GConnectFlags{});
}

void set_default_icon(const AppContext& context) {
    // The pixbuf below trusts the sizes it is given, so fewer bytes would be read past their end.
    // Four bytes per pixel are expected: an edge of 32 would need 4096. With any other size the
    // program goes without an icon.
    if (context.icon_rgba.size() != static_cast<std::size_t>(window_icon_size * window_icon_size * 4)) return;
    // The pixels are not copied and no free function is given, so the context's icon bytes must
    // outlive the icon.
    auto icon = adopt(gdk_pixbuf_new_from_data(context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
                                               window_icon_size, window_icon_size * 4, nullptr, nullptr));
    gtk_window_set_default_icon(icon.get());
}

Owned<WebKitWebContext> create_web_context(Shell& shell) {
    const std::string id(shell.context->identifier);
    // Each identifier gets its own folder under the user's data and cache directories, which keeps
    // the page's stored data apart from other programs'.
    auto data_dir = adopt<g_free>(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
    auto cache_dir = adopt<g_free>(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
    auto data = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.get(), "base-cache-directory",
                                                      cache_dir.get(), nullptr));
    auto web = adopt(webkit_web_context_new_with_website_data_manager(data.get()));

    // Passes the Shell's address with nothing to release it, so the Shell must stay in place for
    // as long as this context answers requests.
    webkit_web_context_register_uri_scheme(web.get(), std::string(own_scheme).c_str(), on_scheme_request, &shell,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web.get());
    // Keeps WebKit from treating our own files as insecure content.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(own_scheme).c_str());
    // Not registered as local: a local page may show the disk's files through
    // file: URLs, and the page reads library files only through the backend.
    // The page's module script and style sheet are crossorigin requests.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(own_scheme).c_str());
    return web;
}

}  // namespace

std::expected<ShellExit, std::string> run_shell(ShellBuilder builder, const AppContext& context) {
    // Both names are set before GTK starts, because it derives the window class from the program
    // name.
    g_set_prgname(std::string(context.identifier).c_str());
    g_set_application_name(std::string(context.product_name).c_str());
    // gtk_init would end the process without a display; this form lets the caller report the
    // error.
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("failed to initialize GTK: cannot open the display");
    }
    // Checked up front because serve_request falls back to this file for every unknown path;
    // without it the window would open on nothing.
    if (context.assets == nullptr || context.assets->find("/index.html") == nullptr) {
        return std::unexpected("the page assets hold no /index.html");
    }

    // Lives on this stack frame while handlers hold its address, so it must not be moved, and the
    // event loop has to end before this function does.
    Shell shell;
    shell.builder = std::move(builder);
    shell.context = &context;
    shell.app.identifier = std::string(context.identifier);
    shell.automation = automation_enabled();

    set_default_icon(context);
    shell.web_context = create_web_context(shell);
    // In a test run the loop starts with no window, and one is made when the driver asks for it.
    if (shell.automation) {
        webkit_web_context_set_automation_allowed(shell.web_context.get(), TRUE);
        g_signal_connect(shell.web_context.get(), "automation-started", G_CALLBACK(on_automation_started), &shell);
    } else {
        create_window(shell, false);
    }

    // Blocks until the window is closed or the idle callback of request_exit runs.
    gtk_main();

    // After request_exit the window is still there and is taken down here. If the user closed it,
    // the pointer is already null.
    if (shell.window != nullptr) gtk_widget_destroy(GTK_WIDGET(shell.window));
    return shell.exit;
}

// Uses the same test as run_shell, so plugins and the shell agree on whether this is a test run.
bool automation_mode() { return automation_enabled(); }

}  // namespace tarnelo::shell
