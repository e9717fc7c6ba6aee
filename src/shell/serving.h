// How the web view's requests on our own scheme are answered from the page
// asset table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/asset_table.h"

namespace tarnelo::shell {

// Percent-decodes `text` ("%5F" -> "_"); a "%" not followed by two
// hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

// The table path a request's URL path asks for first: one trailing "/"
// dropped, percent-decoded, one leading "/" dropped, empty -> "index.html",
// then "/" in front.
std::string request_table_path(std::string_view url_path);

// The content type of a stored file: by its path's extension, else by its
// first bytes, else "application/octet-stream".
std::string content_type_for(std::string_view path, std::string_view bytes);

struct ServedAsset {
    std::string path;          // the table path that answered
    std::string content_type;  // see content_type_for
    std::string body;          // decompressed afresh for every request
};

// Answers a request for `url_path`: the path itself, then path + ".html",
// path + "/index.html", and finally "/index.html". Nothing when none is in
// the table; an error text when the stored stream does not decompress.
std::optional<std::expected<ServedAsset, std::string>> serve_request(const FrontEndAssetTable& table,
                                                                     std::string_view url_path);

}  // namespace tarnelo::shell
