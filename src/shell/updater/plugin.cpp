// The updater plugin. Requests and installs run on worker threads; every
// answer and event goes back to the page from the main thread, in order.
#include "shell/updater/plugin.h"

#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "shell/updater/client.h"
#include "shell/updater/install.h"

namespace tarnelo::shell {

namespace {

// How long the window still shows the finished install before the program
// ends and the new one starts.
constexpr guint final_state_ms = 800;

struct Handle {
    UpdateOffer offer;
    // The verified download beside the program, once downloaded; shared
    // with the install that reads it.
    std::shared_ptr<const UpdateFile> download;
    bool busy = false;
};

struct UpdaterState {
    bool ready = false;
    UpdaterClient client;
    std::map<std::uint64_t, Handle> handles;
    std::uint64_t last_rid = 0;
    // The calls that workers are answering, by job: workers hold only the
    // job number, so that every call is answered and let go on the main
    // thread.
    std::map<std::uint64_t, std::shared_ptr<PluginCall>> calls;
    std::uint64_t last_job = 0;
};

// The plugin's state, main thread only; workers carry a pointer to it back
// there with their results. It lives as long as the process, so that a
// worker still running when the window closes never outlives it.
using State = UpdaterState*;

std::uint64_t start_job(const State& state, const std::shared_ptr<PluginCall>& call) {
    state->calls[++state->last_job] = call;
    return state->last_job;
}

PluginCall& job_call(const State& state, std::uint64_t job) { return *state->calls.at(job); }

std::shared_ptr<PluginCall> end_job(const State& state, std::uint64_t job) {
    auto call = std::move(state->calls.at(job));
    state->calls.erase(job);
    return call;
}

// Runs `work` on the main thread, after everything posted before it.
void post_to_main(std::move_only_function<void()> work) {
    auto* job = new std::move_only_function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::move_only_function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
}

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

std::expected<long, std::string> read_timeout(const PluginCall& call) {
    const json::Value* t = call.args().find("timeout");
    if (t == nullptr || t->is_null()) return 0L;
    if (!t->is_unsigned() || t->as_unsigned() > 24ULL * 3600 * 1000) {
        return std::unexpected("invalid args `timeout` for command `" + std::string(call.command()) +
                               "`: expected milliseconds as a whole number");
    }
    return static_cast<long>(t->as_unsigned());
}

// The handle named by `rid`, or the rejection text.
std::expected<std::uint64_t, std::string> read_rid(const State& state, const PluginCall& call) {
    const json::Value* rid = call.args().find("rid");
    if (rid == nullptr || !rid->is_unsigned()) {
        return std::unexpected("invalid args `rid` for command `" + std::string(call.command()) +
                               "`: expected the handle of an update");
    }
    if (!state->handles.contains(rid->as_unsigned())) return std::unexpected("the update handle is not known");
    return rid->as_unsigned();
}

json::Value event(std::string_view name, json::Object data = {}) {
    json::Object e{{"event", json::Value(std::string(name))}};
    if (!data.empty()) e.emplace_back("data", json::Value(std::move(data)));
    return json::Value(std::move(e));
}

void check(const State& state, const std::shared_ptr<PluginCall>& call) {
    const auto timeout = read_timeout(*call);
    if (!timeout) return call->reject(timeout.error());
    std::thread([state, job = start_job(state, call), client = state->client, ms = *timeout] {
        auto found = check_for_update(client, ms);
        post_to_main([state, job, found = std::move(found), current = client.current_version]() mutable {
            const auto call = end_job(state, job);
            if (!found) return call->reject(found.error());
            if (!*found) return call->resolve(json::Value());
            const std::uint64_t rid = ++state->last_rid;
            UpdateOffer& offer = state->handles[rid].offer = std::move(**found);
            // The description goes to the page; the handle keeps what the
            // download needs.
            call->resolve(json::Value(json::Object{
                {"rid", json::Value(rid)},
                {"currentVersion", json::Value(current)},
                {"version", json::Value(offer.version)},
                {"date", text_or_null(offer.date)},
                {"body", text_or_null(offer.body)},
                {"rawJson", std::exchange(offer.raw_json, json::Value())},
            }));
        });
    }).detach();
}

// The installed program starts once this one has ended; the page's call is
// never answered, as the window closes.
void finish_install(const State& state, std::uint64_t job, StartGate gate) {
    gate.hold_until_exit();
    const auto call = end_job(state, job);
    call->emit(event("Finished"));
    static auto* unanswered = new std::vector<std::shared_ptr<PluginCall>>();
    unanswered->push_back(call);
    g_timeout_add(
        final_state_ms,
        [](gpointer shell) -> gboolean {
            static_cast<ShellControl*>(shell)->request_exit(0);
            return G_SOURCE_REMOVE;
        },
        &call->shell());
}

// Installs a verified download on a worker thread; the download file is
// removed once the program is in place.
void install_on_worker(const State& state, std::uint64_t job, std::uint64_t rid,
                       std::shared_ptr<const UpdateFile> download) {
    std::thread([state, job, rid, download = std::move(download)]() mutable {
        auto gate = [&]() -> std::expected<StartGate, std::string> {
            auto target = running_program();
            if (!target) return std::unexpected(target.error());
            auto program = installer_from_download(*download, *target);
            if (!program) return std::unexpected(program.error());
            return install_program(std::move(*program), *target, running_arguments());
        }();
        download.reset();
        post_to_main([state, job, rid, gate = std::move(gate)]() mutable {
            Handle& h = state->handles[rid];
            h.busy = false;
            if (!gate) return end_job(state, job)->reject(gate.error());
            h.download.reset();
            finish_install(state, job, std::move(*gate));
        });
    }).detach();
}

// Downloads and verifies the update `rid` on a worker thread, sending its
// events; then installs it (`and_install`) or keeps it for "install". The
// download counts as finished only once it is verified (and installed), so
// the page never takes a refused download for a finished one.
void download(const State& state, const std::shared_ptr<PluginCall>& call, bool and_install) {
    const auto rid = read_rid(state, *call);
    if (!rid) return call->reject(rid.error());
    const auto timeout = read_timeout(*call);
    if (!timeout) return call->reject(timeout.error());
    Handle& handle = state->handles[*rid];
    if (handle.busy) return call->reject("the update is already being downloaded or installed");
    handle.busy = true;

    std::thread([state, job = start_job(state, call), rid = *rid, client = state->client, offer = handle.offer,
                 ms = *timeout, and_install] {
        const DownloadProgress progress{
            [state, job](std::optional<std::uint64_t> length) {
                json::Object data;
                if (length) data.emplace_back("contentLength", json::Value(*length));
                post_to_main([state, job, e = event("Started", std::move(data))] { job_call(state, job).emit(e); });
            },
            [state, job](std::size_t chunk) {
                post_to_main([state, job, e = event("Progress", {{"chunkLength", json::Value(std::uint64_t{chunk})}})] {
                    job_call(state, job).emit(e);
                });
            },
        };
        auto verified = [&]() -> std::expected<UpdateFile, std::string> {
            auto target = running_program();
            if (!target) return std::unexpected(target.error());
            return download_update(client, offer, *target, ms, progress);
        }();
        post_to_main([state, job, rid, verified = std::move(verified), and_install]() mutable {
            Handle& h = state->handles[rid];
            if (!verified) {
                h.busy = false;
                return end_job(state, job)->reject(verified.error());
            }
            auto file = std::make_shared<const UpdateFile>(std::move(*verified));
            if (and_install) return install_on_worker(state, job, rid, std::move(file));
            h.busy = false;
            h.download = std::move(file);
            const auto call = end_job(state, job);
            call->emit(event("Finished"));
            call->resolve(json::Value());
        });
    }).detach();
}

void install(const State& state, const std::shared_ptr<PluginCall>& call) {
    const auto rid = read_rid(state, *call);
    if (!rid) return call->reject(rid.error());
    Handle& handle = state->handles[*rid];
    if (handle.busy) return call->reject("the update is already being downloaded or installed");
    if (!handle.download) return call->reject("the update has not been downloaded yet");
    handle.busy = true;
    install_on_worker(state, start_job(state, call), *rid, handle.download);
}

// The settings come from the application context on the first call.
bool updater_commands(const State& state, const std::shared_ptr<PluginCall>& call) {
    if (!state->ready) {
        const AppContext& context = call->shell().app_context();
        state->client =
            UpdaterClient{effective_updater_settings(context.updater, automation_mode(), process_environment()),
                          std::string(context.version), process_environment()};
        state->ready = true;
    }
    const std::string_view cmd = call->command();
    if (cmd == "check") {
        check(state, call);
    } else if (cmd == "download") {
        download(state, call, false);
    } else if (cmd == "download_and_install") {
        download(state, call, true);
    } else if (cmd == "install") {
        install(state, call);
    } else {
        return false;
    }
    return true;
}

}  // namespace

Plugin updater_plugin() {
    return {
        "updater",
        [state = new UpdaterState](const std::shared_ptr<PluginCall>& call) { return updater_commands(state, call); },
        {}};
}

}  // namespace tarnelo::shell
