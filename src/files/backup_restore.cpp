// The restore of a backup archive. Everything is checked and unpacked into a
// work folder first; the live library changes only in replace_data_library
// (storage/restore_journal.h), which swaps the unpacked database and asset
// folders in so that the library is always either all old or all new.
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/file_names.h"
#include "base/text.h"
#include "files/backup.h"
#include "files/manifest.h"
#include "files/zip_reader.h"
#include "storage/library.h"
#include "storage/restore_journal.h"
#include "storage/schema.h"
#include "storage/sqlite.h"

namespace tarnelo {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> required_tables = {"question_categories", "questions", "assets"};

Result<void> check_tables(const fs::path& database) {
    auto db = sql::Database::open(sql::database_file_name(database));
    if (!db) return error_of(db);
    for (const auto table : required_tables) {
        auto stmt = db->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        if (!stmt) return error_of(stmt);
        stmt->bind(1, table);
        auto row = stmt->step();
        if (!row) return error_of(row);
        if (!*row) return fail("备份文件数据库结构不完整");
    }
    return {};
}

// What unpacking an archive takes on the disk: its entries, and their
// declared sizes, each rounded up to whole blocks of the file system.
struct UnpackedSize {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// a + b, or the largest value when that does not fit.
std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t whole_blocks(std::uint64_t bytes, std::uint64_t block) {
    const std::uint64_t count = bytes / block + (bytes % block != 0 ? 1 : 0);
    return count > std::numeric_limits<std::uint64_t>::max() / block ? std::numeric_limits<std::uint64_t>::max()
                                                                     : count * block;
}

std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes / (1024 * 1024) + (bytes % (1024 * 1024) != 0 ? 1 : 0)) + " MB";
}

// The library's file system, as restores measure it.
struct Room {
    std::uint64_t block = 4096;
    std::uint64_t free_bytes = 0;
    std::uint64_t free_files = 0;
    bool files_counted = false;  // some file systems report no file count
};

Result<Room> room_of(const fs::path& library) {
    struct statvfs st {};
    if (::statvfs(library.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    Room room;
    room.block = st.f_frsize != 0 ? st.f_frsize : (st.f_bsize != 0 ? st.f_bsize : 4096);
    room.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * room.block;
    room.free_files = st.f_favail;
    room.files_counted = st.f_files != 0;
    return room;
}

// Refuses an archive whose entries would not fit on the library's file
// system with restore_free_margin to spare: the old library stays until the
// restored one is in place, so both must fit.
Result<void> check_room(const Room& room, const UnpackedSize& size) {
    const std::uint64_t needed = saturated_sum(size.bytes, restore_free_margin);
    if (needed > room.free_bytes) {
        return fail("磁盘空间不足，无法恢复备份：需要 " + megabytes(needed) + "，数据仓库所在磁盘只有 " +
                    megabytes(room.free_bytes));
    }
    const std::uint64_t files = saturated_sum(size.entries, restore_free_files_margin);
    if (room.files_counted && files > room.free_files) {
        return fail("磁盘空间不足，无法恢复备份：需要 " + std::to_string(files) + " 个文件，数据仓库所在磁盘只能再存 " +
                    std::to_string(room.free_files) + " 个");
    }
    return {};
}

// The manifest and the database entry, looked up before anything is unpacked,
// and what unpacking will take (each entry rounded up to `block` bytes).
Result<UnpackedSize> check_archive(const fs::path& source, std::uint64_t block) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // The central directory first: it tells a damaged or foreign file from
    // an archive, and an archive without entries from one with some.
    auto stored = zip_stored_names(fd);
    if (!stored || stored->empty()) ::close(fd);
    if (!stored) return error_of(stored);
    if (stored->empty()) return fail("备份文件缺少清单信息");
    auto reader = ZipReader::open(fd);
    if (!reader) return error_of(reader);

    bool manifest_seen = false;
    bool manifest_opened = false;
    std::optional<Error> manifest_failure;
    std::string manifest_bytes;
    bool database_usable = false;
    UnpackedSize size;
    for (;;) {
        auto entry = reader->next();
        if (!entry) return error_of(entry);
        if (!*entry) break;
        const ZipEntryInfo& info = **entry;
        size.entries += 1;
        size.bytes = saturated_sum(size.bytes, whole_blocks(info.size, block));
        if (info.name == backup_manifest_entry && !manifest_seen) {
            manifest_seen = true;
            if (info.size > backup_manifest_max_size) return fail("备份文件清单信息过大");
            if (!info.encrypted) {
                auto bytes = reader->read_all();
                if (bytes) {
                    manifest_opened = true;
                    manifest_bytes = std::move(*bytes);
                } else if (bytes.error().kind() != Error::Kind::zip_unsupported) {
                    manifest_opened = true;
                    manifest_failure = std::move(bytes.error());
                }
            }
        } else if (info.name == library_database_name && !database_usable) {
            // Usable when it opens: not encrypted, a method the reader knows.
            auto opened = reader->probe();
            database_usable = opened || opened.error().kind() != Error::Kind::zip_unsupported;
        }
    }
    if (!manifest_opened) return fail("备份文件缺少清单信息");
    if (manifest_failure) return std::unexpected(std::move(*manifest_failure));
    auto manifest = BackupManifest::from_json_text(manifest_bytes);
    if (!manifest) return error_of(manifest);
    if (manifest->app != backup_app_name || manifest->version != backup_format_version) {
        return fail("备份文件版本不兼容");
    }
    if (!database_usable) return fail("备份文件缺少 tarnelo.sqlite");
    return size;
}

// Unpacks every entry under `work` (in `library`, held by `lock`), refusing
// names that would leave it; stops once the library's folder was moved.
Result<void> unpack(const LibraryLock& lock, const fs::path& library, const fs::path& source, const fs::path& work) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // The reader turns backslashes into "/"; the stored names still show
    // them, and a name holding one is refused where it stands.
    auto stored = zip_stored_names(fd);
    if (!stored) {
        ::close(fd);
        return error_of(stored);
    }
    std::size_t backslash_at = stored->size();
    for (std::size_t k = 0; k < stored->size(); ++k) {
        if ((*stored)[k].find('\\') != std::string::npos) {
            backslash_at = k;
            break;
        }
    }
    auto reader = ZipReader::open(fd);
    if (!reader) return error_of(reader);
    for (std::size_t index = 0;; ++index) {
        auto entry = reader->next();
        if (!entry) return error_of(entry);
        if (!*entry) {
            if (backslash_at < stored->size()) return fail("备份文件包含非法路径");
            return {};
        }
        const ZipEntryInfo& info = **entry;
        // An entry that cannot be opened fails before its name is judged.
        if (info.encrypted) {
            return std::unexpected(Error(Error::Kind::zip_unsupported, "Password required to decrypt file"));
        }
        if (index == backslash_at) return fail("备份文件包含非法路径");
        const std::string name(trim(info.name));
        if (!is_plain_relative_path(name, false)) return fail("备份文件包含非法路径");
        if (!lock.names_folder(library)) return fail(library_moved_text(library));
        const fs::path target = work / name;
        // Only below the work folder: were it moved away with the library,
        // nothing is made in its place.
        if (name.ends_with('/')) {
            if (auto made = create_dir_below(work, name); !made) return made;
            continue;
        }
        if (auto made = create_dir_below(work, fs::path(name).parent_path()); !made) return made;
        // Only plain files and folders are ever made, so nothing here is a
        // link; O_NOFOLLOW keeps it that way.
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) return std::unexpected(os_error_text(errno));
        auto copied = reader->copy_to(out);
        const int closed = ::close(out);
        if (!copied) return copied;
        if (closed != 0) return std::unexpected(os_error_text(errno));
    }
}

// Unpacks the archive at `source` (checked by check_archive) into `work`,
// checks the unpacked database (clean_restored_database), then swaps it
// into `library` (replace_data_library, which refuses when `lock` no longer
// covers the library). On failure the library is as it was.
Result<void> unpack_and_replace(const LibraryLock& lock, const fs::path& source, const fs::path& work,
                                const fs::path& library) {
    if (auto unpacked = unpack(lock, library, source, work); !unpacked) return unpacked;
    if (auto ready = restore_step(lock, library, "check"); !ready) return ready;
    const fs::path database = work / library_database_name;
    struct stat st {};
    if (::lstat(database.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("备份文件缺少 tarnelo.sqlite");
    }
    if (auto tables = check_tables(database); !tables) return tables;
    // The restored database is taken in only as this program would have
    // written it: intact, with no objects (triggers above all) of its own,
    // and with the columns of its tables.
    if (auto cleaned = clean_restored_database(database); !cleaned) return cleaned;
    return replace_data_library(lock, library, work);
}

}  // namespace

Result<BackupResult> restore_data_backup(const AppHandle& app, const std::string& source_path) {
    const std::string source(trim(source_path));
    if (source.empty()) return fail("请选择备份文件");
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("备份文件不存在");
    const std::optional<std::string> ext = last_extension(fs::path(source).filename().native());
    if (!ext || ascii_lower(*ext) != "zip") return fail("请选择 zip 格式备份文件");

    // The library is this restore's alone from here to the end: other
    // processes' commands wait for it, and none takes its work for the
    // leftovers of an interrupted one. Its folder is never made anew, and
    // every step that writes by its path first makes sure the path still
    // names the folder locked (restore_step).
    auto held = lock_data_library(app, LockMode::exclusive);
    if (!held) return error_of(held);
    const fs::path& library = held->root;
    const LibraryLock& lock = held->lock;
    const auto failed = [&](Error failure) {
        return std::unexpected(restore_failure(lock, library, std::move(failure)));
    };

    // The archive is checked whole before anything is written: a refused
    // one leaves the library as it was, without even a work folder.
    auto room = room_of(library);
    if (!room) return failed(std::move(room.error()));
    auto size = check_archive(source, room->block);
    if (!size) return error_of(size);
    if (auto fits = check_room(*room, *size); !fits) return error_of(fits);

    if (auto ready = restore_step(lock, library, "library"); !ready) return error_of(ready);
    if (auto ready = ensure_data_library(library, LibraryRoot::must_exist); !ready) {
        return failed(std::move(ready.error()));
    }
    const std::time_t now = std::time(nullptr);
    const std::string created_at = local_time_text(now, "%Y-%m-%d %H:%M:%S");
    const std::string stamp = local_time_text(now, "%Y%m%d%H%M%S");
    if (auto ready = restore_step(lock, library, "unpack"); !ready) return error_of(ready);
    const fs::path work = unique_path(library / "imports", std::string(restore_work_prefix) + stamp);
    if (auto made = create_dir_below(library, fs::path("imports") / work.filename()); !made) {
        return failed(std::move(made.error()));
    }
    auto restored = unpack_and_replace(lock, source, work, library);
    // A work folder moved away with the library goes when the library is
    // next opened where it is now.
    if (lock.names_folder(library)) remove_tree(work);
    if (!restored) return failed(std::move(restored.error()));
    return BackupResult{source, created_at};
}

}  // namespace tarnelo
