// Installing a verified update the Linux way: the download and the new
// program are written beside the running one, and the new program is renamed
// over it in one step, then started with the same arguments once the running
// program has ended.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnelo::shell {

// The most bytes an update may have: its download, and the program in it.
inline constexpr std::uint64_t max_update_bytes = 512ULL << 20;
// How refusals name that bound: "the 512 MiB an update may have".
std::string update_bound_text();

// Holds back a started program until it is released: when this is destroyed,
// or when the process that made it ends (however it ends).
class StartGate {
public:
    explicit StartGate(int write_end) : fd_(write_end) {}
    StartGate(StartGate&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    StartGate& operator=(StartGate&&) = delete;
    ~StartGate();
    // Keeps the gate shut until this process ends.
    void hold_until_exit() { fd_ = -1; }

private:
    int fd_;
};

// A work file of an update beside the program file `target`, named
// ".NAME.update-XXXXXX" (NAME the program's file name), open and locked for
// as long as this lives; removed when this is destroyed, unless it was put
// in place of the program.
class UpdateFile {
public:
    // Creates an empty one. Fails with "cannot write the new program into
    // FOLDER: REASON", having made nothing.
    static std::expected<UpdateFile, std::string> create(const std::filesystem::path& target);

    UpdateFile(UpdateFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
    UpdateFile& operator=(UpdateFile&&) = delete;
    ~UpdateFile();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Appends `bytes`; fails with "cannot write the new program into FOLDER:
    // REASON" (what was written stays until this is destroyed).
    std::expected<void, std::string> append(std::string_view bytes) const;

    // Closes the file once it has been renamed away from its own name: it is
    // then no longer removed.
    void close_renamed();

private:
    UpdateFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

// Removes the work files beside `target` that killed downloads and installs
// left behind: those of UpdateFile's name that no living UpdateFile (of any
// process) holds. Whatever it cannot remove stays; it never fails.
void remove_update_leftovers(const std::filesystem::path& target);

// The program inside the verified `download`, in a new UpdateFile beside
// `target` (after removing the leftovers there): the one file of a zip
// archive, or a copy of the download itself; `download` stays as it was.
// Fails unless it is a program this system can run (an ELF executable or a
// "#!" script) of at most max_update_bytes, leaving no new file behind.
std::expected<UpdateFile, std::string> installer_from_download(const UpdateFile& download,
                                                               const std::filesystem::path& target);

// Replaces the program file `target` by `program` (an UpdateFile beside it:
// one rename, the old file's permissions), then starts `target` with `args`
// in a session of its own, held back until the gate opens. On failure
// nothing was replaced or started and `program` is removed; the text names
// the folder and the system's reason.
std::expected<StartGate, std::string> install_program(UpdateFile program, const std::filesystem::path& target,
                                                      const std::vector<std::string>& args);

// The running program's file and its arguments (without the program name).
std::expected<std::filesystem::path, std::string> running_program();
std::vector<std::string> running_arguments();

}  // namespace tarnelo::shell
