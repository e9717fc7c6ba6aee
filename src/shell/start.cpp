#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "shell/export/plugin.h"
#include "shell/plugin.h"
#include "shell/shell.h"
#include "shell/updater/plugin.h"

namespace tarnelo::shell {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr int stop_code = 101;

struct ContextJob {
    const FrontEndAssetTable* assets = nullptr;
    std::optional<AppContext> context;
};

// An exception leaving a thread's start function would terminate the process, so each is caught
// here; the empty context then tells the joining thread of the failure.
void* app_context(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_app_context(*job->assets);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread 'tarnelo-context' stopped: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "thread 'tarnelo-context' stopped\n");
    }
    return nullptr;
}

// The context, built on its own thread with an 8 MiB stack; exits the
// process with 101 when that thread cannot be made or stops.
AppContext build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    ContextJob job{&front_end_assets(), std::nullopt};
    pthread_t thread;
    // The thread writes into this stack frame's job, which stays valid because the join below
    // comes before any return.
    const int rc = pthread_create(&thread, &attr, app_context, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(rc), rc);
        // _Exit does not promise to flush stdio streams, hence the explicit flush.
        std::fflush(stderr);
        std::_Exit(stop_code);
    }
    // Linux allows 15 characters in a thread name, and this one uses all 15.
    pthread_setname_np(thread, "tarnelo-context");
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "the generated application context stopped during creation\n");
        std::fflush(stderr);
        std::_Exit(stop_code);
    }
    return *job.context;
}

// WebKit serves the page to outside tools (its inspector, with full script
// access) when one of these is set. Only an automated test run, which
// WebKitWebDriver drives through the inspector, keeps them.
void close_inspector_unless_automated() {
    if (automation_mode()) return;
    for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) ::unsetenv(name);
}

}  // namespace

int launch(int /*argc*/, char** argv) {
    close_inspector_unless_automated();
    ShellBuilder builder;
    builder.plugin(dialog_plugin())
        .plugin(process_plugin())
        .plugin(updater_plugin())
        .plugin(export_plugin())
        .invoke_handler(&dispatch_command);

    const AppContext context = build_context_on_thread();

    auto ended = run_shell(std::move(builder), context);
    if (!ended) {
        std::fprintf(stderr, "error while running tarnelo desktop: %s\n", ended.error().c_str());
        return stop_code;
    }
    if (ended->restart) {
        std::fflush(nullptr);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "error while restarting tarnelo desktop: %s (os error %d)\n", std::strerror(errno), errno);
        return stop_code;
    }
    return ended->code;
}

}  // namespace tarnelo::shell
