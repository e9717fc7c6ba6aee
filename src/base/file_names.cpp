/*
 * Makes and checks file names by working on their text; only unique_path consults the file system.
 * It splits a taken name with name_stem and last_extension, which cut at the same dot, and puts
 * part of a fresh UUID between the pieces. is_plain_relative_path decides from the characters
 * alone, whether or not the path exists.
 */
#include "base/file_names.h"

#include <sys/stat.h>

#include <sodium.h>

#include "base/text.h"

namespace tarnelo {

std::string new_uuid_v4() {
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // The high four bits become the version, 4, and the top two bits of byte 8 the variant, binary
    // 10: 0xAB turns into 0x4B here, 0xFF into 0xBF there.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0xF];
    }
    return out;
}

std::optional<std::string> last_extension(std::string_view name) {
    if (name.empty() || name == "..") return std::nullopt;
    // "a.tar.gz" gives "gz" and ".profile" nothing, while "a." gives an extension that is present
    // but empty.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

std::string name_stem(std::string_view name) {
    if (name.empty() || name == "..") return std::string(name);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path candidate = folder / std::string(name);
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as taken.
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    std::string stem = name_stem(name);
    if (stem.empty() || !is_valid_utf8(stem)) stem = "backup";
    std::optional<std::string> ext = last_extension(name);
    if (ext && !is_valid_utf8(*ext)) ext.reset();
    std::string fresh = stem + "-" + new_uuid_v4().substr(0, 8);
    // "report.pdf" becomes something like "report-1a2b3c4d.pdf"; an empty extension, as in "a.",
    // adds no dot.
    if (ext && !ext->empty()) fresh += "." + *ext;
    return folder / fresh;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

bool is_plain_relative_path(std::string_view relative, bool backslash_separates) {
    if (relative.empty()) return false;
    if (!backslash_separates && relative.find('\\') != std::string_view::npos) return false;
    auto is_separator = [&](char c) { return c == '/' || (backslash_separates && c == '\\'); };
    if (is_separator(relative.front())) return false;
    // Stays true until a non-empty part has passed, so the "." and drive checks concern the first
    // part alone: "./a" is refused, "a/./b" and "a//b" are accepted.
    bool first = true;
    std::size_t i = 0;
    while (i < relative.size()) {
        std::size_t j = i;
        while (j < relative.size() && !is_separator(relative[j])) ++j;
        const std::string_view part = relative.substr(i, j - i);
        if (!part.empty()) {
            if (part == "..") return false;
            if (part == "." && first) return false;
            // A drive ("C:") leads nowhere inside the library either.
            if (first && part.size() >= 2 && part[1] == ':' &&
                ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'))) {
                return false;
            }
            first = false;
        }
        i = j + 1;
    }
    return !first;
}

}  // namespace tarnelo
