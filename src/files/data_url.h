// Base64 and data URLs: what the page sends as pictures and exports, and what
// it is answered for library files.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnelo {

// `bytes` in standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// The length of the Base64 text of `size` bytes.
constexpr std::size_t base64_encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

// Appends the Base64 text of `bytes` to `out`. One text may be appended in
// pieces: every piece but the last must hold a multiple of 3 bytes.
void base64_append(std::string& out, std::string_view bytes);

// Decodes standard Base64 with canonical padding and zero trailing bits; no
// white space allowed. Fails with "Invalid symbol B, offset I.", "Invalid
// input length: N", "Invalid last symbol B, offset I." or "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

// The bytes of a data URL: the Base64 payload after the first comma (the whole
// text when there is none) decoded by base64_decode; fails with its message.
Result<std::string> decode_data_url(std::string_view data_url);

}  // namespace tarnelo
