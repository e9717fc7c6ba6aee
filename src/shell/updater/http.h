// The updater's HTTP client: HTTPS only, certificates checked against the
// system's store, proxies chosen from the environment by the program's own
// rule (not libcurl's).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnelo::shell {

// Looks up an environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment.
EnvLookup process_environment();

struct ProxyChoice {
    std::string proxy;     // empty: no proxy
    std::string no_proxy;  // hosts that go direct (the NO_PROXY list)
};

// The proxy of an HTTPS request: HTTPS_PROXY, else ALL_PROXY, each in upper
// case or else in lower case (an empty value counts as unset), with NO_PROXY
// (or no_proxy) for the hosts that go direct; none at all while
// REQUEST_METHOD is set (a CGI request could set the others).
ProxyChoice choose_proxy(const EnvLookup& env);

struct HttpRequest {
    std::string url;
    std::string accept;
    std::string user_agent;
    long timeout_ms = 0;  // the whole request; 0 for none
    // A PEM file of one more trusted certificate authority (tests only).
    std::optional<std::string> extra_ca_file;
    EnvLookup env;
    // The most bytes of a success body taken (0 for no bound): a body that
    // announces more is refused before any of it is read, one that runs past
    // it is cut off there.
    std::uint64_t max_body = 0;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // kept only for a success status
    // Why a success body was not taken whole.
    enum class Cut {
        none,
        announced_too_large,  // its Content-Length was above max_body
        too_large,            // it ran past max_body
        stopped,              // the stream's receiver stopped it
    };
    Cut cut = Cut::none;
    std::optional<std::uint64_t> content_length;  // as announced, when it was
};

// What a streaming request reports while its body arrives (only for a
// success status): once the size when known, then every chunk.
struct HttpStream {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Receives each chunk and answers whether to go on; the body is not kept
    // when this is set.
    std::function<bool(std::string_view chunk)> chunk;
};

// GETs an https:// address (redirects followed, to https:// only). Answers
// the status and, for a success, the body or why it was cut off (see
// HttpResponse::Cut); the body of any other status is not read. Fails with
// "error sending request for url (URL): REASON" when no answer came
// (refused, unknown host, bad certificate, timed out), or with a text saying
// the address is not HTTPS.
std::expected<HttpResponse, std::string> https_get(const HttpRequest& request, const HttpStream& stream = {});

}  // namespace tarnelo::shell
