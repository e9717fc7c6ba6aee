// Writing zip archives (libzip stays inside zip_writer.cpp).
//
// Entries are written the way backups need them: files Deflate level 6,
// folders stored, Unix modes 0100644 / 040644, one MS-DOS time for every
// entry, UTF-8 names flagged when not ASCII, CRC-32 and sizes in every local
// header (no data descriptors), no ZIP64, no comment. File contents are
// streamed through the compressor when the archive is finished, on the
// calling thread or on several (ZipDeflating): the archive is the same byte
// for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnelo {

// The options handed to every entry of one archive.
struct ZipEntryOptions {
    int level = 6;
    std::uint32_t mode = 0644;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0x21;  // 1980-01-01 00:00:00
};

// The options for an archive written now: the entry time is the current UTC
// time in MS-DOS fields (1980-01-01 00:00:00 when the year is outside
// 1980..2107).
ZipEntryOptions zip_entry_options_at(std::time_t utc);

// How the file entries of an archive are deflated. With fewer than two
// threads, each entry is deflated on the calling thread as it is written.
// With more, that many threads deflate the entries ahead of the one being
// written, in order, at most four entries for each thread in flight; an entry
// ahead is only taken up when the room its compressed bytes may need fits
// into `held_bytes` beside those of the others waiting for their turn (the
// entry being written streams through 1 MB). The threads end before
// ZipWriter::finish returns.
struct ZipDeflating {
    unsigned threads = 1;
    std::size_t held_bytes = 24u << 20;

    // One thread for each core this process may run on, at most 16.
    static ZipDeflating for_this_machine();
};

class ZipWriter {
public:
    // Starts an archive on the file `fd`, open for reading and writing
    // (written from offset 0; the writer closes it), its file entries to be
    // deflated as `deflating` says. Fails with the archive component's text.
    static Result<ZipWriter> start(int fd, const ZipDeflating& deflating = {});

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();  // an unfinished archive is abandoned and its file closed

    // Adds a file entry holding `bytes` (kept in memory; for small texts).
    Result<void> add_bytes(std::string_view name, std::string bytes, const ZipEntryOptions& options);

    // Writes the entries, the central directory and the end record, and
    // closes the file; no deflating thread is left running on any outcome.
    // A file that cannot be read answers its file-system text; archive
    // failures answer an archive error (Error::Kind::zip_io), and a pool of
    // threads that cannot start the system's text.
    Result<void> finish();

    struct Impl;

private:
    explicit ZipWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend Result<void> zip_add_file(ZipWriter&, const std::filesystem::path&, std::string_view,
                                     const ZipEntryOptions&);
    friend Result<void> zip_add_dir(ZipWriter&, const std::filesystem::path&, std::string_view, const ZipEntryOptions&);
};

// Adds one file entry named `entry_name` (backslashes become "/") with the
// content of `source`. Fails when the source cannot be opened (its
// file-system text) or is above 4,294,967,295 bytes ("Large file option has
// not been set").
Result<void> zip_add_file(ZipWriter& writer, const std::filesystem::path& source, std::string_view entry_name,
                          const ZipEntryOptions& options);

// Adds the tree of `folder` under `prefix`: nothing when the folder is not
// found; else the entry prefix + "/" and then every child in listing order
// (folders as their own trees, anything else as a file). A child name that is
// not UTF-8 fails with "备份失败：文件名包含不支持的字符".
Result<void> zip_add_dir(ZipWriter& writer, const std::filesystem::path& folder, std::string_view prefix,
                         const ZipEntryOptions& options);

}  // namespace tarnelo
