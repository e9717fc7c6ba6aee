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

// Copies the picture at `source_path` into assets/images (and the same bytes
// into assets/thumbs) as "<stamp>-<12 hex digits of its SHA-256>.<ext>" and
// records it. A failure after a copy leaves the copies, unreferenced.
Result<Asset> import_asset(const AppHandle& app, const std::string& source_path,
                           const std::optional<std::int64_t>& question_id);

// Stores a board's JSON text as assets/boards/<uuid>.json and its PNG preview
// (from a Base64 data URL) as assets/thumbs/<uuid>.png, and records them. A
// preview that does not decode leaves the board file behind.
Result<Asset> save_board(const AppHandle& app, const std::optional<std::int64_t>& question_id,
                         const std::string& board_json, const std::string& preview_data_url);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace tarnelo
