/*
 * Creates folder chains, repairs ill-formed UTF-8 and shapes database file names for SQLite.
 */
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
    // With just "a" present, "a/b/c" fails with ENOENT, the recursion makes "a/b", and the second
    // mkdir adds "c".
    if (error == ENOENT) {
        const std::filesystem::path parent = dir.parent_path();
        if (!parent.empty() && parent != dir) {
            if (auto made = create_dir_all(parent); !made) return made;
            if (::mkdir(dir.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    // Checked after the failed mkdir, so a folder that another process made meanwhile counts as
    // success.
    if (is_folder(dir)) return {};
    return std::unexpected(os_error_text(error));
}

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
        // Advances past ill-formed runs too, so the loop needs a length of at least 1.
        i += step.length;
    }
    return out;
}

std::string database_file_name(const std::filesystem::path& path) {
    std::string name = path.string();
    // "file:x" becomes "./file:x", the same relative file without the URI prefix.
    if (name.starts_with("file:")) name.insert(0, "./");
    return name;
}

}  // namespace tarnelo
