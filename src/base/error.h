// Failures on their way up to the command boundary.
//
// Every fallible operation below the command layer answers Result<T>: its
// value, or an Error. An Error has a kind, for the callers that decide on a
// failure, and a text, which is what the page is told; only the command
// boundary turns an Error into its text. Most failures are of the kind
// `message`: their text says all there is (the program's own checks,
// SQLite's and the operating system's messages).
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tarnelo {

class Error {
public:
    enum class Kind : std::uint8_t {
        message,          // the detail is the whole text
        no_rows,          // a row that must exist is missing
        zip_io,           // the archive's file could not be read or written
        zip_invalid,      // the file is no readable zip archive
        zip_unsupported,  // an entry that cannot be opened: encrypted, or an unknown method
    };

    // A failure whose text says it all.
    Error(std::string text) : detail_(std::move(text)) {}
    Error(const char* text) : detail_(text) {}
    // A failure of `kind`; `detail` completes the archive kinds' texts.
    explicit Error(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }

    // What the page is told: the detail itself for `message`; "Query returned
    // no rows"; "i/o error: ", "invalid Zip archive: " or "unsupported Zip
    // archive: " followed by the detail.
    std::string text() const;

    friend bool operator==(const Error& e, std::string_view text) { return e.text() == text; }

private:
    Kind kind_ = Kind::message;
    std::string detail_;
};

// Writes the text (for test failure messages).
std::ostream& operator<<(std::ostream& out, const Error& e);

template <typename T>
using Result = std::expected<T, Error>;

// A new failure, ready to return: `return fail("标题和题目不能为空");`.
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// The error of a failed result, handed up from a function whose result is of
// another type:
//
//   auto db = open_database(app);
//   if (!db) return error_of(db);
template <typename T, typename E>
std::unexpected<E> error_of(std::expected<T, E>& failed) {
    return std::unexpected(std::move(failed.error()));
}
template <typename T, typename E>
std::unexpected<E> error_of(std::expected<T, E>&& failed) {
    return std::unexpected(std::move(failed.error()));
}

// A file-system failure reported by the operating system: its message
// followed by " (os error N)", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& ec);

}  // namespace tarnelo
