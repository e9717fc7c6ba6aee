// The message texts of file-system and archive failures, as the page is told
// them.
#pragma once

#include <string>
#include <system_error>

namespace tarnelo {

// A file-system failure reported by the operating system: its message
// followed by " (os error N)", e.g. "No such file or directory (os error 2)".
std::string io_error_text(int error_number);
std::string io_error_text(const std::error_code& ec);

// An archive failure, by kind. `os_error` is set for Io failures that came
// from the operating system; `detail` carries the component's own words.
struct ZipError {
    enum class Kind { Io, Invalid, Unsupported, FileNotFound, InvalidPassword };
    Kind kind = Kind::Invalid;
    int os_error = 0;
    std::string detail;
};

// "i/o error: " + the file-system text, "invalid Zip archive: " + detail,
// "unsupported Zip archive: " + detail, "specified file not found in archive"
// or "The password provided is incorrect".
std::string zip_error_text(const ZipError& error);

}  // namespace tarnelo
