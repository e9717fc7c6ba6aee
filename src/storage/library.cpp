#include "storage/library.h"

#include "storage/schema.h"
#include "storage/settings.h"

namespace tarnelo {

Result<HeldLibrary> lock_data_library(const AppHandle& app, LockMode mode) {
    auto root = data_library_dir(app);
    if (!root) return error_of(root);
    // A restore cut short (the process killed mid-way) is finished or undone
    // before anything reads the library, so no command sees a mix of the old
    // and the restored library; a restore running in another process is
    // waited for.
    auto lock = lock_library(*root, mode);
    if (!lock) return error_of(lock);
    return HeldLibrary{std::move(*root), std::move(*lock)};
}

Result<LibraryLock> prepare_library(const std::filesystem::path& root) {
    auto lock = lock_library(root, LockMode::shared);
    if (!lock) return lock;
    if (auto ready = ensure_data_library(root); !ready) return error_of(ready);
    return lock;
}

namespace {

Result<HeldLibrary> hold_prepared_library(const AppHandle& app) {
    auto root = data_library_dir(app);
    if (!root) return error_of(root);
    auto lock = prepare_library(*root);
    if (!lock) return error_of(lock);
    return HeldLibrary{std::move(*root), std::move(*lock)};
}

}  // namespace

Result<std::filesystem::path> prepare_data_library(const AppHandle& app) {
    auto held = hold_prepared_library(app);
    if (!held) return error_of(held);
    return std::move(held->root);
}

Result<LibraryDatabase> open_database(const AppHandle& app) {
    auto held = hold_prepared_library(app);
    if (!held) return error_of(held);
    auto db = sql::Database::open(sql::database_file_name(held->root / library_database_name));
    if (!db) return error_of(db);
    return LibraryDatabase(std::move(held->lock), std::move(*db), std::move(held->root));
}

}  // namespace tarnelo
