/*
 * Performs a GET through libcurl and hands the body to the caller's chunk callback or gathers it
 * into the response. https_get sets up the handle, picks the proxy and runs the transfer; libcurl
 * then calls on_body, which finds its state in a Transfer on the stack of https_get.
 * Transfer::start has to run before body bytes are passed on, because it settles whether the
 * status counts as a success.
 */
#include "shell/updater_http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace tarnelo::shell {

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The function-local static sets libcurl up once, even when threads arrive together, and keeps the
// outcome, so a failed start is not tried again.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// An empty upper-case variable does not hide the lower-case one: with HTTPS_PROXY set to nothing
// and https_proxy set to a host, the host is returned.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view upper, std::string_view lower) {
    for (std::string_view name : {upper, lower}) {
        if (auto v = env(name); v && !v->empty()) return v;
    }
    return std::nullopt;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpStream* stream = nullptr;
    std::string body;
    bool success = false;
    bool started = false;

    // Does its work once per transfer, on the first body bytes or else after the transfer. A
    // status of 204 counts as a success, 304 does not.
    void start() {
        if (started) return;
        started = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        success = status >= 200 && status < 300;
        if (!success || !stream->started) return;
        // libcurl reports -1 for a size the server did not give, which becomes nullopt; 0 is
        // passed on as a known size.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        stream->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->start();
    // The full count is returned for an error page too: libcurl takes a smaller one as a write
    // error, and the caller would get that instead of the status.
    if (!t->success) return n;
    if (t->stream->chunk) {
        t->stream->chunk(std::string_view(data, n));
    } else {
        t->body.append(data, n);
    }
    return n;
}

}  // namespace

EnvLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    };
}

ProxyChoice choose_proxy(const EnvLookup& env) {
    // Tests for presence, not content: an empty REQUEST_METHOD switches the proxy off as well.
    if (env("REQUEST_METHOD")) return {};
    ProxyChoice choice;
    if (auto p = non_empty(env, "HTTPS_PROXY", "https_proxy")) {
        choice.proxy = *p;
    } else if (auto all = non_empty(env, "ALL_PROXY", "all_proxy")) {
        choice.proxy = *all;
    }
    if (auto no = non_empty(env, "NO_PROXY", "no_proxy")) choice.no_proxy = *no;
    return choice;
}

std::expected<HttpResponse, std::string> https_get(const HttpRequest& request, const HttpStream& stream) {
    if (!request.url.starts_with("https://")) {
        return std::unexpected("the updater only uses HTTPS addresses, not " + request.url);
    }
    const std::string failed = "error sending request for url (" + request.url + "): ";
    if (!curl_ready()) return std::unexpected(failed + "the HTTP client could not be started");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(failed + "the HTTP client could not be started");
    CURL* c = curl.get();

    const ProxyChoice proxy = choose_proxy(request.env ? request.env : process_environment());
    const std::string accept = "Accept: " + request.accept;
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, accept.c_str()));

    // With one more authority the store is handed over in memory: the
    // system's bundle followed by that authority.
    std::string ca_bundle;
    if (request.extra_ca_file) {
        char* system_bundle = nullptr;
        curl_easy_getinfo(c, CURLINFO_CAINFO, &system_bundle);
        if (system_bundle != nullptr) ca_bundle = read_file(system_bundle).value_or("");
        const auto extra = read_file(*request.extra_ca_file);
        if (!extra) return std::unexpected(failed + "cannot read the extra certificate authority");
        // The line break keeps a bundle without a final newline apart from the first line of the
        // added certificate.
        ca_bundle += "\n" + *extra;
    }

    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer{c, &stream, {}, false, false};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty string tells libcurl to use no proxy, whereas leaving the option unset would let it
    // read the proxy variables itself and bypass choose_proxy.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // NOCOPY makes libcurl read straight from ca_bundle, so the string must stay alive and
    // unchanged until the transfer is over.
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
    if (request.extra_ca_file) curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(failed + "operation timed out");
    if (rc != CURLE_OK) return std::unexpected(failed + (error[0] != '\0' ? error : curl_easy_strerror(rc)));
    // A response without a body may not reach on_body, so success is settled here; after a body
    // this call does nothing.
    transfer.start();
    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (transfer.success) response.body = std::move(transfer.body);
    return response;
}

}  // namespace tarnelo::shell
