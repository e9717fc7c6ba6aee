// Swapping a data library's database and asset folders for restored ones.
// The new items are staged next to the live ones and swapped in by renames;
// the old ones are kept until every step has succeeded and put back on any
// failure. A journal in the staging folder lets recover_interrupted_restore
// finish or undo a swap that was cut short, so the library is always either
// all old or all new.
#include "storage/restore_journal.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io.h"
#include "base/file_names.h"
#include "storage/schema.h"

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
Result<void> write_journal(const fs::path& staging, const Journal& journal) {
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
    if (::rename(side.c_str(), (staging / "journal").c_str()) != 0) return std::unexpected(os_error_text(errno));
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
Result<void> discard(const fs::path& staging, const fs::path& from, std::size_t index) {
    const fs::path bin = staging / "discard";
    if (auto made = create_dir_below(staging, "discard"); !made) return made;
    const fs::path to = unique_path(bin, std::to_string(index));
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

// Puts every parked item back and moves every placed one away, last first.
// Each move is decided by what is on disk, so running it again after an
// interruption carries on where it stopped.
Result<void> roll_back(const fs::path& library, const fs::path& staging, const Journal& journal) {
    for (std::size_t k = journal.items.size(); k-- > 0;) {
        const JournalItem& item = journal.items[k];
        const fs::path live = library / item.name;
        const fs::path parked = staging / "old" / item.name;
        if (found(parked)) {
            if (found(live)) {
                if (auto moved = discard(staging, live, k); !moved) return moved;
            }
            if (auto made = create_dir_below(library, fs::path(item.name).parent_path()); !made) return made;
            if (::rename(parked.c_str(), live.c_str()) != 0) return std::unexpected(os_error_text(errno));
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

// The library a replacement works on, and the hold on it.
struct Restoring {
    const LibraryLock& lock;
    const fs::path& library;

    // The step's injected failure, or the refusal of a moved folder.
    Result<void> step(const std::string& name) const { return restore_step(lock, library, name); }
};

// Moves `from` to `to`; across file systems the tree is copied instead.
Result<void> bring(const Restoring& held, const std::string& step, const fs::path& from, const fs::path& to,
                   bool folder) {
    int e = injected(step);
    if (e == 0 && !held.lock.names_folder(held.library)) return fail(library_moved_text(held.library));
    if (e == 0 && ::rename(from.c_str(), to.c_str()) != 0) e = errno;
    if (e == 0) return {};
    if (e != EXDEV) return std::unexpected(os_error_text(e));
    if (folder) return copy_dir_recursive(from, to);
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

Result<void> step_rename(const Restoring& held, const std::string& step, const fs::path& from, const fs::path& to) {
    if (auto ready = held.step(step); !ready) return ready;
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace

void set_replace_step_hook(ReplaceStepHook hook) { step_hook = hook; }

std::string library_moved_text(const fs::path& library) {
    return "数据仓库目录在恢复期间被移走或替换，备份未恢复：" + path_text(library);
}

Result<void> restore_step(const LibraryLock& lock, const fs::path& library, const std::string& step) {
    if (int e = injected(step); e != 0) return std::unexpected(os_error_text(e));
    if (!lock.names_folder(library)) return fail(library_moved_text(library));
    return {};
}

Error restore_failure(const LibraryLock& lock, const fs::path& library, Error failure) {
    if (!lock.names_folder(library)) return Error(library_moved_text(library));
    return failure;
}

Result<void> recover_interrupted_restore(const fs::path& library) {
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

namespace {

// A work folder of a restore: "restore-" and a stamp of 14 digits (and the
// suffix of unique_path when that name was taken).
bool is_restore_work_folder(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(restore_work_prefix) || name.size() < restore_work_prefix.size() + 14) return false;
    for (std::size_t k = restore_work_prefix.size(); k < restore_work_prefix.size() + 14; ++k) {
        if (name[k] < '0' || name[k] > '9') return false;
    }
    std::error_code ec;
    return entry.is_directory(ec) && !entry.is_symlink(ec);
}

// The work folders in the library's imports folder.
std::vector<fs::path> restore_work_folders(const fs::path& library) {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(library / "imports", ec), end; !ec && it != end; it.increment(ec)) {
        if (is_restore_work_folder(*it)) folders.push_back(it->path());
    }
    return folders;
}

}  // namespace

bool interrupted_restore_left_work(const fs::path& library) {
    return found(library / staging_folder) || !restore_work_folders(library).empty();
}

Result<void> settle_interrupted_restore(const fs::path& library) {
    if (auto recovered = recover_interrupted_restore(library); !recovered) return recovered;
    for (const fs::path& folder : restore_work_folders(library)) remove_tree(folder);
    return {};
}

Result<void> replace_data_library(const LibraryLock& lock, const fs::path& library, const fs::path& work) {
    // Each failure is answered as restore_failure says: a step that failed
    // because the folder was moved away tells so.
    const auto failed = [&](Result<void> result) -> Result<void> {
        return std::unexpected(restore_failure(lock, library, std::move(result.error())));
    };
    const Restoring held{lock, library};
    if (!lock.names_folder(library)) return fail(library_moved_text(library));
    if (auto recovered = recover_interrupted_restore(library); !recovered) return failed(std::move(recovered));
    const fs::path staging = library / staging_folder;
    const fs::path fresh = staging / "new";
    const fs::path parked = staging / "old";

    // 1. Bring the new database and folders next to the live ones, and bring
    //    the database up to the current schema there. Nothing is made above
    //    the library's folder: if it went, so did everything below it.
    auto staged = [&]() -> Result<void> {
        if (auto ready = held.step("stage"); !ready) return ready;
        for (const fs::path& below :
             {fs::path(staging_folder) / "new" / "assets", fs::path(staging_folder) / "old" / "assets"}) {
            if (auto made = create_dir_below(library, below); !made) return made;
        }
        if (auto moved =
                bring(held, "stage tarnelo.sqlite", work / library_database_name, fresh / library_database_name, false);
            !moved) {
            return moved;
        }
        for (const auto tree : asset_trees) {
            const fs::path from = work / tree;
            const fs::path to = fresh / tree;
            if (!found(from)) {
                if (auto made = create_dir_below(fresh, tree); !made) return made;
            } else if (!is_folder_no_follow(from)) {
                return std::unexpected(os_error_text(ENOTDIR));
            } else if (auto moved = bring(held, "stage " + std::string(tree), from, to, true); !moved) {
                return moved;
            }
        }
        if (auto ready = held.step("prepare"); !ready) return ready;
        return ensure_data_library(fresh, LibraryRoot::must_exist);
    }();
    // Tidying up goes by path too: only while the path is still the library's.
    if (!staged) {
        if (lock.names_folder(library)) remove_tree(staging);
        return failed(std::move(staged));
    }

    // 2. Record what is where, then swap item by item.
    Journal journal;
    for (const auto name : swapped_items) {
        journal.items.push_back({std::string(name), found(library / name), found(fresh / name)});
    }
    auto journaled = [&]() -> Result<void> {
        if (auto ready = held.step("journal"); !ready) return ready;
        // Until here the live library is untouched. A lock file put in place
        // of the one locked may have let in a process that locks only the
        // lock file (the folder's flock keeps out all others), and what it
        // wrote would be swapped away.
        if (!lock.still_held()) {
            return fail("数据仓库的锁文件在恢复期间被移走或替换，备份未恢复，数据仓库保持原样：" +
                        path_text(library / library_lock_file));
        }
        return write_journal(staging, journal);
    }();
    if (!journaled) {
        if (lock.names_folder(library)) remove_tree(staging);
        return failed(std::move(journaled));
    }

    auto swapped = [&]() -> Result<void> {
        for (const auto& item : journal.items) {
            const fs::path live = library / item.name;
            if (item.had_old) {
                if (auto moved = step_rename(held, "park " + item.name, live, parked / item.name); !moved) {
                    return moved;
                }
            }
            if (item.has_new) {
                if (auto made = create_dir_below(library, fs::path(item.name).parent_path()); !made) return made;
                if (auto moved = step_rename(held, "place " + item.name, fresh / item.name, live); !moved) {
                    return moved;
                }
            }
        }
        // The library folders and schema, as every command expects them.
        if (auto ready = held.step("finish"); !ready) return ready;
        if (auto ready = ensure_data_library(library, LibraryRoot::must_exist); !ready) return ready;
        if (auto ready = held.step("commit"); !ready) return ready;
        Journal done = journal;
        done.committed = true;
        return write_journal(staging, done);
    }();
    if (!swapped) {
        // The old library comes back; if even that fails, the journal stays
        // for the next recovery.
        if (lock.names_folder(library) && roll_back(library, staging, journal)) {
            ::unlink((staging / "journal").c_str());
            remove_tree(staging);
        }
        return failed(std::move(swapped));
    }
    // The restore has happened; what follows only tidies up, and a
    // recovery finishes it if it is cut short.
    (void)injected("clean");
    finish_committed(staging);
    return {};
}

}  // namespace tarnelo
