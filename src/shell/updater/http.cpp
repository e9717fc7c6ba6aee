/*
 * Performs one blocking HTTPS GET with libcurl and answers with a response or a failure text.
 * https_get keeps a Transfer on its stack, and curl passes it to on_header and on_body, which
 * record the announced length, the bytes accepted and the reason for stopping. Status and length
 * are settled when the first body bytes arrive, or after the transfer if none did, and they decide
 * whether the body is taken. The curl result is then read together with that record, because a
 * transfer ended on purpose also appears as a curl error.
 */
#include "shell/updater/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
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

bool curl_ready() {
    // The local static makes curl's global start-up run once, even when several threads arrive
    // together. Its result is kept, so a failed start is not tried again.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

std::optional<std::string> non_empty(const EnvLookup& env, std::string_view upper, std::string_view lower) {
    for (std::string_view name : {upper, lower}) {
        // An empty value counts as unset: with HTTPS_PROXY empty, https_proxy still decides. When
        // both are filled, the upper-case name wins.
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

// State shared by https_get and the curl callbacks. The two pointers are borrowed and must outlive
// the transfer. A max_body of 0 means no bound, and body stays empty when the stream has a chunk
// callback, which then takes the bytes instead.
struct Transfer {
    CURL* curl = nullptr;
    const HttpStream* stream = nullptr;
    std::uint64_t max_body = 0;
    std::string body;
    std::uint64_t received = 0;
    bool success = false;
    bool started = false;
    HttpResponse::Cut cut = HttpResponse::Cut::none;
    std::optional<std::uint64_t> content_length;
    // The Content-Length of the latest answer's headers, as sent (curl's
    // own figure is not there yet when it refuses the length).
    std::optional<std::uint64_t> announced;

    // Reads the status and the announced length of the final answer.
    void read_headers() {
        started = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        success = status >= 200 && status < 300;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // curl reports -1 when it has no length, and the figure noted by on_header then stands in.
        content_length = length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : announced;
        // The bound itself is allowed: with max_body 1048576, an announced 1048576 passes and
        // 1048577 is cut. An error answer is not marked, so its status remains the outcome.
        if (success && max_body != 0 && content_length && *content_length > max_body) {
            cut = HttpResponse::Cut::announced_too_large;
        }
    }

    // Once, when the body begins (or the answer ends without one).
    void start() {
        if (started) return;
        read_headers();
        // An error answer or a refused length is not announced, so the listener hears only of
        // downloads whose body will be accepted.
        if (success && cut == HttpResponse::Cut::none && stream->started) stream->started(content_length);
    }
};

// Notes the Content-Length of each answer (a redirect's too: the last one
// counts).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // curl delivers one whole header line per call without a terminating null, so it is read
    // strictly within n.
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A status line opens a new answer. Dropping the earlier length keeps a redirect's figure
        // from being taken for that of a final answer that sends none.
        t->announced.reset();
        return n;
    }
    constexpr std::string_view name = "content-length:";
    // The size test comes first because std::equal reads name.size() characters of the line. Only
    // the header's side is lowered, as name is already in lower case.
    if (line.size() <= name.size() || !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
        return n;
    }
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t length = 0;
    // Parsing stops at the line ending, so "42\r\n" gives 42. A value without leading digits, or
    // one too large for 64 bits, leaves announced unchanged.
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), length);
    if (ec == std::errc() && end != line.data()) t->announced = length;
    return n;
}

// Takes one piece of the body; answering less than `count` ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->start();
    // Returning 0 for a non-empty piece makes curl stop with CURLE_WRITE_ERROR, which https_get
    // tells apart from a real failure by started, success and cut.
    if (!t->success || t->cut != HttpResponse::Cut::none) return 0;
    // Subtracting avoids an overflowing sum and cannot wrap, since received never passes max_body.
    // With a bound of 100 and 90 received, a piece of 10 is taken and one of 11 is dropped whole.
    if (t->max_body != 0 && n > t->max_body - t->received) {
        t->cut = HttpResponse::Cut::too_large;
        return 0;
    }
    t->received += n;
    if (t->stream->chunk) {
        if (!t->stream->chunk(std::string_view(data, n))) {
            t->cut = HttpResponse::Cut::stopped;
            return 0;
        }
    } else {
        t->body.append(data, n);
    }
    return n;
}

}  // namespace

EnvLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The name is copied because a string_view need not end in a null, and the value because a
        // later change to the environment may invalidate getenv's pointer.
        const char* v = std::getenv(std::string(name).c_str());
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    };
}

ProxyChoice choose_proxy(const EnvLookup& env) {
    // CGI servers set REQUEST_METHOD for their scripts. Its presence, even with an empty value,
    // makes all proxy variables ignored.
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
    // Checks only the first address, and only in lower case; redirects are held to HTTPS by the
    // protocol options below.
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
        // A bundle that is unknown or unreadable counts as empty, and the blob then holds the
        // extra authority alone. An unreadable extra authority, in contrast, fails the request.
        if (system_bundle != nullptr) ca_bundle = read_file(system_bundle).value_or("");
        const auto extra = read_file(*request.extra_ca_file);
        if (!extra) return std::unexpected(failed + "cannot read the extra certificate authority");
        // The line break keeps the two PEM texts apart when the first does not end with one.
        ca_bundle += "\n" + *extra;
    }

    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.curl = c;
    transfer.stream = &stream;
    transfer.max_body = request.max_body;
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Both strings are set even when empty: an empty proxy tells curl to use none, whereas an
    // unset one would let it consult the environment itself and bypass choose_proxy.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Limits the whole transfer, body included, not just the connection.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    // curl refuses an announced length above the bound as soon as the
    // headers are in, before waiting for any of the body.
    if (request.max_body != 0) {
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    }
    // With NOCOPY curl reads ca_bundle in place, so the string must stay alive and unchanged until
    // the transfer ends.
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
    if (request.extra_ca_file) curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);

    const CURLcode rc = curl_easy_perform(c);
    HttpResponse response;
    if (rc == CURLE_FILESIZE_EXCEEDED) {
        // Refused by curl before the body (or, in newer versions, while it
        // ran past the bound).
        transfer.read_headers();
        // read_headers has already marked a length announced above the bound; what remains is a
        // body that outgrew it without such an announcement.
        if (transfer.cut == HttpResponse::Cut::none) transfer.cut = HttpResponse::Cut::too_large;
    } else if (rc == CURLE_WRITE_ERROR && transfer.started &&
               (!transfer.success || transfer.cut != HttpResponse::Cut::none)) {
        // Ended here: an error answer, or a body cut off.
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        return std::unexpected(failed + "operation timed out");
    } else if (rc != CURLE_OK) {
        // curl fills the buffer only for some failures, so the general text for the code is the
        // fallback.
        return std::unexpected(failed + (error[0] != '\0' ? error : curl_easy_strerror(rc)));
    } else {
        // An answer without a body never enters on_body, so its status, length and started
        // callback are handled here. After a body this call does nothing.
        transfer.start();
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.content_length = transfer.content_length;
    // For an error status the body stays empty and the cut stays none, so a caller has to judge
    // the status before the cut.
    if (transfer.success) {
        response.body = std::move(transfer.body);
        response.cut = transfer.cut;
    }
    return response;
}

}  // namespace tarnelo::shell
