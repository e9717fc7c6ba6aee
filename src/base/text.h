// Small text and time helpers shared by every layer.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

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

// `bytes` as UTF-8 text: each ill-formed run (the longest prefix of a sequence
// that could still have been well formed, or a single stray byte) becomes one
// U+FFFD, so "\x80\x80" gives two and a cut-off "\xE3\x80" gives one.
std::string lossy_utf8(std::string_view bytes);

// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `text` with its ASCII letters lowered (extensions are compared this way).
std::string ascii_lower(std::string_view text);

// The current local time as "%Y-%m-%d %H:%M:%S" (19 characters).
std::string now_text();

// The current local time as a file-name stamp "%Y%m%d%H%M%S".
std::string now_stamp();

// The instant `t` in local time, formatted with strftime's `format` (a stamp
// "%Y%m%d%H%M%S" or a stored time "%Y-%m-%d %H:%M:%S").
std::string local_time_text(std::time_t t, const char* format);

}  // namespace tarnelo
