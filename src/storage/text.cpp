/*
 * Trims white space from UTF-8 text and formats times and system errors as text. Trimming decodes
 * forward from the front and looks backward from the end, one code point at a time, and both
 * directions use the same white-space test. The time helpers share a single strftime call on local
 * time.
 */
#include "storage/text.h"

#include <cstring>
#include <ctime>

namespace tarnelo {

namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the code point that starts at `i`; invalid bytes decode as
// themselves and are never white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short by the end of the view counts as a single byte, so the loop below
    // cannot read past the end.
    if (i + len > s.size()) len = 1;
    if (len == 1) return b0;
    // The shifted mask keeps just the payload bits of the lead byte. For E3 80 80, 0xE3 & 0x0F is
    // 3, and two six-bit shifts then give 0x3000.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            len = 1;
            return b0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    return c;
}

// The length of the white-space code point that ends at `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        // A continuation byte cannot start the code point; look further back.
        if ((static_cast<unsigned char>(s[end - back]) & 0xC0) == 0x80) continue;
        std::size_t len = 0;
        const char32_t c = decode_at(s, end - back, len);
        // A code point counts only if it reaches exactly to `end`; a space followed by a stray
        // 0x80 gives length 1 against 2 and is left alone.
        if (len == back) return is_white_space(c) ? back : 0;
    }
    return 0;
}

std::string format_now(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    // strftime answers 0 when the text does not fit, which would give an empty string; 19
    // characters and the terminator fit in 32.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

}  // namespace

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t len = white_space_before(text, end);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string now_text() { return format_now("%Y-%m-%d %H:%M:%S"); }

std::string now_stamp() { return format_now("%Y%m%d%H%M%S"); }

std::string os_error_text(int error_number) {
    char buf[256];
    // The GNU strerror_r answers a pointer that may not be `buf`.
    const char* message = strerror_r(error_number, buf, sizeof buf);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& ec) {
    // In these two categories the value is an errno number, so strerror_r can describe it; other
    // categories number their errors in their own way.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

}  // namespace tarnelo
