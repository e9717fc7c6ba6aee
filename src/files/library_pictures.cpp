#include "files/library_pictures.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "base/file_names.h"
#include "base/text.h"
#include "files/assets.h"
#include "storage/library.h"

namespace tarnelo {

namespace fs = std::filesystem;

namespace {

// The folders of assets/ whose files are pictures of the library's own.
constexpr std::array<std::string_view, 3> picture_folders = {"images", "boards", "thumbs"};

// True when `relative` is "assets/", one of those folders and one or more
// plain names.
bool names_a_picture(std::string_view relative) {
    if (relative.find('\\') != std::string_view::npos || relative.find('\0') != std::string_view::npos) {
        return false;
    }
    std::array<std::string_view, 2> head;
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view part = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (count < head.size()) head[count] = part;
        ++count;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return count >= 3 && head[0] == "assets" &&
           std::find(picture_folders.begin(), picture_folders.end(), head[1]) != picture_folders.end();
}

// The path the system knows an open file by, every link followed.
std::optional<fs::path> opened_path(int fd) {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return std::nullopt;
    return path;
}

// True when `path` lies below `folder` (both without links, "." or "..").
bool lies_below(const fs::path& path, const fs::path& folder) {
    auto at = path.begin();
    for (const fs::path& part : folder) {
        if (at == path.end() || *at != part) return false;
        ++at;
    }
    return at != path.end();
}

}  // namespace

Result<LibraryPicture> open_library_picture(const AppHandle& app, std::string_view relative_path) {
    if (!names_a_picture(relative_path)) return fail("资源路径不合法");
    auto held = lock_data_library(app);
    if (!held) return error_of(held);
    const fs::path file = held->root / fs::path(std::string(relative_path));
    // Nothing but a regular file is opened (a pipe or a device may do
    // something when opened); what was opened is checked again.
    struct stat named {};
    if (::stat(file.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return fail("图片不存在");
    auto opened = open_for_reading(file);
    if (!opened) return error_of(opened);
    struct stat st {};
    if (::fstat(opened->get(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return fail("图片不存在");
    // Where the opened file really is, whatever links led there and however
    // they changed meanwhile.
    std::error_code ec;
    const fs::path real_root = fs::canonical(held->root, ec);
    const std::optional<fs::path> real_file = opened_path(opened->get());
    const bool among_pictures =
        !ec && real_file && std::any_of(picture_folders.begin(), picture_folders.end(), [&](auto f) {
            return lies_below(*real_file, real_root / "assets" / fs::path(std::string(f)));
        });
    if (!among_pictures) return fail("资源路径不合法");
    std::optional<std::string> ext = last_extension(file.filename().native());
    LibraryPicture picture;
    picture.file = std::move(*opened);
    picture.size = static_cast<std::uint64_t>(st.st_size);
    picture.mime_type = mime_for_extension(ext && is_valid_utf8(*ext) ? *ext : "png");
    return picture;
}

}  // namespace tarnelo
