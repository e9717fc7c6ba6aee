/*
 * Hands library content to the outside: a question written as a JSON file, a data URL's bytes
 * saved to a chosen path, or an asset encoded as a data URL. Checks and lookups come before the
 * file is written or read, and the first step that fails ends the call with its error. No state is
 * kept between calls.
 */
#include "files/exports.h"

#include <algorithm>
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
    if (auto written = write_file(target, pretty_json(compact)); !written) {
        return error_of(written);
    }
    return path_text(target);
}

Result<std::string> save_export_file(const std::string& target_path, const std::string& data_url) {
    const std::string target(trim(target_path));
    if (target.empty()) return fail("保存路径不能为空");
    const fs::path path(target);
    const fs::path name = path.filename();
    // A path such as /tmp/out/ has an empty filename, and a last part of . or .. names a folder,
    // so neither gives a file to write.
    if (name.empty() || name == "." || name == "..") return fail("保存路径不合法");
    const fs::path parent = path.parent_path();
    struct stat st {};
    // A bare name such as a.json has an empty parent and is refused here.
    if (parent.empty() || ::stat(parent.c_str(), &st) != 0) return fail("保存目录不存在");
    auto bytes = decode_data_url(data_url);
    if (!bytes) return error_of(bytes);
    if (auto written = write_file(path, *bytes); !written) return error_of(written);
    return path_text(path);
}

Result<AssetDataUrl> read_asset_data_url(const AppHandle& app, const std::string& relative_path) {
    const std::string relative(trim(relative_path));
    if (relative.empty()) return fail("资源路径不能为空");
    if (!is_plain_relative_path(relative, true)) return fail("资源路径不合法");
    auto library = data_library_dir(app);
    if (!library) return error_of(library);
    const fs::path file = *library / relative;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("图片不存在");
    // A link inside the library must not lead the read out of it.
    std::error_code ec;
    // Both sides are resolved, as the root itself may be reached through a link. If the first call
    // fails, ec stays set and the second is skipped, so one check covers both.
    const fs::path real_root = fs::canonical(*library, ec);
    const fs::path real_file = ec ? fs::path() : fs::canonical(file, ec);
    if (ec) return fail("图片不存在");
    // Compared part by part, not as text: with the root /data/lib, the file /data/library/a.png
    // stops matching at library, so root_end falls short of the end.
    const auto [root_end, file_at] =
        std::mismatch(real_root.begin(), real_root.end(), real_file.begin(), real_file.end());
    if (root_end != real_root.end()) return fail("资源路径不合法");
    (void)file_at;
    auto bytes = read_file(file);
    if (!bytes) return error_of(bytes);
    std::optional<std::string> ext = last_extension(file.filename().native());
    // A missing extension, or one that is not valid UTF-8, is looked up as png.
    const std::string mime = mime_for_extension(ext && is_valid_utf8(*ext) ? *ext : "png");
    return AssetDataUrl{"data:" + mime + ";base64," + base64_encode(*bytes), mime};
}

}  // namespace tarnelo
