// Files and folders, with the operating system's texts of their failures.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarnelo {

// Creates `dir` with every missing parent; an existing folder is fine. A path
// that exists but is no folder fails with "File exists (os error 17)". The
// error is the system's text of the first failing creation.
Result<void> create_dir_all(const std::filesystem::path& dir);

// Creates the folder `relative` (a relative path of plain names) below
// `base` with the missing folders between them, as create_dir_all does, but
// never `base` itself nor anything above it: a missing `base` fails with
// "No such file or directory (os error 2)" and nothing is made.
Result<void> create_dir_below(const std::filesystem::path& base, const std::filesystem::path& relative);

// Whether write_file waits until the bytes are on the disk.
enum class Flush { no, to_disk };

// Writes `bytes` to `path` (created, or truncated). Answers the file-system
// text on failure; a partly written file may stay.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush = Flush::no);

// Makes `bytes` the whole content of the file at `path` in one step: they
// are written to a new file beside it, flushed to the disk and renamed over
// it (an existing file keeps its permission bits; a link to a file stays,
// and the file it leads to is replaced). Answers the system's text of the first
// failure, and then `path` is as it was and no other file is left. A path
// that names something other than a regular file (a folder, a pipe, a
// device), itself or through links, is refused without being opened, as
// "<what>不是普通文件：<path>" (`what` names the target for the user, e.g.
// "导出目标"), and left as it was.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                          std::string_view what = "写入目标");

// The files one command writes, taken back unless the command commits them,
// as a database transaction is: a command that writes files and then a row
// leaves the files as they were when a later step fails. Every file made
// anew is removed again; a file that was replaced gets its earlier bytes
// back (kept under a second name beside it until then). Taking back runs
// when the object is destroyed uncommitted, last change first, failures
// ignored.
class FileChanges {
public:
    FileChanges() = default;
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;
    ~FileChanges();

    // replace_file(path, bytes, what), taken back unless committed. On
    // failure `path` is as it was and nothing is left to take back for it.
    Result<void> replace(const std::filesystem::path& path, std::string_view bytes, std::string_view what = "写入目标");

    // Records the file at `path` that the command made where nothing was
    // before (by other means than replace): it is removed unless committed.
    void made(const std::filesystem::path& path);

    // Keeps every change; the earlier bytes kept aside are dropped.
    void commit();

private:
    struct Change {
        std::filesystem::path path;  // the file changed
        std::filesystem::path kept;  // its earlier bytes; empty when it was made anew
    };
    std::vector<Change> changes_;
};

// The whole content of a file, or its file-system text.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole content of the file at `path` when it holds at most `limit`
// bytes; a larger one answers `too_large` after reading no more than
// `limit` + 1 bytes of it (none when its size says so at once). Other
// failures answer the file-system text.
Result<std::string> read_file_within(const std::filesystem::path& path, std::size_t limit, const Error& too_large);

// An open file descriptor, closed when destroyed.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Opens `path` for reading without waiting on it (a pipe with no writer
// opens at once). Answers the descriptor or the file-system text.
Result<FileDescriptor> open_for_reading(const std::filesystem::path& path);

// Reads from `fd` until `buffer` is full or the file ends, and answers the
// count read (short only at the end of the file), or the file-system text.
Result<std::size_t> read_fully(int fd, std::span<char> buffer);

// Copies the tree of `source` into `target` (created; its parent must be
// there); anything that is not a real folder is copied as a file. Answers
// the first failure's file-system text; what was copied until then stays.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes `path` with everything below it; failures are ignored.
void remove_tree(const std::filesystem::path& path);

}  // namespace tarnelo
