/*
 * Turns errors into text: an Error gives its detail, prefixed for the Zip kinds, or a fixed
 * sentence for no_rows, and a system error number gives the C library's message with the number,
 * such as "No such file or directory (os error 2)".
 */
#include "base/error.h"

#include <cstring>
#include <ostream>

namespace tarnelo {

std::string Error::text() const {
    switch (kind_) {
        case Kind::message:
            return detail_;
        case Kind::no_rows:
            return "Query returned no rows";
        case Kind::zip_io:
            return "i/o error: " + detail_;
        case Kind::zip_invalid:
            return "invalid Zip archive: " + detail_;
        case Kind::zip_unsupported:
            return "unsupported Zip archive: " + detail_;
    }
    return detail_;
}

std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.text(); }

std::string os_error_text(int error_number) {
    char buf[256];
    // The GNU strerror_r answers a pointer that may not be `buf`.
    const char* message = strerror_r(error_number, buf, sizeof buf);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& ec) {
    // These two categories hold errno values on Linux. A number from another category would get an
    // unrelated strerror_r text, so its own message is used.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

}  // namespace tarnelo
