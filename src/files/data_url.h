// Base64 and data URLs: what the page sends as pictures and exports, and what
// it is answered for library files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnelo {

// `bytes` in standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// Decodes standard Base64 with canonical padding and zero trailing bits; no
// white space allowed. Fails with "Invalid symbol B, offset I.", "Invalid
// input length: N", "Invalid last symbol B, offset I." or "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

// The bytes of a data URL: the Base64 payload after the first comma (the whole
// text when there is none) decoded by base64_decode; fails with its message.
Result<std::string> decode_data_url(std::string_view data_url);

}  // namespace tarnelo
