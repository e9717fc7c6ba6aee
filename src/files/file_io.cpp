/*
 * Reads and writes whole files through POSIX descriptors, turning errno into text for the caller.
 * Both directions loop, since one system call may move fewer bytes than asked or be interrupted by
 * a signal.
 */
#include "files/file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_errors.h"

namespace tarnelo {

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(io_error_text(errno));
    int failure = 0;
    std::size_t done = 0;
    while (done < bytes.size() && failure == 0) {
        // A short write is not an error: the next round goes on from done.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            failure = errno;
        }
    }
    if (failure == 0 && flush == Flush::to_disk && ::fsync(fd) != 0) failure = errno;
    // Closing can report a write error too, but an earlier failure keeps its place as the cause.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) return std::unexpected(io_error_text(failure));
    return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error_text(errno));
    std::string out;
    struct stat st {};
    // The size is only a hint for the buffer; the loop reads until the end, whatever fstat said.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may change errno.
            const int e = errno;
            ::close(fd);
            return std::unexpected(io_error_text(e));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace tarnelo
