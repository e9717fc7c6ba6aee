// Names and paths of library files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnelo {

// A new random version-4 UUID in hyphenated lower-case form (36 characters).
std::string new_uuid_v4();

// The last extension of a file name (after its last "."), none for a name
// without one; a name that is only a leading dot and a stem has none.
std::optional<std::string> last_extension(std::string_view name);
// The name without its last extension.
std::string name_stem(std::string_view name);

// A path in `folder` for `name` under which nothing is found: the folder
// joined with the name when looking that up fails for whatever reason, else
// the stem, "-", 8 hexadecimal digits of a new UUID and the extension. The new
// name is not looked up again. Never fails.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name);

// A path text for the page; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when `relative` is a library-relative path made only of plain names:
// not empty, not absolute, no drive or share prefix, no "..", no "." first.
// `backslash_separates` makes "\" a separator too (else it is refused).
bool is_plain_relative_path(std::string_view relative, bool backslash_separates);

}  // namespace tarnelo
