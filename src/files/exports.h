// Library content going out: a question as a JSON file, an export the page
// rendered, and library files as data URLs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/error.h"
#include "model/records.h"
#include "storage/app_handle.h"

namespace tarnelo {

// Writes the question `id` as pretty JSON (members in record order) to
// assets/exports/question-<id>-<stamp>.json, replacing a file of that name,
// and answers the file's full path. An unknown id answers "Query returned no
// rows" and writes nothing; a failed write leaves an earlier file of that
// name as it was and no new file, and anything but a regular file at that
// name is refused unopened ("导出目标不是普通文件：<file>").
Result<std::string> export_question(const AppHandle& app, std::int64_t id);

// Writes the bytes of `data_url` to `target_path` (trimmed; its folder must
// exist) and answers the path written. Nothing is written when a check or the
// decoding fails; a failed write (a full disk) answers the system's text and
// leaves an earlier file at the target as it was, and no other file. A
// target that is neither a regular file nor a link to one (a pipe, a
// folder) is refused unopened: "导出目标不是普通文件：<target>".
Result<std::string> save_export_file(const std::string& target_path, const std::string& data_url);

// The library file at `relative_path` as "data:<mime>;base64,<data>". Paths
// that are absolute or hold anything but plain names are refused before the
// library is looked up; a file above picture_max_size (files/assets.h) is
// refused with picture_too_large_text("读取") and not read. Holds little
// more memory than the answer.
Result<AssetDataUrl> read_asset_data_url(const AppHandle& app, const std::string& relative_path);

}  // namespace tarnelo
