// The restore of a backup archive. Everything is checked and unpacked into a
// work folder first; the live library changes only in replace_data_library,
// which swaps the new database and asset folders in by renames, keeps the old
// ones until every step has succeeded and puts them back on any failure. A
// journal in the staging folder lets recover_interrupted_restore finish or
// undo a replacement that was cut short, so the library is always either all
// old or all new.
#include <array>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/backup.h"
#include "files/file_errors.h"
#include "files/file_io.h"
#include "files/file_names.h"
#include "files/manifest.h"
#include "files/zip_reader.h"
#include "storage/library.h"
#include "storage/paths.h"
#include "storage/settings.h"
#include "storage/sqlite.h"
#include "storage/text.h"

namespace tarnelo {

namespace fs = std::filesystem;

namespace {

ReplaceStepHook step_hook = nullptr;

// The errno a test wants the named step to fail with, 0 to let it run.
int injected(const std::string& step) { return step_hook != nullptr ? step_hook(step) : 0; }

// What a restore swaps, in order: the database with its side files, then the
// three asset folders.
constexpr std::array<std::string_view, 6> swapped_items = {
    "tarnelo.sqlite", "tarnelo.sqlite-wal", "tarnelo.sqlite-shm", "assets/images", "assets/boards", "assets/thumbs",
};
constexpr std::array<std::string_view, 3> asset_trees = {"assets/images", "assets/boards", "assets/thumbs"};
constexpr std::array<std::string_view, 3> required_tables = {"question_categories", "questions", "assets"};

// Inside the library root: "new" (a library-shaped staging root), "old" (the
// parked live items) and "journal".
constexpr std::string_view staging_folder = ".tarnelo-restore";
constexpr std::string_view journal_magic = "tarnelo-restore-journal 1";

bool found(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_folder_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct JournalItem {
    std::string name;
    bool had_old = false;
    bool has_new = false;
};

struct Journal {
    bool committed = false;
    std::vector<JournalItem> items;
};

// Written to a side file, flushed to disk and renamed over the journal, so a
// reader finds either the previous journal or this one, whole.
std::expected<void, std::string> write_journal(const fs::path& staging, const Journal& journal) {
    std::string text(journal_magic);
    text += journal.committed ? "\ncommitted\n" : "\nswapping\n";
    for (const auto& item : journal.items) {
        text += item.had_old ? '1' : '0';
        text += ' ';
        text += item.has_new ? '1' : '0';
        text += ' ';
        text += item.name;
        text += '\n';
    }
    const fs::path side = staging / "journal.partial";
    if (auto written = write_file(side, text, Flush::to_disk); !written) return written;
    if (::rename(side.c_str(), (staging / "journal").c_str()) != 0) return std::unexpected(io_error_text(errno));
    const int dir = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// None when there is no journal; a journal that cannot be read is taken as
// "swapping" with every item present before.
std::optional<Journal> read_journal(const fs::path& staging) {
    std::ifstream in(staging / "journal");
    if (!in) return std::nullopt;
    Journal journal;
    std::string line;
    bool readable = std::getline(in, line) && line == journal_magic;
    if (readable && std::getline(in, line) && (line == "committed" || line == "swapping")) {
        journal.committed = line == "committed";
        while (std::getline(in, line)) {
            if (line.size() < 5 || line[1] != ' ' || line[3] != ' ') {
                readable = false;
                break;
            }
            journal.items.push_back({line.substr(4), line[0] == '1', line[2] == '1'});
        }
    } else {
        readable = false;
    }
    if (!readable) {
        journal = Journal{};
        for (auto name : swapped_items) journal.items.push_back({std::string(name), true, true});
    }
    return journal;
}

// Moves `from` aside into the staging folder's discard area.
std::expected<void, std::string> discard(const fs::path& staging, const fs::path& from, std::size_t index) {
    const fs::path bin = staging / "discard";
    if (auto made = create_dir_all(bin); !made) return made;
    const fs::path to = unique_path(bin, std::to_string(index));
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(io_error_text(errno));
    return {};
}

// Puts every parked item back and moves every placed one away, last first.
// Each move is decided by what is on disk, so running it again after an
// interruption carries on where it stopped.
std::expected<void, std::string> roll_back(const fs::path& library, const fs::path& staging, const Journal& journal) {
    for (std::size_t k = journal.items.size(); k-- > 0;) {
        const JournalItem& item = journal.items[k];
        const fs::path live = library / item.name;
        const fs::path parked = staging / "old" / item.name;
        if (found(parked)) {
            if (found(live)) {
                if (auto moved = discard(staging, live, k); !moved) return moved;
            }
            if (auto made = create_dir_all(live.parent_path()); !made) return made;
            if (::rename(parked.c_str(), live.c_str()) != 0) return std::unexpected(io_error_text(errno));
        } else if (!item.had_old && found(live)) {
            if (auto moved = discard(staging, live, k); !moved) return moved;
        }
    }
    return {};
}

// After a commit: drop the old items, then the journal, then the folder.
void finish_committed(const fs::path& staging) {
    std::error_code ec;
    fs::remove_all(staging / "old", ec);
    if (ec) return;  // the journal stays, so the next recovery tries again
    ::unlink((staging / "journal").c_str());
    remove_tree(staging);
}

// Moves `from` to `to`; across file systems the tree is copied instead.
std::expected<void, std::string> bring(const std::string& step, const fs::path& from, const fs::path& to, bool folder) {
    int e = injected(step);
    if (e == 0 && ::rename(from.c_str(), to.c_str()) != 0) e = errno;
    if (e == 0) return {};
    if (e != EXDEV) return std::unexpected(io_error_text(e));
    if (folder) return copy_dir_recursive(from, to);
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    return {};
}

std::expected<void, std::string> step_rename(const std::string& step, const fs::path& from, const fs::path& to) {
    int e = injected(step);
    if (e == 0 && ::rename(from.c_str(), to.c_str()) != 0) e = errno;
    if (e != 0) return std::unexpected(io_error_text(e));
    return {};
}

std::expected<void, std::string> check_tables(const fs::path& database) {
    auto db = sql::Database::open(database_file_name(database));
    if (!db) return std::unexpected(std::move(db.error()));
    for (const auto table : required_tables) {
        auto stmt = db->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, table);
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return std::unexpected(std::string("备份文件数据库结构不完整"));
    }
    return {};
}

// The manifest and the database entry, looked up before anything is unpacked.
std::expected<void, std::string> check_archive(const fs::path& source) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error_text(errno));
    // The central directory first: it tells a damaged or foreign file from
    // an archive, and an archive without entries from one with some.
    auto stored = zip_stored_names(fd);
    if (!stored || stored->empty()) ::close(fd);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (stored->empty()) return std::unexpected(std::string("备份文件缺少清单信息"));
    auto reader = ZipReader::open(fd);
    if (!reader) return std::unexpected(std::move(reader.error()));

    bool manifest_seen = false;
    bool manifest_opened = false;
    std::optional<std::string> manifest_failure;
    std::string manifest_bytes;
    bool database_usable = false;
    for (;;) {
        auto entry = reader->next();
        if (!entry) return std::unexpected(std::move(entry.error()));
        if (!*entry) break;
        const ZipEntryInfo& info = **entry;
        if (info.name == backup_manifest_entry && !manifest_seen) {
            manifest_seen = true;
            if (!info.encrypted) {
                auto bytes = reader->read_all();
                if (bytes) {
                    manifest_opened = true;
                    manifest_bytes = std::move(*bytes);
                } else if (!bytes.error().starts_with("unsupported Zip archive")) {
                    manifest_opened = true;
                    manifest_failure = std::move(bytes.error());
                }
            }
        } else if (info.name == library_database_name && !database_usable) {
            // Usable when it opens: not encrypted, a method the reader knows.
            auto opened = reader->probe();
            database_usable = opened || !opened.error().starts_with("unsupported Zip archive");
        }
    }
    if (!manifest_opened) return std::unexpected(std::string("备份文件缺少清单信息"));
    if (manifest_failure) return std::unexpected(std::move(*manifest_failure));
    auto manifest = BackupManifest::from_json_text(manifest_bytes);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    if (manifest->app != backup_app_name || manifest->version != backup_format_version) {
        return std::unexpected(std::string("备份文件版本不兼容"));
    }
    if (!database_usable) return std::unexpected(std::string("备份文件缺少 tarnelo.sqlite"));
    return {};
}

// Unpacks every entry under `work`, refusing names that would leave it.
std::expected<void, std::string> unpack(const fs::path& source, const fs::path& work) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error_text(errno));
    // The reader turns backslashes into "/"; the stored names still show
    // them, and a name holding one is refused where it stands.
    auto stored = zip_stored_names(fd);
    if (!stored) {
        ::close(fd);
        return std::unexpected(std::move(stored.error()));
    }
    std::size_t backslash_at = stored->size();
    for (std::size_t k = 0; k < stored->size(); ++k) {
        if ((*stored)[k].find('\\') != std::string::npos) {
            backslash_at = k;
            break;
        }
    }
    auto reader = ZipReader::open(fd);
    if (!reader) return std::unexpected(std::move(reader.error()));
    for (std::size_t index = 0;; ++index) {
        auto entry = reader->next();
        if (!entry) return std::unexpected(std::move(entry.error()));
        if (!*entry) {
            if (backslash_at < stored->size()) return std::unexpected(std::string("备份文件包含非法路径"));
            return {};
        }
        const ZipEntryInfo& info = **entry;
        // An entry that cannot be opened fails before its name is judged.
        if (info.encrypted) {
            return std::unexpected(zip_error_text({ZipError::Kind::Unsupported, 0, "Password required to decrypt file"}));
        }
        if (index == backslash_at) return std::unexpected(std::string("备份文件包含非法路径"));
        const std::string name(trim(info.name));
        if (!is_plain_relative_path(name, false)) return std::unexpected(std::string("备份文件包含非法路径"));
        const fs::path target = work / name;
        if (name.ends_with('/')) {
            if (auto made = create_dir_all(target); !made) return made;
            continue;
        }
        if (auto made = create_dir_all(target.parent_path()); !made) return made;
        // Only plain files and folders are ever made, so nothing here is a
        // link; O_NOFOLLOW keeps it that way.
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) return std::unexpected(io_error_text(errno));
        auto copied = reader->copy_to(out);
        const int closed = ::close(out);
        if (!copied) return copied;
        if (closed != 0) return std::unexpected(io_error_text(errno));
    }
}

}  // namespace

void set_replace_step_hook(ReplaceStepHook hook) { step_hook = hook; }

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& target) {
    if (auto made = create_dir_all(target); !made) return made;
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(io_error_text(ec));
        const fs::path to = target / it->path().filename();
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
            if (auto copied = copy_dir_recursive(it->path(), to); !copied) return copied;
        } else {
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
            if (ec) return std::unexpected(io_error_text(ec));
        }
    }
    if (ec) return std::unexpected(io_error_text(ec));
    return {};
}

std::expected<void, std::string> recover_interrupted_restore(const fs::path& library) {
    const fs::path staging = library / staging_folder;
    if (!found(staging)) return {};
    const std::optional<Journal> journal = read_journal(staging);
    if (journal && journal->committed) {
        finish_committed(staging);
        return {};
    }
    if (journal) {
        if (auto undone = roll_back(library, staging, *journal); !undone) return undone;
        ::unlink((staging / "journal").c_str());
    }
    remove_tree(staging);
    return {};
}

std::expected<void, std::string> replace_data_library(const fs::path& library, const fs::path& work) {
    if (auto recovered = recover_interrupted_restore(library); !recovered) return recovered;
    const fs::path staging = library / staging_folder;
    const fs::path fresh = staging / "new";
    const fs::path parked = staging / "old";

    // 1. Bring the new database and folders next to the live ones, and bring
    //    the database up to the current schema there.
    auto staged = [&]() -> std::expected<void, std::string> {
        if (int e = injected("stage"); e != 0) return std::unexpected(io_error_text(e));
        if (auto made = create_dir_all(fresh / "assets"); !made) return made;
        if (auto made = create_dir_all(parked / "assets"); !made) return made;
        if (auto moved = bring("stage tarnelo.sqlite", work / library_database_name, fresh / library_database_name, false);
            !moved) {
            return moved;
        }
        for (const auto tree : asset_trees) {
            const fs::path from = work / tree;
            const fs::path to = fresh / tree;
            if (!found(from)) {
                if (auto made = create_dir_all(to); !made) return made;
            } else if (!is_folder_no_follow(from)) {
                return std::unexpected(io_error_text(ENOTDIR));
            } else if (auto moved = bring("stage " + std::string(tree), from, to, true); !moved) {
                return moved;
            }
        }
        if (int e = injected("prepare"); e != 0) return std::unexpected(io_error_text(e));
        return ensure_data_library(fresh);
    }();
    if (!staged) {
        remove_tree(staging);
        return staged;
    }

    // 2. Record what is where, then swap item by item.
    Journal journal;
    for (const auto name : swapped_items) {
        journal.items.push_back({std::string(name), found(library / name), found(fresh / name)});
    }
    auto journaled = [&]() -> std::expected<void, std::string> {
        if (int e = injected("journal"); e != 0) return std::unexpected(io_error_text(e));
        return write_journal(staging, journal);
    }();
    if (!journaled) {
        remove_tree(staging);
        return journaled;
    }

    auto swapped = [&]() -> std::expected<void, std::string> {
        for (const auto& item : journal.items) {
            const fs::path live = library / item.name;
            if (item.had_old) {
                if (auto moved = step_rename("park " + item.name, live, parked / item.name); !moved) return moved;
            }
            if (item.has_new) {
                if (auto made = create_dir_all(live.parent_path()); !made) return made;
                if (auto moved = step_rename("place " + item.name, fresh / item.name, live); !moved) return moved;
            }
        }
        // The library folders and schema, as every command expects them.
        if (int e = injected("finish"); e != 0) return std::unexpected(io_error_text(e));
        if (auto ready = ensure_data_library(library); !ready) return ready;
        if (int e = injected("commit"); e != 0) return std::unexpected(io_error_text(e));
        Journal done = journal;
        done.committed = true;
        return write_journal(staging, done);
    }();
    if (!swapped) {
        // The old library comes back; if even that fails, the journal stays
        // for the next recovery.
        if (roll_back(library, staging, journal)) {
            ::unlink((staging / "journal").c_str());
            remove_tree(staging);
        }
        return swapped;
    }
    // The restore has happened; what follows only tidies up, and a
    // recovery finishes it if it is cut short.
    (void)injected("clean");
    finish_committed(staging);
    return {};
}

std::expected<void, std::string> restore_from_archive(const fs::path& source, const fs::path& work,
                                                      const fs::path& library) {
    if (auto checked = check_archive(source); !checked) return checked;
    if (auto unpacked = unpack(source, work); !unpacked) return unpacked;
    const fs::path database = work / library_database_name;
    struct stat st {};
    if (::lstat(database.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected(std::string("备份文件缺少 tarnelo.sqlite"));
    }
    if (auto tables = check_tables(database); !tables) return tables;
    return replace_data_library(library, work);
}

std::expected<BackupResult, std::string> restore_data_backup(const AppHandle& app, const std::string& source_path) {
    const std::string source(trim(source_path));
    if (source.empty()) return std::unexpected(std::string("请选择备份文件"));
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(std::string("备份文件不存在"));
    const std::optional<std::string> ext = last_extension(fs::path(source).filename().native());
    if (!ext || ascii_lower(*ext) != "zip") return std::unexpected(std::string("请选择 zip 格式备份文件"));

    auto library = prepare_data_library(app);
    if (!library) return std::unexpected(std::move(library.error()));

    const std::time_t now = std::time(nullptr);
    const std::string created_at = local_time_text(now, "%Y-%m-%d %H:%M:%S");
    const std::string stamp = local_time_text(now, "%Y%m%d%H%M%S");
    const fs::path work = unique_path(*library / "imports", "restore-" + stamp);
    if (auto made = create_dir_all(work); !made) return std::unexpected(std::move(made.error()));
    auto restored = restore_from_archive(source, work, *library);
    remove_tree(work);
    if (!restored) return std::unexpected(std::move(restored.error()));
    return BackupResult{source, created_at};
}

}  // namespace tarnelo
