// Pictures and drawing boards stored in the library, each recorded in the
// table assets.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/records.h"
#include "storage/app_handle.h"

namespace tarnelo {

// The MIME type of a picture by its extension (ASCII letters compared in
// lower case): "image/jpeg" for jpg and jpeg, "image/webp", "image/gif", and
// "image/png" for anything else, an empty extension included.
std::string mime_for_extension(std::string_view extension);

// Adds one assets row (width and height 0, created now) and answers it as
// read back by its id. On failure no row was added.
Result<Asset> insert_asset(const AppHandle& app, std::optional<std::int64_t> question_id, const std::string& asset_type,
                           const std::string& file_path, const std::string& thumb_path, const std::string& mime_type,
                           const std::string& hash, std::int64_t size);

// The largest picture the library takes in or hands out, far above any real
// photo or scan: a larger file is refused unread, so that it cannot take the
// machine's memory.
inline constexpr std::uint64_t picture_max_size = 64ull * 1024 * 1024;

// The refusal of a picture above picture_max_size, for the step `step`
// ("导入", "读取"): "图片文件过大（超过 64 MB），无法导入".
std::string picture_too_large_text(std::string_view step);

// Reads the picture at `source_path` once (a file above picture_max_size is
// refused with picture_too_large_text("导入")) and stores exactly the bytes
// read, hashed, in assets/images and in assets/thumbs as "<stamp>-<12 hex
// digits of their SHA-256>.<ext>", then records them. On any failure the
// library's files are as they were (each copy is written whole or not at
// all, and taken back when a later step fails; an earlier file of the same
// name keeps its bytes) and no row is added.
Result<Asset> import_asset(const AppHandle& app, const std::string& source_path,
                           const std::optional<std::int64_t>& question_id);

// Stores a board's JSON text as assets/boards/<uuid>.json and its PNG preview
// (from a Base64 data URL, decoded before anything is written) as
// assets/thumbs/<uuid>.png, and records them. On any failure neither file
// is left and no row is added.
Result<Asset> save_board(const AppHandle& app, const std::optional<std::int64_t>& question_id,
                         const std::string& board_json, const std::string& preview_data_url);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace tarnelo
