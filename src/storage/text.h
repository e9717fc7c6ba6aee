// Small text and time helpers shared by every layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnelo {

// True when nothing remains of `text` after removing Unicode White_Space
// (U+3000 among it) from both ends. The text itself is never changed.
bool is_blank(std::string_view text);

// `text` with Unicode White_Space removed from both ends.
std::string_view trim(std::string_view text);

// The code point that begins `bytes` (which must not be empty). For bytes that
// begin no well-formed UTF-8 sequence (overlong forms and surrogates
// included), `valid` is false and `length` is that of the longest prefix
// that could still have begun one, at least 1: each such run stands for one
// replacement character in a lossy reading.
struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step decode_utf8(std::string_view bytes);

// The current local time as "%Y-%m-%d %H:%M:%S" (19 characters).
std::string now_text();

// The current local time as a file-name stamp "%Y%m%d%H%M%S".
std::string now_stamp();

// A file-system failure as the page is told it: the system's message followed
// by " (os error N)", for example "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& ec);

}  // namespace tarnelo
