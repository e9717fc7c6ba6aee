/*
 * Turns operating-system error numbers and archive failures into the message texts, with the
 * archive side reusing the file-system wording.
 */
#include "files/file_errors.h"

#include "storage/text.h"

namespace tarnelo {

std::string io_error_text(int error_number) { return os_error_text(error_number); }

std::string io_error_text(const std::error_code& ec) { return os_error_text(ec); }

std::string zip_error_text(const ZipError& error) {
    switch (error.kind) {
        case ZipError::Kind::Io:
            // An os_error of 0 means no system error was recorded, so detail is used instead; 2
            // gives "i/o error: No such file or directory (os error 2)".
            return "i/o error: " + (error.os_error != 0 ? io_error_text(error.os_error) : error.detail);
        case ZipError::Kind::Invalid:
            return "invalid Zip archive: " + error.detail;
        case ZipError::Kind::Unsupported:
            return "unsupported Zip archive: " + error.detail;
        case ZipError::Kind::FileNotFound:
            return "specified file not found in archive";
        case ZipError::Kind::InvalidPassword:
            return "The password provided is incorrect";
    }
    return error.detail;
}

}  // namespace tarnelo
