#include "base/text.h"

#include <cstring>
#include <ctime>

namespace tarnelo {

namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The length of the white-space code point that begins at `begin`, or 0.
// Bytes that are no well-formed UTF-8 are never white space.
std::size_t white_space_at(std::string_view s, std::size_t begin) {
    const Utf8Step step = decode_utf8(s.substr(begin));
    return step.valid && is_white_space(step.code_point) ? step.length : 0;
}

// The length of the white-space code point that ends at `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        // A continuation byte cannot start the code point; look further back.
        if ((static_cast<unsigned char>(s[end - back]) & 0xC0) == 0x80) continue;
        const Utf8Step step = decode_utf8(s.substr(end - back, back));
        return step.valid && step.length == back && is_white_space(step.code_point) ? back : 0;
    }
    return 0;
}

}  // namespace

Utf8Step decode_utf8(std::string_view bytes) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80) return {b0, 1, true};
    // The length of the sequence that the lead byte begins, and the range that
    // its second byte must fall in (which rules out overlong forms,
    // surrogates and values above U+10FFFF).
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    char32_t c = b0 & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        if (k >= bytes.size()) return {0, k, false};
        const auto b = static_cast<unsigned char>(bytes[k]);
        if (b < low || b > high) return {0, k, false};
        c = (c << 6) | (b & 0x3F);
        low = 0x80, high = 0xBF;
    }
    return {c, need, true};
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = white_space_at(text, begin);
        if (len == 0) break;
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

std::string now_text() { return local_time_text(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

std::string now_stamp() { return local_time_text(std::time(nullptr), "%Y%m%d%H%M%S"); }

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step step = decode_utf8(s.substr(i));
        if (step.valid) {
            out.append(s.substr(i, step.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += step.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) { return lossy_utf8(bytes) == bytes; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string local_time_text(std::time_t t, const char* format) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

}  // namespace tarnelo
