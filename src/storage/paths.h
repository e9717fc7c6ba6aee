// Small path helpers of the storage layer.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnelo {

// Creates `dir` with every missing parent; an existing folder is fine. A path
// that exists but is no folder fails with "File exists (os error 17)". The
// error is the system's text of the first failing creation.
std::expected<void, std::string> create_dir_all(const std::filesystem::path& dir);

// `bytes` as UTF-8 text: each ill-formed run (the longest prefix of a sequence
// that could still have been well formed, or a single stray byte) becomes one
// U+FFFD, so "\x80\x80" gives two and a cut-off "\xE3\x80" gives one.
std::string lossy_utf8(std::string_view bytes);

// A name that SQLite opens as the file `path` itself, never as a "file:" URI.
std::string database_file_name(const std::filesystem::path& path);

}  // namespace tarnelo
