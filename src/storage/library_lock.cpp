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

// One lock file held by this process, shared by every take of it.
struct LibraryLock::Held {
    int fd = -1;  // -1: a library on a read-only file system, read unlocked (see take)
    dev_t device = 0;
    ino_t inode = 0;
    bool exclusive = false;

    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (fd >= 0) ::close(fd);  // the system releases the flock with it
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

// The lock of this process on the file (device, inode), if it holds one.
std::shared_ptr<LibraryLock::Held> held_lock(dev_t device, ino_t inode) {
    auto& locks = held_locks();
    std::erase_if(locks, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : locks) {
        auto held = weak.lock();
        if (held && held->device == device && held->inode == inode) return held;
    }
    return nullptr;
}

// The refusals of a lock file that cannot serve, naming it.
std::string unusable_lock_file(const fs::path& file, int error) {
    return "无法打开数据仓库的锁文件：" + path_text(file) + "（" + os_error_text(error) + "）";
}
std::string not_a_lock_file(const fs::path& file) { return "数据仓库的锁文件不是普通文件：" + path_text(file); }
std::string unlockable_lock_file(const fs::path& file, int error) {
    return "无法锁定数据仓库的锁文件：" + path_text(file) + "（" + os_error_text(error) + "）";
}

// Waits between attempts as SQLite's busy handler does: short waits first.
Clock::duration pause_before(std::size_t attempt) {
    constexpr std::array<int, 12> delays_ms = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    return std::chrono::milliseconds(delays_ms[std::min(attempt, delays_ms.size() - 1)]);
}

}  // namespace

bool LibraryLock::exclusive() const { return held_ && held_->exclusive; }

// Takes the lock in `mode`, trying until `deadline`. `nested` tells whether
// this process held it already.
Result<LibraryLock> LibraryLock::take(const fs::path& root, LockMode mode, Clock::time_point deadline, bool& nested) {
    nested = false;
    const fs::path file = root / library_lock_file;
    // Without waiting on it: a pipe put in its place would block the open
    // until someone wrote to it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        // A missing lock file cannot be made on a read-only file system, and
        // no one can replace the library there either: it is read unlocked
        // (and, as for a nested take, leftovers are left alone: they could
        // not be settled). Nothing is written there; a restore is refused.
        if (e == EROFS && mode == LockMode::shared) {
            auto unlocked = std::make_shared<Held>();
            nested = true;
            return LibraryLock(std::move(unlocked));
        }
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(not_a_lock_file(file));
        return fail(unusable_lock_file(file, e));
    }
    auto held = std::make_shared<Held>();
    held->fd = fd;
    held->exclusive = mode == LockMode::exclusive;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(unusable_lock_file(file, errno));
    if (!S_ISREG(st.st_mode)) return fail(not_a_lock_file(file));
    held->device = st.st_dev;
    held->inode = st.st_ino;
    {
        const std::lock_guard guard(held_mutex);
        if (auto already = held_lock(st.st_dev, st.st_ino)) {
            if (mode == LockMode::exclusive && !already->exclusive) return fail(std::string(locked_text));
            nested = true;
            return LibraryLock(std::move(already));
        }
    }
    const int operation = (mode == LockMode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (std::size_t attempt = 0;; ++attempt) {
        if (::flock(fd, operation) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return fail(unlockable_lock_file(file, errno));
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return fail(std::string(locked_text));
        std::this_thread::sleep_for(std::min(pause_before(attempt), deadline - now));
    }
    const std::lock_guard guard(held_mutex);
    held_locks().push_back(held);
    return LibraryLock(std::move(held));
}

Result<LibraryLock> lock_library(const fs::path& root, LockMode mode) {
    // An empty root would lock the working folder; the system refuses to
    // create an empty path, and so does ensure_data_library.
    if (root.empty()) return std::unexpected(os_error_text(ENOENT));
    if (auto made = create_dir_all(root); !made) return error_of(made);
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
