/*
 * Turns a downloaded update into the program file on disk and starts it as a detached process that
 * waits for this one to go away. installer_from_download yields the bytes, install_program writes
 * them and renames them over the target, and the returned StartGate owns the write end of a pipe
 * on which the new process blocks. running_program and running_arguments read from /proc the path
 * and arguments such a call needs. The path has to be asked for before the replacement, since the
 * kernel marks it as deleted afterwards.
 */
#include "shell/updater_install.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool is_program(std::string_view bytes) {
    // The literal is split because a hex escape swallows the hex digits after it, and the E of ELF
    // would be taken as one.
    return bytes.starts_with(
               "\x7f"
               "ELF") ||
           bytes.starts_with("#!");
}

std::expected<std::string, std::string> only_file_of_zip(std::string_view download) {
    Fd fd(::memfd_create("tarnelo-update", MFD_CLOEXEC));
    // Writing leaves the offset at the end, so it is set back to 0 before the reader uses the same
    // descriptor.
    if (fd.get() < 0 || !write_all(fd.get(), download) || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
        return std::unexpected("cannot unpack the update: " + os_error_text(errno));
    }
    // release gives up ownership, so the destructor of fd does not close the descriptor the reader
    // works on.
    auto reader = ZipReader::open(fd.release());
    if (!reader) return std::unexpected("cannot unpack the update: " + reader.error().text());
    std::optional<std::string> program;
    for (;;) {
        auto entry = reader->next();
        if (!entry) return std::unexpected("cannot unpack the update: " + entry.error().text());
        if (!*entry) break;
        if ((*entry)->folder) continue;
        if (program) return std::unexpected("the update archive holds more than one file");
        auto data = reader->read_all();
        if (!data) return std::unexpected("cannot unpack the update: " + data.error().text());
        program = std::move(*data);
    }
    if (!program) return std::unexpected("the update archive holds no program");
    return std::move(*program);
}

}  // namespace

std::expected<std::string, std::string> installer_from_download(std::string_view download) {
    std::string program;
    if (download.starts_with("PK\x03\x04")) {
        auto inner = only_file_of_zip(download);
        if (!inner) return inner;
        program = std::move(*inner);
    } else {
        program = std::string(download);
    }
    if (!is_program(program)) return std::unexpected("the update is not a program for this system");
    return program;
}

StartGate::~StartGate() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<StartGate, std::string> install_program(std::string_view program, const std::filesystem::path& target,
                                                      const std::vector<std::string>& args) {
    const std::filesystem::path folder = target.parent_path();
    const auto cannot = [&](int error) {
        return std::unexpected("cannot write the new program into " + folder.string() + ": " + os_error_text(error));
    };
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) return cannot(errno);

    // The temporary file lies in the target's own folder because rename can replace a file in one
    // step only within one file system.
    std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return cannot(errno);
    // mkstemp creates the file for its owner alone, so the old mode is put on it: 0100755 & 07777
    // gives 0755. fsync comes before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (!write_all(fd.get(), program) || ::fchmod(fd.get(), old.st_mode & 07777) != 0 || ::fsync(fd.get()) != 0) {
        // errno is saved first, as unlink may change it.
        const int error = errno;
        ::unlink(temp.c_str());
        return cannot(error);
    }
    ::close(fd.release());

    // Everything the started program needs, made before the fork: after it
    // only async-signal-safe calls are allowed.
    const std::string path = target.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int gate[2];
    // The pipe is made while the old program is still in place, so a failure here leaves it
    // untouched. O_CLOEXEC keeps other programs started by this process from holding the write end
    // open past their exec.
    if (::pipe2(gate, O_CLOEXEC) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return cannot(error);
    }

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        ::close(gate[0]);
        ::close(gate[1]);
        return cannot(error);
    }
    // Syncing the folder lets the rename itself survive a crash; this is best effort, and its
    // result is not checked.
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
            // End of file is the signal, not a byte: read returns 0 once the write end is closed,
            // while an interrupted read is tried again.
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
    // The direct child exits right after its own fork, so this wait is short and keeps it from
    // staying behind as a zombie.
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
    // Arguments end in a zero byte, and an empty one must survive: "p\0-x\0\0" is read as "p",
    // "-x" and "", and dropping the program name leaves two.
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
