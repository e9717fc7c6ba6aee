#include "storage/library_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/file_names.h"
#include "storage/restore_journal.h"
#include "storage/sqlite.h"

namespace tarnelo {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One library held by this process, shared by every take of it: its lock
// file and its folder, each flock'd.
struct LibraryLock::Held {
    int fd = -1;      // the lock file; -1: a library on a read-only file system, read unlocked (see take)
    int folder = -1;  // the library folder
    fs::path file;
    fs::path root;
    dev_t device = 0;  // of the lock file
    ino_t inode = 0;
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    bool exclusive = false;

    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        // The system releases the flocks with them.
        if (fd >= 0) ::close(fd);
        if (folder >= 0) ::close(folder);
    }
};

namespace {

constexpr std::string_view locked_text = "database is locked";

std::mutex held_mutex;

// The locks this process holds; expired entries are dropped as they are met.
std::vector<std::weak_ptr<LibraryLock::Held>>& held_locks() {
    static std::vector<std::weak_ptr<LibraryLock::Held>> locks;
    return locks;
}

// The hold of this process on the library folder (device, inode), if it
// holds one.
std::shared_ptr<LibraryLock::Held> held_lock(dev_t device, ino_t inode) {
    auto& locks = held_locks();
    std::erase_if(locks, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : locks) {
        auto held = weak.lock();
        if (held && held->folder_device == device && held->folder_inode == inode) return held;
    }
    return nullptr;
}

// Whether `path` (a link followed when `follow`) names the file (device,
// inode).
bool names(const fs::path& path, bool follow, dev_t device, ino_t inode) {
    struct stat st {};
    const int found = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return found == 0 && st.st_dev == device && st.st_ino == inode;
}

// The refusals of a lock file that cannot serve, naming it.
std::string unusable_lock_file(const fs::path& file, int error) {
    return "无法打开数据仓库的锁文件：" + path_text(file) + "（" + os_error_text(error) + "）";
}
std::string not_a_lock_file(const fs::path& file) { return "数据仓库的锁文件不是普通文件：" + path_text(file); }
std::string unlockable_lock_file(const fs::path& file, int error) {
    return "无法锁定数据仓库的锁文件：" + path_text(file) + "（" + os_error_text(error) + "）";
}
std::string unusable_folder(const fs::path& root, int error) {
    return "无法打开数据仓库目录：" + path_text(root) + "（" + os_error_text(error) + "）";
}
std::string unlockable_folder(const fs::path& root, int error) {
    return "无法锁定数据仓库目录：" + path_text(root) + "（" + os_error_text(error) + "）";
}

// Waits between attempts as SQLite's busy handler does: short waits first.
Clock::duration pause_before(std::size_t attempt) {
    constexpr std::array<int, 12> delays_ms = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    return std::chrono::milliseconds(delays_ms[std::min(attempt, delays_ms.size() - 1)]);
}

// Flocks `fd` (LOCK_SH or LOCK_EX), trying until `deadline`. Answers 0,
// EWOULDBLOCK when the deadline passed first, or the errno of the failure.
int flock_until(int fd, int operation, Clock::time_point deadline) {
    for (std::size_t attempt = 0;; ++attempt) {
        if (::flock(fd, operation | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min(pause_before(attempt), deadline - now));
    }
}

}  // namespace

bool LibraryLock::exclusive() const { return held_ && held_->exclusive; }

bool LibraryLock::still_held() const {
    return held_ && held_->fd >= 0 && names(held_->file, false, held_->device, held_->inode) &&
           names(held_->root, true, held_->folder_device, held_->folder_inode);
}

bool LibraryLock::names_folder(const fs::path& root) const {
    return held_ && held_->folder >= 0 && names(root, true, held_->folder_device, held_->folder_inode);
}

// Takes the lock in `mode`, trying until `deadline`. `nested` tells whether
// this process held it already.
Result<LibraryLock> LibraryLock::take(const fs::path& root, LockMode mode, Clock::time_point deadline, bool& nested) {
    nested = false;
    auto held = std::make_shared<Held>();
    held->file = root / library_lock_file;
    held->root = root;
    held->exclusive = mode == LockMode::exclusive;
    const fs::path& file = held->file;
    // The folder names the library in this process, whatever became of
    // its lock file since this process took it.
    held->folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held->folder < 0) return fail(unusable_folder(root, errno));
    struct stat folder {};
    if (::fstat(held->folder, &folder) != 0) return fail(unusable_folder(root, errno));
    held->folder_device = folder.st_dev;
    held->folder_inode = folder.st_ino;
    {
        const std::lock_guard guard(held_mutex);
        if (auto already = held_lock(folder.st_dev, folder.st_ino)) {
            if (mode == LockMode::exclusive && !already->exclusive) return fail(std::string(locked_text));
            nested = true;
            return LibraryLock(std::move(already));
        }
    }
    const int operation = mode == LockMode::exclusive ? LOCK_EX : LOCK_SH;
    for (;;) {
        // Without waiting on it: a pipe put in its place would block the
        // open until someone wrote to it.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int e = errno;
            // A missing lock file cannot be made on a read-only file system,
            // and no one can replace the library there either: it is read
            // unlocked (and, as for a nested take, leftovers are left alone:
            // they could not be settled). Nothing is written there; a
            // restore is refused.
            if (e == EROFS && mode == LockMode::shared) {
                nested = true;
                return LibraryLock(std::make_shared<Held>());
            }
            struct stat st {};
            if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(not_a_lock_file(file));
            return fail(unusable_lock_file(file, e));
        }
        if (held->fd >= 0) ::close(held->fd);
        held->fd = fd;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(unusable_lock_file(file, errno));
        if (!S_ISREG(st.st_mode)) return fail(not_a_lock_file(file));
        held->device = st.st_dev;
        held->inode = st.st_ino;
        const int e = flock_until(fd, operation, deadline);
        if (e == EWOULDBLOCK) return fail(std::string(locked_text));
        if (e != 0) return fail(unlockable_lock_file(file, e));
        // A lock on a file that was removed or replaced meanwhile keeps out
        // no one who comes later: the file now at the name is taken.
        if (names(file, false, st.st_dev, st.st_ino)) break;
        if (Clock::now() >= deadline) return fail(std::string(locked_text));
    }
    // The folder keeps copies of this program out of each other's way even
    // when the lock file is removed or replaced while it is held: each of
    // them then takes a new lock file, but all of them the same folder.
    if (const int e = flock_until(held->folder, operation, deadline); e != 0) {
        if (e == EWOULDBLOCK) return fail(std::string(locked_text));
        return fail(unlockable_folder(root, e));
    }
    const std::lock_guard guard(held_mutex);
    held_locks().push_back(held);
    return LibraryLock(std::move(held));
}

Result<LibraryLock> lock_library(const fs::path& root, LockMode mode) {
    // An empty root would lock the working folder; the system refuses to
    // create an empty path, and so does ensure_data_library.
    if (root.empty()) return std::unexpected(os_error_text(ENOENT));
    // A restore replaces what is in the folder and nothing else: were the
    // folder moved away just now, making it anew would give the restore an
    // empty library to fill where the old one was.
    if (mode == LockMode::shared) {
        if (auto made = create_dir_all(root); !made) return error_of(made);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(sql::busy_timeout_ms);
    // Shared is enough to see whether an interrupted restore left work: no
    // restore runs while it is held. Settling that work needs the library
    // to itself; afterwards the lock asked for is taken afresh.
    // Settled once, the library is not looked at again: what could not be
    // removed stays until a later command tries.
    bool settled = false;
    for (LockMode want = mode;;) {
        bool nested = false;
        auto lock = LibraryLock::take(root, want, deadline, nested);
        if (!lock) return lock;
        if (nested || settled || !interrupted_restore_left_work(root)) {
            if (want == mode) return lock;
            want = mode;
            continue;
        }
        if (!lock->exclusive()) {
            want = LockMode::exclusive;
            continue;
        }
        if (auto done = settle_interrupted_restore(root); !done) return error_of(done);
        settled = true;
        if (mode == LockMode::exclusive) return lock;
        want = mode;
    }
}

}  // namespace tarnelo
