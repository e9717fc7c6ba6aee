#include "files/exports.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <sys/stat.h>

#include "base/file_io.h"
#include "base/file_names.h"
#include "base/text.h"
#include "files/assets.h"
#include "files/data_url.h"
#include "files/pretty_json.h"
#include "forms/records.h"
#include "storage/library.h"
#include "storage/questions.h"
#include "storage/settings.h"

namespace tarnelo {

namespace fs = std::filesystem;

namespace {

// The file as "data:<mime>;base64,<data>", encoded as it is read into the
// answer, which is reserved once: no more is held than the answer itself.
Result<AssetDataUrl> data_url_of(const fs::path& file, const std::string& mime) {
    auto opened = open_for_reading(file);
    if (!opened) return error_of(opened);
    struct stat st {};
    if (::fstat(opened->get(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return fail("图片不存在");
    const std::string too_large = picture_too_large_text("读取");
    if (static_cast<std::uint64_t>(st.st_size) > picture_max_size) return fail(too_large);
    const std::string head = "data:" + mime + ";base64,";
    std::string url;
    url.reserve(head.size() + base64_encoded_size(static_cast<std::size_t>(st.st_size)));
    url = head;
    // Pieces of a multiple of 3 bytes encode without padding in between.
    std::array<char, 3 * 16384> piece;
    std::uint64_t read = 0;
    for (;;) {
        auto n = read_fully(opened->get(), piece);
        if (!n) return error_of(n);
        read += *n;
        if (read > picture_max_size) return fail(too_large);  // it grew while being read
        base64_append(url, std::string_view(piece.data(), *n));
        if (*n < piece.size()) break;
    }
    return AssetDataUrl{std::move(url), mime};
}

}  // namespace

Result<std::string> export_question(const AppHandle& app, std::int64_t id) {
    auto library = data_library_dir(app);
    if (!library) return error_of(library);
    auto db = open_database(app);
    if (!db) return error_of(db);
    auto question = load_question(*db, id);
    if (!question) return error_of(question);
    const std::string relative = "assets/exports/question-" + std::to_string(id) + "-" + now_stamp() + ".json";
    std::string compact;
    write_value(compact, *question);
    const fs::path target = *library / relative;
    if (auto written = replace_file(target, pretty_json(compact), "导出目标"); !written) {
        return error_of(written);
    }
    return path_text(target);
}

Result<std::string> save_export_file(const std::string& target_path, const std::string& data_url) {
    const std::string target(trim(target_path));
    if (target.empty()) return fail("保存路径不能为空");
    const fs::path path(target);
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return fail("保存路径不合法");
    const fs::path parent = path.parent_path();
    struct stat st {};
    if (parent.empty() || ::stat(parent.c_str(), &st) != 0) return fail("保存目录不存在");
    auto bytes = decode_data_url(data_url);
    if (!bytes) return error_of(bytes);
    // An earlier file at the target stays whole until the new one is; a
    // pipe or a folder there is refused, unopened.
    if (auto written = replace_file(path, *bytes, "导出目标"); !written) return error_of(written);
    return path_text(path);
}

Result<AssetDataUrl> read_asset_data_url(const AppHandle& app, const std::string& relative_path) {
    const std::string relative(trim(relative_path));
    if (relative.empty()) return fail("资源路径不能为空");
    if (!is_plain_relative_path(relative, true)) return fail("资源路径不合法");
    // Held while reading, so a restore in another process is waited for.
    auto held = lock_data_library(app);
    if (!held) return error_of(held);
    const fs::path file = held->root / relative;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("图片不存在");
    // A link inside the library must not lead the read out of it.
    std::error_code ec;
    const fs::path real_root = fs::canonical(held->root, ec);
    const fs::path real_file = ec ? fs::path() : fs::canonical(file, ec);
    if (ec) return fail("图片不存在");
    const auto [root_end, file_at] =
        std::mismatch(real_root.begin(), real_root.end(), real_file.begin(), real_file.end());
    if (root_end != real_root.end()) return fail("资源路径不合法");
    (void)file_at;
    std::optional<std::string> ext = last_extension(file.filename().native());
    const std::string mime = mime_for_extension(ext && is_valid_utf8(*ext) ? *ext : "png");
    return data_url_of(file, mime);
}

}  // namespace tarnelo
