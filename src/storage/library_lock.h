// The lock that keeps processes apart on one data library. Every command
// that works on a library holds it shared; a restore holds it exclusively
// from its first check to its last step, and so does the recovery of work
// that an interrupted restore left behind. It is a flock on the file
// ".tarnelo-lock" in the library root and one on the library folder itself,
// both released by the system when the process ends, however it ends. The
// folder's flock holds when the lock file is removed or replaced while a
// command runs: the next command then locks a new lock file, but it still
// waits for the folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace tarnelo {

inline constexpr std::string_view library_lock_file = ".tarnelo-lock";

enum class LockMode { shared, exclusive };

class LibraryLock;

// Locks the library at `root` for a command (creating the root folder with
// its parents first, as preparing it would; an exclusive take, a restore's,
// never creates it: a missing folder answers "无法打开数据仓库目录：…"
// below), after settling what an
// interrupted restore left there: the swap finished or undone and its work
// folders removed, always while holding the library exclusively. Waits for
// other processes up to the busy time of a database connection, then
// answers "database is locked".
//
// The lock file (mode 0644) is made when missing, and is locked first, then
// the folder. A lock file that is removed or replaced while it is being
// locked is let go and the file then at its name taken, so that a hold
// always begins on the lock file that later commands find. Within one
// process a library already held (the same folder) is shared by later
// takes (a shared take under an exclusive hold included); an exclusive take
// under a shared hold of this process is refused at once, as it could only
// wait for itself. A folder that cannot be opened answers
// "无法打开数据仓库目录：<folder>（<system text>）", one that refuses its
// flock "无法锁定数据仓库目录：<folder>（<system text>）".
//
// A lock file that cannot be opened refuses the command, naming the file:
// "无法打开数据仓库的锁文件：<file>（<system text>）", and anything but a
// regular file in its place (a pipe, a folder, a link) answers
// "数据仓库的锁文件不是普通文件：<file>" at once, and a file system that
// refuses to lock it "无法锁定数据仓库的锁文件：<file>（<system text>）";
// nothing is locked then.
// Only a library on a read-only file system, where the lock file is missing
// and cannot be made, is held shared without it: nothing can be written
// there, and an exclusive take (a restore) is refused.
Result<LibraryLock> lock_library(const std::filesystem::path& root, LockMode mode);

// A hold on a library's lock, released when the last copy is destroyed.
class LibraryLock {
public:
    LibraryLock() = default;

    // Whether this hold keeps the library to this process alone.
    bool exclusive() const;

    // Whether the hold still covers what it took: the lock file and the
    // folder it locked are still the ones at their names. False once either
    // was removed or replaced (another process may then have locked their
    // successors), and for a library read unlocked.
    bool still_held() const;

    // Whether `root` (a link followed) still names the folder this hold
    // locked: false once that folder was moved, removed or replaced, and
    // for a library read unlocked.
    bool names_folder(const std::filesystem::path& root) const;

    struct Held;

private:
    friend Result<LibraryLock> lock_library(const std::filesystem::path& root, LockMode mode);
    static Result<LibraryLock> take(const std::filesystem::path& root, LockMode mode,
                                    std::chrono::steady_clock::time_point deadline, bool& nested);
    explicit LibraryLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}

    std::shared_ptr<Held> held_;
};

}  // namespace tarnelo
