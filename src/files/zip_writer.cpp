/*
 * Writes a zip archive through libzip, with callbacks at both ends: `target` takes the finished
 * bytes into a buffered file, `file` and `deflated` supply the contents of files. Adding an entry
 * only registers its source and properties; the contents are read when `finish` calls zip_close.
 * With more than one thread a DeflatePool compresses the files ahead and `deflated` passes its
 * streams on, otherwise libzip compresses what `file` reads. `finish` starts the pool, closes the
 * archive, stops the pool, corrects shifted times with `stamp_times` and closes the descriptor, so
 * everything has to be added before it.
 */
#include "files/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "base/error.h"
#include "base/file_names.h"
#include "base/text.h"
#include "files/zip_deflate.h"

namespace tarnelo {

namespace {

// The largest size that the four-byte size fields of a zip entry can hold; `zip_add_file` refuses
// anything bigger.
constexpr std::uint64_t largest_entry = 0xFFFFFFFFull;
// Once this much is buffered and the cursor stands at its end, `target` writes the buffer out.
constexpr std::size_t write_buffer_size = 1 << 20;
constexpr unsigned most_threads = 16;
// The general-purpose bits whose value libzip takes from a compressed source
// (its ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS_ALLOWED_MASK).
constexpr std::uint16_t source_flag_mask = 0x0836;
// The zip format counts versions in tenths: 20 means 2.0, the version that Deflate asks for.
constexpr std::uint8_t deflate_version_needed = 20;

// The MS-DOS fields libzip writes for the fields it is given: it turns them
// into a time_t through local time (mktime, daylight saving left to it) and
// back (localtime), as _zip_d2u_time and _zip_u2d_time do.
std::pair<std::uint16_t, std::uint16_t> written_by_libzip(std::pair<std::uint16_t, std::uint16_t> fields) {
    // Hours, minutes and half seconds are packed in 5, 6 and 5 bits, years since 1980, months and
    // days in 7, 4 and 5. Time 0x73CA is 14:30:20 and date 0x5A61 is 2025-03-01. Such a pair comes
    // back unchanged unless local time skips it: 02:30 on a night when clocks jump from 02:00 to
    // 03:00 returns as another hour.
    const auto [time, date] = fields;
    std::tm tm{};
    tm.tm_isdst = -1;
    tm.tm_year = ((date >> 9) & 127) + 1980 - 1900;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = (time >> 11) & 31;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time << 1) & 62;
    const std::time_t t = std::mktime(&tm);
    std::tm local{};
    // 0x21 is month 1, day 1 of year 0, that is 1980-01-01, the earliest date the format can
    // express.
    if (::localtime_r(&t, &local) == nullptr) return {0, 0x21};
    // A year before 1980 would make the shifted value negative, so it is raised to 1980; month and
    // day stay.
    if (local.tm_year < 80) local.tm_year = 80;
    return {static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec >> 1),
            static_cast<std::uint16_t>((local.tm_year + 1900 - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

}  // namespace

// Counts the processors this process may run on, not those of the machine: a process bound to 4 of
// 64 gets 4 threads. Where the affinity call fails, hardware_concurrency stands in; it may answer
// 0, hence the lower bound of 1. Allowed to use all 64, the process gets 16.
ZipDeflating ZipDeflating::for_this_machine() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0
                          ? CPU_COUNT(&cores)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return ZipDeflating{.threads = std::clamp(static_cast<unsigned>(std::max(count, 1)), 1u, most_threads)};
}

// Packs the UTC time, so the result does not depend on the local zone. 2024-02-29 12:34:57 gives
// date 0x585D and time 0x645C; the odd second is lost, as the format counts in steps of two.
ZipEntryOptions zip_entry_options_at(std::time_t utc) {
    ZipEntryOptions options;
    std::tm tm{};
    if (::gmtime_r(&utc, &tm) == nullptr) return options;
    const int year = tm.tm_year + 1900;
    // The year has 7 bits, so 1980 + 127 = 2107 is the last that fits. Outside the range the
    // options keep their default date and time.
    if (year < 1980 || year > 2107) return options;
    options.dos_date = static_cast<std::uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    options.dos_time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return options;
}

struct ZipWriter::Impl {
    int fd = -1;
    // Null once `finish` has closed the archive; until then the destructor discards it.
    zip_t* archive = nullptr;
    zip_error_t target_error{};
    // Buffered output: `buffer` holds the bytes that belong at `buffer_at`,
    // the next write goes to `cursor` in it. libzip goes back to each local
    // header once the entry's data is written: within the buffer that costs
    // no write to the file.
    std::vector<char> buffer;
    // Offset in the file of the buffer's first byte. The current write position is `buffer_at +
    // cursor`, and `cursor` does not exceed the buffer's size.
    std::uint64_t buffer_at = 0;
    std::size_t cursor = 0;
    // The furthest offset written so far. It does not shrink when libzip goes back to a header, so
    // a seek from the end still finds the right place.
    std::uint64_t end = 0;
    // The first failure of a source file, in the words the page is told.
    std::string source_failure;
    // Each entry's MS-DOS time and date, by index.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> entry_times;
    // Bytes of in-memory entries, alive until the archive is written.
    std::vector<std::unique_ptr<std::string>> retained;
    // With several threads: the pool that deflates the file entries ahead.
    ZipDeflating deflating;
    // Null with a single thread, and this decides in `zip_add_file` which kind of source an entry
    // gets.
    std::unique_ptr<DeflatePool> pool;

    // Discarding comes first: it frees the sources, whose contexts point back at this Impl and
    // whose buffers lie in `retained`. The members are destroyed only after this body, so the pool
    // and the bytes are still there.
    ~Impl() {
        if (archive != nullptr) zip_discard(archive);
        if (fd >= 0) ::close(fd);
        zip_error_fini(&target_error);
    }

    // Writes the whole buffer at its own offset, wherever the cursor stands, and then starts an
    // empty one right behind it. On failure the buffer is kept and the cause is left in
    // `target_error`, where libzip asks for it.
    bool flush() {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n =
                ::pwrite(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(buffer_at + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                zip_error_set(&target_error, ZIP_ER_WRITE, errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        buffer_at += buffer.size();
        buffer.clear();
        cursor = 0;
        return true;
    }

    static zip_int64_t target(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<Impl*>(user);
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                    ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE,
                    ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                    ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
            case ZIP_SOURCE_STAT:
                // A new archive: there is nothing to read back.
                zip_error_set(&self->target_error, ZIP_ER_READ, ENOENT);
                return -1;
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->target_error, data, len);
            // Offsets count from the start of the file, whatever the descriptor's position, as
            // `flush` writes with pwrite. The 64 KiB beyond the write size spare a reallocation
            // when a write carries the buffer past 1 MiB.
            case ZIP_SOURCE_BEGIN_WRITE:
                self->buffer.clear();
                self->buffer.reserve(write_buffer_size + (64 << 10));
                self->buffer_at = 0;
                self->cursor = 0;
                self->end = 0;
                return 0;
            case ZIP_SOURCE_WRITE: {
                const char* bytes = static_cast<const char*>(data);
                std::vector<char>& buffer = self->buffer;
                // The part of the write that lies over buffered bytes replaces them, and the rest
                // is appended. With 100 bytes buffered, the cursor at 90 and 30 to write, 10 are
                // replaced and 20 appended, leaving both size and cursor at 120.
                const std::size_t over = std::min<std::size_t>(len, buffer.size() - self->cursor);
                std::memcpy(buffer.data() + self->cursor, bytes, over);
                buffer.insert(buffer.end(), bytes + over, bytes + len);
                self->cursor += len;
                self->end = std::max(self->end, self->buffer_at + buffer.size());
                // Flushes only when the cursor is at the end. While libzip fills in a header
                // further back, the buffer stays, so the seek forward afterwards remains within
                // it.
                if (self->cursor == buffer.size() && buffer.size() >= write_buffer_size && !self->flush()) return -1;
                return static_cast<zip_int64_t>(len);
            }
            case ZIP_SOURCE_TELL_WRITE:
                return static_cast<zip_int64_t>(self->buffer_at + self->cursor);
            case ZIP_SOURCE_SEEK_WRITE: {
                // Answers nullptr, with the error set, when `len` is too small for the arguments.
                auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->target_error);
                if (args == nullptr) return -1;
                const std::int64_t here = static_cast<std::int64_t>(self->buffer_at + self->cursor);
                std::int64_t to = args->offset;
                if (args->whence == SEEK_CUR) to += here;
                if (args->whence == SEEK_END) to += static_cast<std::int64_t>(self->end);
                if (to < 0) {
                    zip_error_set(&self->target_error, ZIP_ER_INVAL, 0);
                    return -1;
                }
                const auto at = static_cast<std::uint64_t>(to);
                // The end itself is included, since a cursor there appends. With `buffer_at` 1000
                // and 500 bytes buffered, 1000 to 1500 only move the cursor.
                if (at >= self->buffer_at && at <= self->buffer_at + self->buffer.size()) {
                    self->cursor = static_cast<std::size_t>(at - self->buffer_at);
                    return 0;
                }
                // Outside the buffer the old bytes go out first, then an empty buffer begins at
                // the new place; `flush` has already set the cursor to 0.
                if (!self->flush()) return -1;
                self->buffer_at = at;
                return 0;
            }
            case ZIP_SOURCE_COMMIT_WRITE:
                return self->flush() ? 0 : -1;
            case ZIP_SOURCE_ROLLBACK_WRITE:
                self->buffer.clear();
                self->cursor = 0;
                return 0;
            // The context is the Impl itself, which belongs to the ZipWriter and not to libzip, so
            // freeing the source deletes nothing here.
            case ZIP_SOURCE_REMOVE:
            case ZIP_SOURCE_FREE:
                return 0;
            default:
                zip_error_set(&self->target_error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    // One file on disk, opened only while libzip copies it.
    struct FileSource {
        // The Impl that collects the failure text; it has to outlive the source, which its
        // destructor sees to.
        Impl* owner = nullptr;
        std::filesystem::path path;
        // The size found when the file was added; `file` reports it to libzip before anything is
        // read.
        std::uint64_t size = 0;
        int fd = -1;
        zip_error_t error{};

        // Closes a descriptor left open when libzip frees the source without closing it first.
        ~FileSource() {
            if (fd >= 0) ::close(fd);
            zip_error_fini(&error);
        }
    };

    // What every source context answers alike: its error, its end (libzip
    // frees the source), and a refusal of any other command.
    template <typename Context>
    static zip_int64_t common_command(Context* src, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&src->error, data, len);
            case ZIP_SOURCE_FREE:
                // The contexts are made with new in `file_source` and `deflated_source`, and this
                // is where they end once libzip has taken them over. Nothing may use `src` after
                // it.
                delete src;
                return 0;
            default:
                zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    void note_source_failure(const Error& error) {
        // Later failures mostly follow from the first, so that one is kept, and `finish` prefers
        // it to libzip's own message.
        if (source_failure.empty()) source_failure = error.text();
    }

    static zip_int64_t file(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* src = static_cast<FileSource*>(user);
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SUPPORTS, -1);
            case ZIP_SOURCE_OPEN:
                // Opened here rather than when the entry is added, so the number of files in an
                // archive is not bound by the limit on open descriptors.
                src->fd = ::open(src->path.c_str(), O_RDONLY | O_CLOEXEC);
                if (src->fd < 0) {
                    src->owner->note_source_failure(os_error_text(errno));
                    zip_error_set(&src->error, ZIP_ER_OPEN, errno);
                    return -1;
                }
                ::posix_fadvise(src->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                return 0;
            case ZIP_SOURCE_READ: {
                for (;;) {
                    const ssize_t n = ::read(src->fd, data, len);
                    // 0 at the end of the file, and fewer bytes than asked are fine too: libzip
                    // asks again until it gets 0.
                    if (n >= 0) return n;
                    if (errno == EINTR) continue;
                    src->owner->note_source_failure(os_error_text(errno));
                    zip_error_set(&src->error, ZIP_ER_READ, errno);
                    return -1;
                }
            }
            case ZIP_SOURCE_CLOSE:
                if (src->fd >= 0) ::close(src->fd);
                src->fd = -1;
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &src->error);
                if (st == nullptr) return -1;
                zip_stat_init(st);
                // Only the size is declared valid. Without a compression method libzip takes the
                // bytes as plain, compresses them and works out the CRC itself.
                st->valid = ZIP_STAT_SIZE;
                st->size = src->size;
                return sizeof(*st);
            }
            default:
                return common_command(src, data, len, cmd);
        }
    }

    // One file deflated ahead by the pool: libzip copies its Deflate stream
    // as it is, and takes CRC and sizes from it once it has been read, with
    // the version and flags its own compressor gives.
    struct DeflatedSource {
        Impl* owner = nullptr;
        // The file's number in the pool. The pool reads its files strictly in order, so the
        // numbers have to follow the order in which libzip writes the entries.
        std::size_t file = 0;
        std::uint64_t size = 0;
        std::uint16_t flag_bits = 0;
        std::optional<DeflatedFile> totals;  // once read to its end
        zip_error_t error{};

        ~DeflatedSource() { zip_error_fini(&error); }
    };

    static zip_int64_t deflated(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* src = static_cast<DeflatedSource*>(user);
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
            // The pool opens and closes the file on its own threads, so there is nothing to do
            // here; failures to open show up at the first read.
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_READ: {
                DeflatedFile totals;
                // May wait until a thread of the pool has delivered bytes, so the pool has to be
                // running, which `finish` ensures before zip_close.
                auto n = src->owner->pool->read(src->file, data, len, totals);
                if (!n) {
                    src->owner->note_source_failure(n.error());
                    zip_error_set(&src->error, ZIP_ER_READ, 0);
                    return -1;
                }
                // The pool fills the totals when the stream ends, and a read of 0 is that sign.
                // Taking them earlier would pass zeros on as CRC and sizes.
                if (*n == 0) src->totals = totals;
                return static_cast<zip_int64_t>(*n);
            }
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &src->error);
                if (st == nullptr) return -1;
                zip_stat_init(st);
                st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
                st->size = src->size;
                // The same method that `set_properties` asks for. Because the two agree, libzip
                // copies the stream instead of unpacking and compressing it again.
                st->comp_method = ZIP_CM_DEFLATE;
                // Before the end of the stream only the size from adding the file is known.
                // Afterwards the count of bytes really read replaces it, together with CRC and
                // compressed size.
                if (src->totals) {
                    st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
                    st->size = src->totals->size;
                    st->crc = src->totals->crc;
                    st->comp_size = src->totals->compressed;
                }
                return sizeof(*st);
            }
            case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
                auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &src->error);
                if (attributes == nullptr) return -1;
                attributes->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
                attributes->version_needed = deflate_version_needed;
                // The mask names the bits that count and the next field gives their values, so
                // bits outside the mask are left to libzip.
                attributes->general_purpose_bit_mask = source_flag_mask;
                attributes->general_purpose_bit_flags = src->flag_bits;
                return sizeof(*attributes);
            }
            default:
                return common_command(src, data, len, cmd);
        }
    }

    // libzip turns the MS-DOS fields into a time_t and back through local
    // time, which shifts a time that falls into a daylight-saving gap. Write
    // the fields given, into every local header and central directory entry
    // (nothing to do when no entry's fields shift).
    Result<void> stamp_times() {
        // Runs after zip_close, when the bytes are in the file, and needs a descriptor that can be
        // read as well as written. Most archives end here, with no entry falling into a gap.
        if (std::ranges::all_of(entry_times, [](const auto& fields) { return written_by_libzip(fields) == fields; })) {
            return {};
        }
        auto read = [&](std::uint64_t at, std::size_t n, unsigned char* out) {
            return ::pread(fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
        };
        auto le = [](const unsigned char* p, int bytes) {
            std::uint64_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
            return v;
        };
        struct stat st {};
        unsigned char end[22];
        // Expects the end record in the last 22 bytes, which holds as long as the archive carries
        // no comment; this writer sets none.
        if (::fstat(fd, &st) != 0 || st.st_size < 22 || !read(static_cast<std::uint64_t>(st.st_size) - 22, 22, end) ||
            le(end, 4) != 0x06054b50) {
            return std::unexpected(os_error_text(EIO));
        }
        std::uint64_t at = le(end + 16, 4);
        const std::uint64_t count = le(end + 10, 2);
        // Record k of the central directory is paired with `entry_times[k]`, which relies on
        // libzip listing the entries in the order of their indexes.
        for (std::uint64_t k = 0; k < count && k < entry_times.size(); ++k) {
            unsigned char cd[46];
            if (!read(at, sizeof cd, cd) || le(cd, 4) != 0x02014b50) return std::unexpected(os_error_text(EIO));
            const auto [time, date] = entry_times[k];
            // Time first, then date, low byte first, as in the headers: time 0x73CA is stored as
            // CA 73.
            const unsigned char fields[4] = {static_cast<unsigned char>(time), static_cast<unsigned char>(time >> 8),
                                             static_cast<unsigned char>(date), static_cast<unsigned char>(date >> 8)};
            // The four bytes stand at offset 12 of the directory record and at offset 10 of the
            // local header, whose position is in the record at offset 42. Both copies have to
            // change, or they would contradict each other.
            if (::pwrite(fd, fields, 4, static_cast<off_t>(at + 12)) != 4 ||
                ::pwrite(fd, fields, 4, static_cast<off_t>(le(cd + 42, 4) + 10)) != 4) {
                return std::unexpected(os_error_text(errno));
            }
            // Name, extra field and comment follow the 46 fixed bytes, and their lengths differ
            // from entry to entry.
            at += 46 + le(cd + 28, 2) + le(cd + 30, 2) + le(cd + 32, 2);
        }
        return {};
    }

    // Uses the system's words when libzip's error comes from a system call, otherwise libzip's
    // own. The const_cast is needed because zip_error_strerror keeps the text it builds inside the
    // error object.
    Error archive_failure() const {
        const zip_error_t* e = zip_get_error(archive);
        if (zip_error_system_type(e) == ZIP_ET_SYS) return os_error_text(zip_error_code_system(e));
        return Error(Error::Kind::zip_io, zip_error_strerror(const_cast<zip_error_t*>(e)));
    }

    // The source of a file entry read when the archive is written (nullptr
    // on failure, the archive's error set).
    template <typename Context>
    zip_source_t* make_source(zip_source_callback callback, Context* context) {
        zip_error_init(&context->error);
        zip_source_t* src = zip_source_function(archive, callback, context);
        // libzip did not take the context over, so no ZIP_SOURCE_FREE will come to delete it.
        if (src == nullptr) delete context;
        return src;
    }

    zip_source_t* file_source(const std::filesystem::path& path, std::uint64_t size) {
        return make_source(&Impl::file, new FileSource{this, path, size, -1, {}});
    }

    // The source of the next file the pool takes (zip_add_file adds it there).
    zip_source_t* deflated_source(std::uint64_t size, const ZipEntryOptions& options) {
        return make_source(
            &Impl::deflated,
            new DeflatedSource{this, pool->count(), size, deflate_flag_bits(options.level), std::nullopt, {}});
    }

    // Puts one entry into the archive (a folder when `source` is nullptr);
    // answers its index. On failure the source is freed.
    Result<zip_uint64_t> put_entry(std::string_view name, zip_source_t* source) {
        // libzip wants a name that ends in a null byte, which a string_view does not promise.
        const std::string entry(name);
        const zip_int64_t index = source == nullptr ? zip_dir_add(archive, entry.c_str(), ZIP_FL_ENC_UTF_8)
                                                    : zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // Adding passes the source to the archive only when it succeeds; until then it is
            // still ours to free.
            if (source != nullptr) zip_source_free(source);
            return std::unexpected(archive_failure());
        }
        return static_cast<zip_uint64_t>(index);
    }

    // Gives entry `i` the shared properties.
    Result<void> set_properties(zip_uint64_t i, bool folder, const ZipEntryOptions& options) {
        // Indexed like the archive, because `stamp_times` looks the fields up by entry index.
        if (entry_times.size() <= i) entry_times.resize(i + 1);
        entry_times[i] = {options.dos_time, options.dos_date};
        // The Unix mode goes into the upper 16 bits of the external attributes. A file with 0644
        // becomes 0100644, or 0x81A4, and is stored as 0x81A40000. Masking with 07777 keeps type
        // bits in `options.mode` from mixing with the type set here.
        const zip_uint32_t mode = (folder ? S_IFDIR : S_IFREG) | (options.mode & 07777);
        if (zip_set_file_compression(archive, i, folder ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     folder ? 0 : static_cast<zip_uint32_t>(options.level)) != 0 ||
            zip_file_set_dostime(archive, i, options.dos_time, options.dos_date, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
            return std::unexpected(archive_failure());
        }
        return {};
    }

    // Registers one entry (a folder when `source` is nullptr) with the shared
    // properties.
    Result<void> add_entry(std::string_view name, zip_source_t* source, const ZipEntryOptions& options) {
        auto index = put_entry(name, source);
        if (!index) return error_of(index);
        return set_properties(*index, source == nullptr, options);
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::start(int fd, const ZipDeflating& deflating) {
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    impl->deflating = deflating;
    if (deflating.threads > 1) impl->pool = std::make_unique<DeflatePool>();
    zip_error_init(&impl->target_error);
    zip_error_t error;
    zip_error_init(&error);
    // The callback gets the bare address of the Impl. Moving the ZipWriter moves only the pointer
    // to it, so the address stays valid.
    zip_source_t* target = zip_source_function_create(&Impl::target, impl.get(), &error);
    if (target == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(Error(Error::Kind::zip_io, text));
    }
    impl->archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (impl->archive == nullptr) {
        // The archive owns the target only after a successful open, so here it has to be freed by
        // hand, while the Impl it points to is still alive.
        zip_source_free(target);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(Error(Error::Kind::zip_io, text));
    }
    zip_error_fini(&error);
    return ZipWriter(std::move(impl));
}

Result<void> ZipWriter::add_bytes(std::string_view name, std::string bytes, const ZipEntryOptions& options) {
    // libzip copies nothing: keep the bytes alive until the archive is done
    // (also when the entry fails halfway and stays in the archive).
    const std::string& owned = *impl_->retained.emplace_back(std::make_unique<std::string>(std::move(bytes)));
    // The string sits behind its own pointer, since a short string keeps its characters inside the
    // object and would move when the vector grows. The final 0 tells libzip not to free the bytes.
    zip_source_t* source = zip_source_buffer(impl_->archive, owned.data(), owned.size(), 0);
    if (source == nullptr) return std::unexpected(impl_->archive_failure());
    return impl_->add_entry(name, source, options);
}

Result<void> ZipWriter::finish() {
    // The pool takes no more files once its threads run, so it starts only now, when all entries
    // are registered.
    if (impl_->pool) {
        auto started = impl_->pool->start(impl_->deflating.threads, impl_->deflating.held_bytes);
        if (!started) return started;
    }
    const int closed = zip_close(impl_->archive);
    // Stopped whether the close succeeded or not. After a failure the files still waiting are
    // abandoned rather than compressed for nothing.
    if (impl_->pool) impl_->pool->stop();
    if (closed != 0) {
        // The archive stays open on failure; the destructor abandons it.
        return std::unexpected(impl_->source_failure.empty() ? impl_->archive_failure() : impl_->source_failure);
    }
    // zip_close has freed the archive, and the destructor must not discard it again.
    impl_->archive = nullptr;
    if (auto stamped = impl_->stamp_times(); !stamped) return stamped;
    // The descriptor is given up before closing, so the destructor does not close it a second
    // time, even when close reports an error. That error matters: some file systems report a
    // failed write only here.
    const int fd = std::exchange(impl_->fd, -1);
    if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

Result<void> zip_add_file(ZipWriter& writer, const std::filesystem::path& source, std::string_view entry_name,
                          const ZipEntryOptions& options) {
    std::string name(entry_name);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    ZipWriter::Impl& impl = *writer.impl_;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    // Opens the file once just to see whether it can be read. A missing permission is then
    // reported while adding this file, not in the middle of `finish`.
    const int probe = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return std::unexpected(os_error_text(errno));
    ::close(probe);
    if (static_cast<std::uint64_t>(st.st_size) > largest_entry) {
        return fail("Large file option has not been set");
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The deflated source notes the pool's current count as its number, and the file gets that
    // number when it joins below. If `put_entry` fails in between, the count is unchanged and the
    // next file takes the number.
    zip_source_t* src = impl.pool ? impl.deflated_source(size, options) : impl.file_source(source, size);
    if (src == nullptr) return std::unexpected(impl.archive_failure());
    auto index = impl.put_entry(name, src);
    if (!index) return error_of(index);
    // Once the entry is in, its file joins the pool: the pool's files are the
    // archive's file entries, in order.
    if (impl.pool) impl.pool->add(source, size, options.level);
    return impl.set_properties(*index, false, options);
}

Result<void> zip_add_dir(ZipWriter& writer, const std::filesystem::path& folder, std::string_view prefix,
                         const ZipEntryOptions& options) {
    struct stat st {};
    // A folder that cannot be found is no error: nothing is added, not even its own entry.
    if (::stat(folder.c_str(), &st) != 0) return {};
    ZipWriter::Impl& impl = *writer.impl_;
    // The folder gets an entry of its own, so an empty one is kept as well.
    if (auto added = impl.add_entry(std::string(prefix) + "/", nullptr, options); !added) {
        return std::unexpected(added.error());
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(os_error_text(ec));
        const std::string file_name = it->path().filename().native();
        // Names are handed to libzip marked as UTF-8, so one in another encoding is refused before
        // it reaches the archive.
        if (!is_valid_utf8(file_name)) return fail("备份失败：文件名包含不支持的字符");
        const std::string child = std::string(prefix) + "/" + file_name;
        std::error_code type_ec;
        // symlink_status does not follow links, so a linked folder is not entered and a circle of
        // links cannot recurse endlessly. A link to a file is stored with the contents of its
        // target. If the type cannot be found, `zip_add_file` tries the path and reports what is
        // wrong.
        const bool real_folder = it->symlink_status(type_ec).type() == std::filesystem::file_type::directory;
        auto added = real_folder ? zip_add_dir(writer, it->path(), child, options)
                                 : zip_add_file(writer, it->path(), child, options);
        // The first failure ends the walk at all levels; entries added before it stay registered.
        if (!added) return added;
    }
    // An increment that fails turns the iterator into the end iterator. The loop then stops as if
    // the folder were complete, and this check tells the two apart.
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

}  // namespace tarnelo
