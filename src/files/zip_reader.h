// Reading zip archives entry by entry (libarchive stays inside
// zip_reader.cpp). Knows Stored, Deflate, BZIP2, LZMA, XZ and Zstandard (not
// Deflate64), and checks every entry's CRC-32.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnelo {

// The entry names exactly as stored in the central directory of the archive
// in the open file `fd`, in directory order (the reader's names are
// normalised: it turns backslashes into "/"). Fails with an archive error (Error::Kind::zip_*).
Result<std::vector<std::string>> zip_stored_names(int fd);

struct ZipEntryInfo {
    std::string name;  // UTF-8 when the entry says so, else read as code page 437
    bool folder = false;
    bool encrypted = false;
    // A symbolic link entry: its data (the link text) is delivered as the
    // entry's content, so it unpacks as a plain file.
    bool link = false;
};

class ZipReader {
public:
    // Opens the archive on the open file `fd` (the reader closes it) and
    // reads its central directory. Fails with "invalid Zip
    // archive: …" for anything that is not a readable zip archive.
    static Result<ZipReader> open(int fd);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // The next entry, or none after the last. Fails with an archive error (Error::Kind::zip_*).
    Result<std::optional<ZipEntryInfo>> next();

    // Streams the current entry's data, decompressed and checked against its
    // CRC-32, into the open file `fd`. Fails with "Invalid checksum" for
    // damaged data, "unsupported Zip archive: …" for an encrypted entry or an
    // unknown method, or the file-system text of a failed write.
    Result<void> copy_to(int fd);
    // Whether the current entry can be opened: fails as copy_to would for
    // an encrypted entry or an unknown method. Reads at most one block.
    Result<void> probe();
    // The current entry's whole data in memory (for the manifest only).
    Result<std::string> read_all();

private:
    struct Impl;
    explicit ZipReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnelo
