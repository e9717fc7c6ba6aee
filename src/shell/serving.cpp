/*
 * Answers a URL path from a table of brotli-compressed page files. serve_request turns the path
 * into a table key, tries it and a few variants in order, decompresses the first entry found and
 * derives its content type from the key that matched and the decompressed bytes. An unknown path
 * ends at the start page, so a missing file shows up as HTML and not as an error. Nothing is kept
 * between calls.
 */
#include "shell/serving.h"

#include <array>
#include <utility>

namespace tarnelo::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only bytes is lowercased, so prefix must already be in lower case.
bool starts_with_ci(std::string_view bytes, std::string_view prefix) {
    if (bytes.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = bytes[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: "%5F" has size 3 and passes with i at 0, "%5" is copied as it
        // is. Decoding is a single pass, so "%2541" becomes "%41" and not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string request_table_path(std::string_view url_path) {
    // Trimmed before decoding, so an encoded slash at the end, "%2F", survives. "/docs/" gives
    // "/docs", and "/" gives "/index.html".
    if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
    std::string path = percent_decode(url_path);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    return "/" + path;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> by_extension{{
        {".html", "text/html"},       {".htm", "text/html"},     {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},      {".json", "application/json"},
        {".map", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
        {".webp", "image/webp"},      {".ico", "image/x-icon"},  {".woff2", "font/woff2"},
        {".woff", "font/woff"},       {".ttf", "font/ttf"},      {".otf", "font/otf"},
        {".txt", "text/plain"},
    }};
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
    // slash at 5, so the first bytes decide.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string ext(path.substr(dot));
        for (char& c : ext) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        for (const auto& [e, type] : by_extension) {
            if (e == ext) return std::string(type);
        }
    }
    if (starts_with_ci(bytes, "<!doctype html") || starts_with_ci(bytes, "<html")) return "text/html";
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.starts_with("wOF2")) return "font/woff2";
    if (bytes.starts_with("wOFF")) return "font/woff";
    return "application/octet-stream";
}

// The outer optional says whether an entry was found, the inner expected whether it could be
// decompressed.
std::optional<std::expected<ServedAsset, std::string>> serve_request(const FrontEndAssetTable& table,
                                                                     std::string_view url_path) {
    const std::string first = request_table_path(url_path);
    const std::string candidates[] = {first, first + ".html", first + "/index.html", "/index.html"};
    for (const std::string& candidate : candidates) {
        const AssetEntry* entry = table.find(candidate);
        if (entry == nullptr) continue;
        auto body = brotli_decompress(entry->data);
        // A damaged entry ends the search; trying the next candidate would hide it behind the
        // start page.
        if (!body) return std::unexpected(candidate + ": " + body.error());
        ServedAsset served;
        served.path = candidate;
        // Uses the key that matched, so "/docs" answered by "/docs.html" is typed as HTML. Must
        // come before the body is moved out.
        served.content_type = content_type_for(candidate, *body);
        served.body = std::move(*body);
        return served;
    }
    return std::nullopt;
}

}  // namespace tarnelo::shell
