// Files and folders, with the operating system's texts of their failures.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tarnelo {

// Creates `dir` with every missing parent; an existing folder is fine. A path
// that exists but is no folder fails with "File exists (os error 17)". The
// error is the system's text of the first failing creation.
Result<void> create_dir_all(const std::filesystem::path& dir);

// Whether write_file waits until the bytes are on the disk.
enum class Flush { no, to_disk };

// Writes `bytes` to `path` (created, or truncated). Answers the file-system
// text on failure; a partly written file may stay.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush = Flush::no);

// The whole content of a file, or its file-system text.
Result<std::string> read_file(const std::filesystem::path& path);

// Copies the tree of `source` into `target` (created with its parents);
// anything that is not a real folder is copied as a file. Answers the first
// failure's file-system text; what was copied until then stays.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes `path` with everything below it; failures are ignored.
void remove_tree(const std::filesystem::path& path);

}  // namespace tarnelo
