// The file pickers' options as the page sends them, and the answers an
// automated test run gives in place of the pickers.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tarnelo::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct PickerOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;
};

// Reads {options: {directory, multiple, title, filters, defaultPath}} (every
// member optional; `options` itself may be absent or null). Fails with a
// text naming the member of the wrong type.
std::expected<PickerOptions, std::string> read_picker_options(const json::Value& args);

// The glob that matches one extension in any letter case ("png" ->
// "*.[pP][nN][gG]"; "*" -> "*").
std::string extension_glob(std::string_view extension);

// The answer of a picker: null (cancelled), one path, or a list of paths when
// `multiple` asks for several. A single path is wrapped in a list when
// several are asked for; anything but null, a string or a list of strings
// is refused.
std::expected<json::Value, std::string> normalise_picker_answer(const json::Value& answer, bool multiple);

// The `index`-th answer (from 0) of the JSON array in the file at `path`:
// null once the array is used up. Fails when the file cannot be read or is
// no JSON array.
std::expected<json::Value, std::string> scripted_picker_answer(const std::string& path, std::size_t index);

// What a test run's picker was asked for, as one JSON object: "kind" ("open"
// or "save"), "directory", "multiple", "title" (null when none),
// "defaultPath" (null when none) and "filters" ([{"name", "extensions"}],
// extensions without the dot).
json::Value picker_request_record(std::string_view kind, const PickerOptions& options);

// Appends `record` as one line of compact JSON to the file at `path`
// (created when missing). Fails with the file's name and the system's text.
std::expected<void, std::string> append_picker_request(const std::string& path, const json::Value& record);

}  // namespace tarnelo::shell
