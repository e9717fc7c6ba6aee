#include "shell/updater/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/error.h"
#include "files/zip_reader.h"

namespace tarnelo::shell {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::unexpected<std::string> cannot_write(const std::filesystem::path& folder, int error) {
    return std::unexpected("cannot write the new program into " + folder.string() + ": " + os_error_text(error));
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// The start of every work file's name beside `target`; mkstemp adds six
// characters.
std::string work_prefix(const std::filesystem::path& target) {
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += ".update-";
    return prefix;
}
constexpr std::size_t work_suffix_length = 6;

// The first bytes of the open file `fd` (fewer when it is shorter).
std::string head_of(int fd) {
    char head[4] = {};
    ssize_t n = 0;
    while ((n = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    return std::string(head, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool is_program(std::string_view head) {
    return head.starts_with(
               "\x7f"
               "ELF") ||
           head.starts_with("#!");
}

// A reading descriptor of its own (own offset, no lock) on the open file `fd`.
int reopen_for_reading(int fd) { return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC); }

std::expected<void, std::string> unpack_only_file(const UpdateFile& download, const UpdateFile& program) {
    const int fd = reopen_for_reading(download.fd());
    if (fd < 0) return std::unexpected("cannot unpack the update: " + os_error_text(errno));
    auto reader = ZipReader::open(fd);
    if (!reader) return std::unexpected("cannot unpack the update: " + reader.error().text());
    bool found = false;
    for (;;) {
        auto entry = reader->next();
        if (!entry) return std::unexpected("cannot unpack the update: " + entry.error().text());
        if (!*entry) break;
        if ((*entry)->folder) continue;
        if (found) return std::unexpected("the update archive holds more than one file");
        // The archive declares the size, and the reader never delivers more.
        if ((*entry)->size > max_update_bytes) {
            return std::unexpected("the program in the update archive is larger than " + update_bound_text());
        }
        if (auto copied = reader->copy_to(program.fd()); !copied) {
            return std::unexpected("cannot unpack the update: " + copied.error().text());
        }
        found = true;
    }
    if (!found) return std::unexpected("the update archive holds no program");
    return {};
}

// Copies the whole download into `program`, in the kernel where it can.
std::expected<void, std::string> copy_download(const UpdateFile& download, const UpdateFile& program) {
    const std::filesystem::path folder = folder_of(program.path());
    struct stat st {};
    if (::fstat(download.fd(), &st) != 0) return std::unexpected("cannot read the update: " + os_error_text(errno));
    loff_t in = 0;
    const auto size = static_cast<loff_t>(st.st_size);
    while (in < size) {
        const ssize_t n =
            ::copy_file_range(download.fd(), &in, program.fd(), nullptr, static_cast<std::size_t>(size - in), 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)) {
            return cannot_write(folder, n == 0 ? EIO : errno);
        }
        // No kernel copy here: through a buffer.
        std::array<char, 1 << 16> buffer{};
        while (in < size) {
            const ssize_t got = ::pread(download.fd(), buffer.data(), buffer.size(), in);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::unexpected("cannot read the update: " + os_error_text(got == 0 ? EIO : errno));
            if (!write_all(program.fd(), std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
                return cannot_write(folder, errno);
            }
            in += got;
        }
    }
    return {};
}

}  // namespace

std::string update_bound_text() { return "the " + std::to_string(max_update_bytes >> 20) + " MiB an update may have"; }

std::expected<UpdateFile, std::string> UpdateFile::create(const std::filesystem::path& target) {
    const std::filesystem::path folder = folder_of(target);
    for (;;) {
        std::string name = (folder / (work_prefix(target) + std::string(work_suffix_length, 'X'))).string();
        Fd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.get() < 0) return cannot_write(folder, errno);
        // Another install's clean-up may have taken the file for a leftover
        // before it was locked: then it is gone, and another one is made.
        int locked = 0;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (locked != 0 || ::fstat(fd.get(), &st) != 0) {
            const int error = errno;
            ::unlink(name.c_str());
            return cannot_write(folder, error);
        }
        if (st.st_nlink > 0) return UpdateFile(fd.release(), std::move(name));
    }
}

UpdateFile::~UpdateFile() {
    if (fd_ < 0) return;
    // Removed while still locked, so that no clean-up takes another file
    // for it.
    if (!path_.empty()) ::unlink(path_.c_str());
    ::close(fd_);
}

std::expected<void, std::string> UpdateFile::append(std::string_view bytes) const {
    if (!write_all(fd_, bytes)) return cannot_write(folder_of(path_), errno);
    return {};
}

void UpdateFile::close_renamed() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

void remove_update_leftovers(const std::filesystem::path& target) {
    const std::string prefix = work_prefix(target);
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder_of(target), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() != prefix.size() + work_suffix_length) continue;
        const std::string path = it->path().string();
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {};
        if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        // A living work file is locked by its owner.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;
        ::unlink(path.c_str());
    }
}

std::expected<UpdateFile, std::string> installer_from_download(const UpdateFile& download,
                                                               const std::filesystem::path& target) {
    remove_update_leftovers(target);
    auto program = UpdateFile::create(target);
    if (!program) return std::unexpected(program.error());
    const auto done = head_of(download.fd()).starts_with("PK\x03\x04") ? unpack_only_file(download, *program)
                                                                       : copy_download(download, *program);
    if (!done) return std::unexpected(done.error());
    if (!is_program(head_of(program->fd()))) return std::unexpected("the update is not a program for this system");
    return std::move(*program);
}

StartGate::~StartGate() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<StartGate, std::string> install_program(UpdateFile program, const std::filesystem::path& target,
                                                      const std::vector<std::string>& args) {
    const std::filesystem::path folder = folder_of(target);
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) return cannot_write(folder, errno);
    if (::fchmod(program.fd(), old.st_mode & 07777) != 0 || ::fsync(program.fd()) != 0) {
        return cannot_write(folder, errno);
    }

    // Everything the started program needs, made before the fork: after it
    // only async-signal-safe calls are allowed.
    const std::string path = target.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return cannot_write(folder, errno);

    // Renamed while still locked, so that no clean-up takes it meanwhile;
    // closed before the start, as a program open for writing cannot run.
    if (::rename(program.path().c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::close(gate[0]);
        ::close(gate[1]);
        return cannot_write(folder, error);
    }
    program.close_renamed();
    if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) ::fsync(dir.get());

    const pid_t child = ::fork();
    if (child == 0) {
        // A session of its own, in a grandchild that the init process
        // adopts; it waits until every copy of the gate's write end is
        // closed, that is, until the installing process has ended.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        ::close(gate[1]);
        for (char byte;;) {
            const ssize_t n = ::read(gate[0], &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(gate[0]);
    if (child < 0) {
        const int error = errno;
        ::close(gate[1]);
        return std::unexpected("the new program is in place but could not be started: " + os_error_text(error));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return StartGate(gate[1]);
}

std::expected<std::filesystem::path, std::string> running_program() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot find the running program: " + os_error_text(ec));
    if (exe.string().ends_with(" (deleted)")) {
        return std::unexpected("the running program has already been replaced: restart it before updating again");
    }
    return exe;
}

std::vector<std::string> running_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        args.emplace_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace tarnelo::shell
