// Whole-file reads and writes with the file-system texts of their failures.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnelo {

// Whether write_file waits until the bytes are on the disk.
enum class Flush { no, to_disk };

// Writes `bytes` to `path` (created, or truncated). Answers the file-system
// text on failure; a partly written file may stay.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            Flush flush = Flush::no);

// The whole content of a file, or its file-system text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Removes `path` with everything below it; failures are ignored.
void remove_tree(const std::filesystem::path& path);

}  // namespace tarnelo
