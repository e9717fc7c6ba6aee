/*
 * Wraps POSIX calls for single files and std::filesystem for folder trees, turning a failure into
 * the operating system's text. Copying a tree creates each target folder through create_dir_all
 * before it fills it, and calls itself for subfolders. The functions share no state, and a failure
 * undoes nothing that was already written.
 */
#include "base/file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnelo {

namespace {

bool is_folder(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<void> create_dir_all(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int error = errno;
    // Parents are created only when the system reports one missing. For "a/b/c" with only "a"
    // present, the first mkdir fails, the recursion makes "a/b", and the second mkdir makes "c".
    if (error == ENOENT) {
        const std::filesystem::path parent = dir.parent_path();
        if (!parent.empty() && parent != dir) {
            if (auto made = create_dir_all(parent); !made) return made;
            if (::mkdir(dir.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    // Also accepts a folder that appeared in the meantime, or "a/b/", whose parent "a/b" the
    // recursion has just created. stat follows links, so a link to a folder counts. The error was
    // saved earlier because stat may overwrite errno.
    if (is_folder(dir)) return {};
    return std::unexpected(os_error_text(error));
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    int failure = 0;
    std::size_t done = 0;
    // One write may take only part of the bytes, so each round continues at `done`; an interrupted
    // call is repeated.
    while (done < bytes.size() && failure == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            failure = errno;
        }
    }
    if (failure == 0 && flush == Flush::to_disk && ::fsync(fd) != 0) failure = errno;
    // Closes on every path, yet an earlier failure keeps its own text.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) return std::unexpected(os_error_text(failure));
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    std::string out;
    struct stat st {};
    // The size only reserves memory; reading goes on to the end of the file, so a wrong size does
    // no harm.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return std::unexpected(os_error_text(e));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (auto made = create_dir_all(target); !made) return made;
    std::error_code ec;
    std::filesystem::directory_iterator it(source, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(os_error_text(ec));
        const std::filesystem::path to = target / it->path().filename();
        std::error_code type_ec;
        // Looks at the entry itself, not a link's target, so a link back to a parent folder cannot
        // cause endless recursion.
        if (it->symlink_status(type_ec).type() == std::filesystem::file_type::directory) {
            if (auto copied = copy_dir_recursive(it->path(), to); !copied) return copied;
        } else {
            std::filesystem::copy_file(it->path(), to, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) return std::unexpected(os_error_text(ec));
        }
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop, so its
    // error has to be picked up here.
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

void remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace tarnelo
