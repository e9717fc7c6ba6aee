/*
 * Reads zip archives through libarchive, and separately lists the stored names by parsing the
 * archive's central directory itself. `open` builds an Impl that owns the descriptor, the
 * libarchive handle and the locale the thread runs under meanwhile. `next` moves to an entry and
 * saves its facts and link text in the Impl; `copy_to`, `probe` and `read_all` then work on that
 * saved entry, so `next` has to come first. `copy_to` and `read_all` share `each_block`, which
 * passes decompressed blocks to a callback, and `entry_failure` turns libarchive's complaints into
 * the program's own errors.
 */
#include "files/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"

namespace tarnelo {

namespace {

std::string archive_text(archive* a) {
    const char* s = archive_error_string(a);
    return s != nullptr ? s : "unknown error";
}

// Little-endian, so it starts from the last byte: 50 4B 05 06 gives 0x06054b50. The result holds
// at most 8 bytes.
std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads exactly `size` bytes or answers false, also when the file ends early. pread takes the
// offset itself, so the descriptor's own position does not move.
bool read_at(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& out) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Result<std::vector<std::string>> zip_stored_names(int fd) {
    const auto damaged = [] {
        return std::unexpected(Error(Error::Kind::zip_invalid, "Could not find central directory end"));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(Error(Error::Kind::zip_io, os_error_text(errno)));
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The end record is 22 bytes, its comment at most 65535 (a two-byte length), and a Zip64
    // locator of 20 bytes may stand before it. Reading that much from the end is enough to find
    // both.
    const std::uint64_t tail = std::min<std::uint64_t>(size, 22 + 65535 + 20);
    std::vector<unsigned char> buf;
    if (tail < 22 || !read_at(fd, size - tail, tail, buf)) return damaged();
    // Searches backwards from the last place where a whole record fits. The + 1 makes up for the
    // decrement in the loop's condition: with a 22-byte buffer `end` starts at 1 and index 0 is
    // tested.
    std::size_t end = buf.size() - 22 + 1;
    bool found = false;
    while (end-- > 0) {
        if (le(&buf[end], 4) == 0x06054b50) {
            found = true;
            break;
        }
    }
    if (!found) return damaged();
    std::uint64_t count = le(&buf[end + 10], 2);
    std::uint64_t cd_size = le(&buf[end + 12], 4);
    std::uint64_t cd_offset = le(&buf[end + 16], 4);
    // A field filled with ones says that the real value is in the Zip64 record, whose offset the
    // locator just before the end record gives. Without a locator the short fields are taken as
    // they stand.
    if ((count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) && end >= 20 &&
        le(&buf[end - 20], 4) == 0x07064b50) {
        std::vector<unsigned char> z64;
        if (!read_at(fd, le(&buf[end - 20 + 8], 8), 56, z64) || le(z64.data(), 4) != 0x06064b50) return damaged();
        count = le(&z64[32], 8);
        cd_size = le(&z64[40], 8);
        cd_offset = le(&z64[48], 8);
    }
    // The offset is checked first, so the subtraction cannot wrap below zero.
    if (cd_offset > size || cd_size > size - cd_offset) return damaged();
    std::vector<unsigned char> cd;
    if (!read_at(fd, cd_offset, static_cast<std::size_t>(cd_size), cd)) return damaged();
    std::vector<std::string> names;
    std::size_t at = 0;
    // Each record is 46 fixed bytes, then name, extra field and comment. With a 5-byte name and
    // nothing else the next record starts 51 bytes on. The walk ends at the first place without
    // the signature.
    while (at + 46 <= cd.size() && le(&cd[at], 4) == 0x02014b50) {
        const std::size_t name_len = le(&cd[at + 28], 2);
        const std::size_t skip = name_len + le(&cd[at + 30], 2) + le(&cd[at + 32], 2);
        if (at + 46 + skip > cd.size()) return damaged();
        names.emplace_back(reinterpret_cast<const char*>(&cd[at + 46]), name_len);
        at += 46 + skip;
    }
    (void)count;
    return names;
}

struct ZipReader::Impl {
    archive* a = nullptr;
    int fd = -1;
    // libarchive converts names into the current locale's character set;
    // reading under a UTF-8 locale keeps every name intact.
    locale_t utf8 = nullptr;
    locale_t previous = nullptr;
    ZipEntryInfo current;
    std::string link_text;

    // The archive is freed while its descriptor is still open, and the thread gets its previous
    // locale back before the UTF-8 one is freed, since a locale in use must not be freed.
    ~Impl() {
        if (a != nullptr) archive_read_free(a);
        if (fd >= 0) ::close(fd);
        if (previous != nullptr) ::uselocale(previous);
        if (utf8 != nullptr) ::freelocale(utf8);
    }

    // Sorts by libarchive's message, because its error number does not tell these cases apart.
    // "assphrase" and "ncrypted" leave out the first letter to match either case.
    Error entry_failure() const {
        const std::string text = archive_text(a);
        if (text.find("bad CRC") != std::string::npos || text.find("CRC error") != std::string::npos) {
            return "Invalid checksum";
        }
        if (text.find("Unsupported ZIP compression method") != std::string::npos ||
            text.find("not supported") != std::string::npos) {
            return Error(Error::Kind::zip_unsupported, "Compression method not supported");
        }
        if (text.find("assphrase") != std::string::npos || text.find("ncrypted") != std::string::npos) {
            return Error(Error::Kind::zip_unsupported, "Password required to decrypt file");
        }
        const int e = archive_errno(a);
        // Format complaints carry EILSEQ or EINVAL; anything else positive
        // came from the operating system.
        if (e > 0 && e != EILSEQ && e != EINVAL) return os_error_text(e);
        return text;
    }

    // Runs `sink` on each block of the current entry's data.
    Result<void> each_block(const std::function<Result<void>(const char*, std::size_t)>& sink) {
        if (current.encrypted) {
            return std::unexpected(Error(Error::Kind::zip_unsupported, "Password required to decrypt file"));
        }
        // A link has no data blocks to fetch here: `next` saved its text, which goes to `sink` in
        // one call, even when empty.
        if (current.link) return sink(link_text.data(), link_text.size());
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(a, &block, &size, &offset);
            if (r == ARCHIVE_EOF) return {};
            // A warning counts as failure too, so a checksum complaint cannot pass as success.
            // `sink` may already have received earlier blocks by then.
            if (r != ARCHIVE_OK) return std::unexpected(entry_failure());
            if (size > 0) {
                if (auto done = sink(static_cast<const char*>(block), size); !done) return done;
            }
        }
    }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(int fd) {
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    // uselocale changes the calling thread alone, and the change lasts until the Impl is
    // destroyed. A reader therefore has to be opened, used and destroyed on the same thread.
    impl->utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    if (impl->utf8 != nullptr) impl->previous = ::uselocale(impl->utf8);
    impl->a = archive_read_new();
    if (impl->a == nullptr) return std::unexpected(Error(Error::Kind::zip_io, os_error_text(ENOMEM)));
    archive_read_support_format_zip_seekable(impl->a);
    archive_read_set_format_option(impl->a, "zip", "hdrcharset", "CP437");
    if (archive_read_open_fd(impl->a, fd, 1 << 16) != ARCHIVE_OK) {
        impl->fd = -1;  // libarchive does not close it; the Impl would, once
        ::close(fd);
        return std::unexpected(Error(Error::Kind::zip_invalid, archive_text(impl->a)));
    }
    return ZipReader(std::move(impl));
}

Result<std::optional<ZipEntryInfo>> ZipReader::next() {
    Impl& m = *impl_;
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(m.a, &entry);
    if (r == ARCHIVE_EOF) return std::nullopt;
    // ARCHIVE_WARN still delivers a usable entry, for instance when a name could not be converted
    // fully.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        const int e = archive_errno(m.a);
        if (e == EIO) return std::unexpected(Error(Error::Kind::zip_io, os_error_text(e)));
        return std::unexpected(Error(Error::Kind::zip_invalid, archive_text(m.a)));
    }
    ZipEntryInfo info;
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) name = archive_entry_pathname(entry);
    info.name = name != nullptr ? name : "";
    // The name counts as well as the type, since some archives mark a folder by its trailing
    // separator alone. An entry typed as a folder but named "docs" becomes "docs/" on the next
    // line.
    info.folder = archive_entry_filetype(entry) == AE_IFDIR || info.name.ends_with('/') || info.name.ends_with('\\');
    if (archive_entry_filetype(entry) == AE_IFDIR && !info.name.ends_with('/')) info.name += '/';
    info.encrypted = archive_entry_is_data_encrypted(entry) != 0;
    info.link = archive_entry_filetype(entry) == AE_IFLNK;
    // Cleared for each entry, so that text of an earlier link is not delivered for this one.
    m.link_text.clear();
    if (info.link) {
        const char* target = archive_entry_symlink_utf8(entry);
        if (target == nullptr) target = archive_entry_symlink(entry);
        if (target != nullptr) m.link_text = target;
    }
    m.current = info;
    return info;
}

Result<void> ZipReader::copy_to(int fd) {
    return impl_->each_block([fd](const char* data, std::size_t size) -> Result<void> {
        // write may take fewer bytes than asked, so the rest is offered again until the block is
        // out.
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(os_error_text(errno));
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    });
}

Result<void> ZipReader::probe() {
    Impl& m = *impl_;
    if (m.current.encrypted) {
        return std::unexpected(Error(Error::Kind::zip_unsupported, "Password required to decrypt file"));
    }
    if (m.current.link) return {};
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // The block read here is used up: a later read of the same entry continues after it. An empty
    // entry answers ARCHIVE_EOF, which counts as readable.
    const int r = archive_read_data_block(m.a, &block, &size, &offset);
    if (r != ARCHIVE_OK && r != ARCHIVE_EOF) return std::unexpected(m.entry_failure());
    return {};
}

Result<std::string> ZipReader::read_all() {
    std::string out;
    auto done = impl_->each_block([&out](const char* data, std::size_t size) -> Result<void> {
        out.append(data, size);
        return {};
    });
    // On failure the text gathered so far is dropped, and the caller gets the error alone.
    if (!done) return std::unexpected(done.error());
    return out;
}

}  // namespace tarnelo
