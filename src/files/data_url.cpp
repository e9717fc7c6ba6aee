/*
 * Turns bytes into Base64 text and back through one alphabet and a reverse table built from it at
 * compile time. Encoding grows the caller's string once and writes into it in place. Decoding
 * takes full groups of four first, then handles the last group apart, since padding and leftover
 * bits may occur only there. Errors return at once, so partly decoded output never reaches the
 * caller.
 */
#include "files/data_url.h"

#include <array>
#include <cstdint>

namespace tarnelo {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t not_a_symbol = 0xFF;

// Symbols map to 0 through 63, so 0xFF cannot clash with a value. '=' is not in the alphabet and
// stays 0xFF, which is why padding before the last group fails as an invalid symbol.
constexpr std::array<std::uint8_t, 256> decode_table = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(not_a_symbol);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

void base64_append(std::string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    out.resize(start + base64_encoded_size(bytes.size()));
    // Taken after the resize, which may move the buffer.
    char* to = out.data() + start;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 3; left -= 3, from += 3, to += 4) {
        const std::uint32_t group = std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
        to[0] = alphabet[group >> 18];
        to[1] = alphabet[group >> 12 & 0x3F];
        to[2] = alphabet[group >> 6 & 0x3F];
        to[3] = alphabet[group & 0x3F];
    }
    if (left > 0) {
        // The second byte is read only when it exists; missing bits are zero. The single byte 0x4D
        // gives indexes 19 and 16, hence "TQ==".
        const std::uint32_t group = std::uint32_t{from[0]} << 16 | (left == 2 ? std::uint32_t{from[1]} << 8 : 0);
        to[0] = alphabet[group >> 18];
        to[1] = alphabet[group >> 12 & 0x3F];
        to[2] = left == 2 ? alphabet[group >> 6 & 0x3F] : '=';
        to[3] = '=';
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) return std::string();
    // A stray byte at the very end (most often a line break) is named as
    // such, rather than as the length it leaves.
    if (n % 4 == 1) {
        const auto last = static_cast<unsigned char>(text[n - 1]);
        if (last != '=' && decode_table[last] == not_a_symbol) return std::unexpected(invalid_symbol(last, n - 1));
    }
    // Every group of four but the last must be four symbols.
    const std::size_t tail = n % 4 == 0 ? 4 : n % 4;
    // The tail is 1 to 4 symbols, never 0 here, so the last group always gets the padding checks:
    // 8 symbols split 4 and 4, 6 split 4 and 2.
    const std::size_t body = n - tail;
    std::string out;
    out.reserve(n / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const std::uint8_t v = decode_table[byte];
            if (v == not_a_symbol) return std::unexpected(invalid_symbol(byte, i + k));
            group = group << 6 | v;
        }
        out += static_cast<char>(group >> 16);
        out += static_cast<char>(group >> 8 & 0xFF);
        out += static_cast<char>(group & 0xFF);
    }

    // The last group: at least two symbols, then only padding. Padding in
    // the first two places is a misplaced symbol; anything after padding is
    // named as the padding that came too early.
    std::size_t symbols = 0;
    std::size_t padding = 0;
    std::size_t first_pad = 0;
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < tail; ++k) {
        const std::size_t at = body + k;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '=') {
            if (k < 2) return std::unexpected(invalid_symbol('=', at));
            if (padding == 0) first_pad = at;
            ++padding;
            continue;
        }
        // "TQ=A" is reported as symbol 61 at offset 2, not as the 'A'.
        if (padding > 0) return std::unexpected(invalid_symbol('=', first_pad));
        const std::uint8_t v = decode_table[byte];
        if (v == not_a_symbol) return std::unexpected(invalid_symbol(byte, at));
        bits = bits << 6 | v;
        ++symbols;
    }
    // Only a tail of one symbol gets here, as padding in the first two places has already
    // returned; the sum is then the whole text length.
    if (symbols < 2) return std::unexpected("Invalid input length: " + std::to_string(body + symbols));
    // Unpadded text stops here: "TQ" has 2 symbols and no padding.
    if (symbols + padding != 4) return fail("Invalid padding");
    const std::size_t last_at = body + symbols - 1;
    const auto last = static_cast<unsigned char>(text[last_at]);
    if (symbols == 4) {
        out += static_cast<char>(bits >> 16);
        out += static_cast<char>(bits >> 8 & 0xFF);
        out += static_cast<char>(bits & 0xFF);
    } else if (symbols == 3) {
        // Three symbols carry 18 bits for 16 bits of data, so the low two must be zero: "TWE="
        // passes, "TWF=" does not.
        if (bits & 0x3)
            return std::unexpected("Invalid last symbol " + std::to_string(last) + ", offset " +
                                   std::to_string(last_at) + ".");
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2 & 0xFF);
    } else {
        // Two symbols carry 12 bits for one byte. "TQ==" gives 1232, and 1232 >> 4 is 77; "TR=="
        // gives 1233 and is refused.
        if (bits & 0xF)
            return std::unexpected("Invalid last symbol " + std::to_string(last) + ", offset " +
                                   std::to_string(last_at) + ".");
        out += static_cast<char>(bits >> 4);
    }
    return out;
}

Result<std::string> decode_data_url(std::string_view data_url) {
    // Offsets in errors count from after this comma, not from the start of the URL.
    const auto comma = data_url.find(',');
    return base64_decode(comma == std::string_view::npos ? data_url : data_url.substr(comma + 1));
}

}  // namespace tarnelo
