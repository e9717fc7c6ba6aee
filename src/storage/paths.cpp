#include "storage/paths.h"

#include <cerrno>
#include <sys/stat.h>

#include "storage/text.h"

namespace tarnelo {

namespace {

bool is_folder(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<void, std::string> create_dir_all(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        const std::filesystem::path parent = dir.parent_path();
        if (!parent.empty() && parent != dir) {
            if (auto made = create_dir_all(parent); !made) return made;
            if (::mkdir(dir.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    if (is_folder(dir)) return {};
    return std::unexpected(os_error_text(error));
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, min = 0x10000;
        }
        bool valid = len != 0 && i + len <= s.size();
        char32_t c = valid ? (b0 & (0x7F >> len)) : 0;
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (b & 0x3F);
        }
        if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
            // Skip the continuation bytes of the broken sequence.
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string database_file_name(const std::filesystem::path& path) {
    std::string name = path.string();
    if (name.starts_with("file:")) name.insert(0, "./");
    return name;
}

}  // namespace tarnelo
