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
};

struct HttpResponse {
    long status = 0;
    std::string body;  // kept only for a success status
};

// What a streaming request reports while its body arrives (only for a
// success status): once the size when known, then every chunk.
struct HttpStream {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Receives each chunk; the body is not kept when this is set.
    std::function<void(std::string_view chunk)> chunk;
};

// GETs an https:// address (redirects followed, to https:// only). Answers
// the status and, for a success, the body; fails with "error sending request
// for url (URL): REASON" when no answer came (refused, unknown host, bad
// certificate, timed out), or with a text saying the address is not HTTPS.
std::expected<HttpResponse, std::string> https_get(const HttpRequest& request, const HttpStream& stream = {});

}  // namespace tarnelo::shell
