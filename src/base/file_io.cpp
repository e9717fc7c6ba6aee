/*
 * Makes folders, reads, writes, replaces, copies and removes files through POSIX calls and
 * std::filesystem, and turns a failure's errno into an Error by os_error_text. Whole-file writes
 * share write_all, which returns a bare errno so that its callers can still close the descriptor
 * before they report. replace_file never writes into the target: it fills a new file beside it and
 * renames that over it. FileChanges builds on this, giving the old file a second name before each
 * replacement and, in its destructor, undoing whatever commit has not cleared.
 */
#include "base/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_names.h"

namespace tarnelo {

namespace {

// Follows links, so a link to a folder counts as one; a path that cannot be looked up counts as
// none.
bool is_folder(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Tries the deepest folder first and goes up only on ENOENT. For "a/b/c" with only "a" present,
// mkdir of "a/b/c" fails, the recursion makes "a/b", and the second mkdir makes "a/b/c".
Result<void> create_dir_all(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        const std::filesystem::path parent = dir.parent_path();
        // Ends the recursion: a single relative name has an empty parent, and the root is its own
        // parent.
        if (!parent.empty() && parent != dir) {
            if (auto made = create_dir_all(parent); !made) return made;
            if (::mkdir(dir.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    // Asked after the failure, not before the mkdir, so a folder that another process makes in the
    // meantime also counts as success.
    if (is_folder(dir)) return {};
    // The text becomes an Error of kind `message` through Error's implicit string constructor.
    return std::unexpected(os_error_text(error));
}

namespace {

// create_dir_all of `dir`, a folder `depth` levels below a base folder,
// whose recursion into the parents stops at that base: it must be a folder
// already.
Result<void> create_dir_up_to(const std::filesystem::path& dir, std::size_t depth) {
    // Level 0 is the base itself, which is only checked and never made.
    if (depth == 0) {
        if (is_folder(dir)) return {};
        return std::unexpected(os_error_text(ENOENT));
    }
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        if (auto made = create_dir_up_to(dir.parent_path(), depth - 1); !made) return made;
        if (::mkdir(dir.c_str(), 0777) == 0) return {};
        error = errno;
    }
    if (is_folder(dir)) return {};
    return std::unexpected(os_error_text(error));
}

}  // namespace

Result<void> create_dir_below(const std::filesystem::path& base, const std::filesystem::path& relative) {
    // Joined name by name, so that each parent_path() goes up one of them.
    std::filesystem::path dir = base;
    std::size_t depth = 0;
    for (const auto& name : relative) {
        // Skipped names must not count: "a/./b/" has to give depth 2, because create_dir_up_to
        // takes one parent_path() per level and would otherwise stop at the wrong folder.
        if (name.empty() || name == ".") continue;
        dir = depth == 0 && !dir.has_filename() ? dir.parent_path() / name : dir / name;
        ++depth;
    }
    return create_dir_up_to(dir, depth);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Result<FileDescriptor> open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return FileDescriptor(fd);
}

// One read may return fewer bytes than asked for, so only a count of 0 is taken as the end of the
// file; an interrupted read is tried again.
Result<std::size_t> read_fully(int fd, std::span<char> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

// Writes all of `bytes` to `fd`; answers 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
    // A short write goes on where it stopped: if 4 of 10 bytes are taken, the next call starts at
    // offset 4 with 6 left.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, std::string_view what) {
    std::filesystem::path target = path;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Never opened: the open of a pipe waits for a reader, for good.
    if (exists && !S_ISREG(st.st_mode)) return fail(std::string(what) + "不是普通文件：" + path_text(path));
    if (exists) {
        // Through links to the file itself, so that the links stay links.
        std::error_code ec;
        std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec) target = std::move(real);
    }
    // A name of fixed length, so that a long target name still leaves room.
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::path temporary;
    int fd = -1;
    // O_EXCL makes a name already in use fail with EEXIST, which draws a new name, for nine tries
    // at most; other errors end the loop at once. The file lies in the target's own folder because
    // rename cannot cross file systems.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / (".tarnelo-" + new_uuid_v4().substr(0, 18) + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt == 8)) return std::unexpected(os_error_text(errno));
    }
    // The mode given to open is cut by the umask, while fchmod sets the bits exactly.
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);  // best effort: the bytes matter more
    int failure = write_all(fd, bytes);
    // The flush comes before the rename, so the target's name does not pass to bytes still
    // unwritten. Each step keeps an earlier failure, close runs in either case, and the rename
    // happens only if everything before it succeeded.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(failure));
    }
    return {};
}

FileChanges::~FileChanges() {
    // Backwards, so that a file replaced twice ends with its first content: after A, B, C the kept
    // files hold A and B, and B is put back before A.
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
        if (change->kept.empty()) {
            ::unlink(change->path.c_str());
        } else if (::rename(change->kept.c_str(), change->path.c_str()) != 0) {
            ::unlink(change->kept.c_str());
        }
    }
}

Result<void> FileChanges::replace(const std::filesystem::path& path, std::string_view bytes, std::string_view what) {
    // The file that replace_file replaces: the one at `path`, or the one a
    // link there leads to.
    Change change{path, {}};
    struct stat st {};
    // Other kinds of file get no kept name here; replace_file refuses them below.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::error_code ec;
        std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec) change.path = std::move(real);
        // A second name for its bytes, beside it: a hard link where the file
        // system makes one, else a copy.
        change.kept = change.path.parent_path() / (".tarnelo-" + new_uuid_v4().substr(0, 18) + ".kept");
        // A hard link preserves the earlier bytes only because replace_file puts a new file under
        // the name instead of writing into the old one.
        if (::link(change.path.c_str(), change.kept.c_str()) != 0) {
            std::filesystem::copy_file(change.path, change.kept, ec);
            if (ec) {
                std::filesystem::remove(change.kept, ec);
                return std::unexpected(os_error_text(ec));
            }
        }
    }
    // A failed replacement left the target alone, so only the second name has to go and no change
    // is recorded.
    if (auto written = replace_file(path, bytes, what); !written) {
        if (!change.kept.empty()) ::unlink(change.kept.c_str());
        return written;
    }
    changes_.push_back(std::move(change));
    return {};
}

// The empty `kept` makes the destructor delete the file.
void FileChanges::made(const std::filesystem::path& path) { changes_.push_back({path, {}}); }

void FileChanges::commit() {
    for (const auto& change : changes_) {
        if (!change.kept.empty()) ::unlink(change.kept.c_str());
    }
    // The destructor then finds nothing to undo, and the object can collect a new set of changes.
    changes_.clear();
}

// Writes in place, so unlike replace_file the old content is gone as soon as the open succeeds.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    int failure = write_all(fd, bytes);
    if (failure == 0 && flush == Flush::to_disk && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) return std::unexpected(os_error_text(failure));
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    std::string out;
    struct stat st {};
    // The size only saves reallocations; the loop reads until the end whatever it says.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close may overwrite errno.
            const int e = errno;
            ::close(fd);
            return std::unexpected(os_error_text(e));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<std::string> read_file_within(const std::filesystem::path& path, std::size_t limit, const Error& too_large) {
    auto file = open_for_reading(path);
    if (!file) return error_of(file);
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) return fail(too_large);
    // The size said is only a hint: the file may grow while it is read, and
    // some files (those of /proc) say 0.
    const std::size_t first = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 16;
    std::string out(std::min(first, limit + 1), '\0');
    std::size_t held = 0;
    for (;;) {
        // With a limit of 100000 and a stated size of 0, the buffer goes from 65536 to 100001
        // bytes, not 131072. Filling that last byte is what proves the file too large.
        if (held == out.size()) out.resize(std::min(out.size() * 2, limit + 1));
        auto n = read_fully(file->get(), std::span(out).subspan(held));
        if (!n) return error_of(n);
        held += *n;
        if (held > limit) return fail(too_large);
        if (held < out.size()) break;
    }
    out.resize(held);
    return out;
}

Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::mkdir(target.c_str(), 0777) != 0) {
        const int error = errno;
        // A target folder already there is merged into, and files of the same name are overwritten
        // below.
        if (error != EEXIST || !is_folder(target)) return std::unexpected(os_error_text(error));
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(source, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(os_error_text(ec));
        const std::filesystem::path to = target / it->path().filename();
        std::error_code type_ec;
        // Links are not followed here, so a link to a folder further up cannot make the recursion
        // endless.
        if (it->symlink_status(type_ec).type() == std::filesystem::file_type::directory) {
            if (auto copied = copy_dir_recursive(it->path(), to); !copied) return copied;
        } else {
            std::filesystem::copy_file(it->path(), to, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) return std::unexpected(os_error_text(ec));
        }
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it can run.
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

void remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    // remove_all deletes a link itself, not what it leads to.
    std::filesystem::remove_all(path, ec);
}

}  // namespace tarnelo
