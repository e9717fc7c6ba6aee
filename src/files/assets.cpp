/*
 * Takes pictures and drawing boards into the library's folders and records each as one row of the
 * table assets. import_asset and save_board go the same way: lock the library, get the bytes,
 * write two files through a FileChanges, then have insert_asset add the row. The files are
 * committed last, so an early return at any step undoes those already written. The row is thus the
 * deciding step: once it is stored, both files stay.
 */
#include "files/assets.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/file_names.h"
#include "base/text.h"
#include "files/data_url.h"
#include "storage/library.h"
#include "storage/settings.h"

namespace tarnelo {

namespace fs = std::filesystem;

// The limit is divided in whole numbers, 67108864 / 1048576 = 64, so one that is no whole count of
// MB would be shown rounded down.
std::string picture_too_large_text(std::string_view step) {
    return "图片文件过大（超过 " + std::to_string(picture_max_size / (1024 * 1024)) + " MB），无法" + std::string(step);
}

std::string mime_for_extension(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "webp") return "image/webp";
    if (lower == "gif") return "image/gif";
    return "image/png";
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(sizeof digest * 2);
    for (unsigned char b : digest) {
        // The high half of the byte comes first and a leading zero is kept: 0x0A gives "0a". Each
        // byte thus takes two digits, 64 for the whole digest.
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

Result<Asset> insert_asset(const AppHandle& app, std::optional<std::int64_t> question_id, const std::string& asset_type,
                           const std::string& file_path, const std::string& thumb_path, const std::string& mime_type,
                           const std::string& hash, std::int64_t size) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    const std::string created_at = now_text();
    // The row and its reading back in one transaction: a failure of either
    // leaves no row, so that the caller can take its files back.
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return error_of(tx);
    {
        // Width and height are written as literal zeros, so ten columns take only eight
        // parameters, and ?7 is the size. The block ends this statement before the row is read
        // back and committed.
        auto insert = db->prepare(
            "INSERT INTO assets (question_id, asset_type, file_path, thumb_path, mime_type, hash_value, width, height, "
            "size, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, ?8)");
        if (!insert) return error_of(insert);
        insert->bind(1, question_id)
            .bind(2, asset_type)
            .bind(3, file_path)
            .bind(4, thumb_path)
            .bind(5, mime_type)
            .bind(6, hash)
            .bind(7, size)
            .bind(8, created_at);
        if (auto done = insert->run(); !done) return error_of(done);
    }
    auto select = db->prepare(
        "SELECT id, question_id, asset_type, file_path, thumb_path, mime_type, hash_value, width, height, size, "
        "created_at FROM assets WHERE id = ?1");
    if (!select) return error_of(select);
    // The rowid belongs to this connection, so a row added meanwhile through another connection
    // cannot be picked up. It must be asked of the same `db` that ran the insert.
    select->bind(1, db->last_insert_rowid());
    auto row = select->step();
    if (!row) return error_of(row);
    if (!*row) return fail(Error(Error::Kind::no_rows));
    Asset asset;
    sql::RowReader r(*select);
    // The fields are filled by position: this order must stay that of the SELECT's column list.
    r >> asset.id >> asset.question_id >> asset.asset_type >> asset.file_path >> asset.thumb_path >> asset.mime_type >>
        asset.hash_value >> asset.width >> asset.height >> asset.size >> asset.created_at;
    if (!r) return error_of(r);
    // Ends the read before the commit, so that no statement is still in progress on the
    // connection.
    select->reset();
    if (auto done = tx->commit(); !done) return error_of(done);
    return asset;
}

Result<Asset> import_asset(const AppHandle& app, const std::string& source_path,
                           const std::optional<std::int64_t>& question_id) {
    struct stat st {};
    // stat follows links, so a link to a plain file is accepted. A folder, a device or a path that
    // cannot be looked up gets the same answer as a missing file, before the lock is asked for.
    if (::stat(source_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("图片文件不存在");
    }
    // Held from the first copy to the row, so that a restore in another
    // process comes before or after both.
    auto library = lock_data_library(app);
    if (!library) return error_of(library);
    auto bytes = read_file_within(source_path, picture_max_size, Error(picture_too_large_text("导入")));
    if (!bytes) return error_of(bytes);
    const std::string hash = sha256_hex(*bytes);

    std::optional<std::string> ext = last_extension(fs::path(source_path).filename().native());
    // The extension becomes part of the stored name and of the row's text, hence the UTF-8 check.
    // A name with no extension, an empty one or one that is not UTF-8 counts as "png", which also
    // makes its recorded type image/png.
    const std::string extension = ext && !ext->empty() && is_valid_utf8(*ext) ? *ext : "png";
    const std::string file_name = now_stamp() + "-" + hash.substr(0, 12) + "." + extension;
    const std::string image_path = "assets/images/" + file_name;
    // The thumb is the same bytes under the same name in another folder; nothing is scaled down.
    const std::string thumb_path = "assets/thumbs/" + file_name;

    // The bytes that were hashed, not the file again: it may have changed
    // since, or (as files of /proc do) tell another size than it reads.
    // Both copies are taken back unless the row is stored.
    FileChanges files;
    for (const std::string& relative : {image_path, thumb_path}) {
        if (auto written = files.replace(library->root / relative, *bytes); !written) return error_of(written);
    }
    // The row gets the paths relative to the library's root, so they still hold when the whole
    // folder is moved.
    auto asset = insert_asset(app, question_id, "image", image_path, thumb_path, mime_for_extension(extension), hash,
                              static_cast<std::int64_t>(bytes->size()));
    // `files` is declared after `library` and so destroyed before it: when the row failed, the
    // copies are taken back while the lock is still held.
    if (asset) files.commit();
    return asset;
}

Result<Asset> save_board(const AppHandle& app, const std::optional<std::int64_t>& question_id,
                         const std::string& board_json, const std::string& preview_data_url) {
    auto library = lock_data_library(app);  // as in import_asset
    if (!library) return error_of(library);
    // Decoded before anything is written; both files are taken back unless
    // the row is stored.
    auto preview = decode_data_url(preview_data_url);
    if (!preview) return error_of(preview);
    // One id names both files, so a board and its preview can be matched by name alone.
    const std::string id = new_uuid_v4();
    const std::string board_path = "assets/boards/" + id + ".json";
    const std::string preview_path = "assets/thumbs/" + id + ".png";
    FileChanges files;
    if (auto written = files.replace(library->root / board_path, board_json); !written) return error_of(written);
    if (auto written = files.replace(library->root / preview_path, *preview); !written) return error_of(written);
    // The hash, size and type describe the board's JSON, not the preview, which is recorded only
    // by its path.
    auto asset = insert_asset(app, question_id, "canvas", board_path, preview_path, "application/json",
                              sha256_hex(board_json), static_cast<std::int64_t>(board_json.size()));
    if (asset) files.commit();
    return asset;
}

}  // namespace tarnelo
