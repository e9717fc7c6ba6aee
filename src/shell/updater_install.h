// Installing a verified update the Linux way: the new program is written
// beside the running one and renamed over it in one step, then started with
// the same arguments once the running program has ended.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnelo::shell {

// The program inside a verified download: the one file of a zip archive, or
// the download itself. Fails unless it is a program this system can run (an
// ELF executable or a "#!" script).
std::expected<std::string, std::string> installer_from_download(std::string_view download);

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

// Replaces the program file `target` by `program` (same folder, one rename,
// the old file's permissions), then starts `target` with `args` in a session
// of its own, held back until the gate opens. On failure nothing was
// replaced or started; the text names the folder and the system's reason.
std::expected<StartGate, std::string> install_program(std::string_view program, const std::filesystem::path& target,
                                                      const std::vector<std::string>& args);

// The running program's file and its arguments (without the program name).
std::expected<std::filesystem::path, std::string> running_program();
std::vector<std::string> running_arguments();

}  // namespace tarnelo::shell
