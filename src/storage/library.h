// The data library that one command works on.
#pragma once

#include <filesystem>
#include <utility>

#include "base/error.h"
#include "storage/app_handle.h"
#include "storage/library_lock.h"
#include "storage/sqlite.h"

namespace tarnelo {

// A library held for a command: its root, locked (library_lock.h) until the
// hold is destroyed.
struct HeldLibrary {
    std::filesystem::path root;
    LibraryLock lock;
};

// Locks the library at `root` shared (lock_library) and prepares it
// (ensure_data_library): what every opening of a library does. Answers the
// lock, or the first failing step's text.
Result<LibraryLock> prepare_library(const std::filesystem::path& root);

// Resolves the library (data_library_dir) and locks it in `mode`, settling
// what an interrupted restore left there first (lock_library). Answers the
// first failing step's text.
Result<HeldLibrary> lock_data_library(const AppHandle& app, LockMode mode = LockMode::shared);

// Resolves, locks and prepares the library (ensure_data_library). Answers
// the library root (the lock is released again), or the first failing
// step's text.
Result<std::filesystem::path> prepare_data_library(const AppHandle& app);

// A connection to a library's database that holds the library's lock for
// as long as it is open (the connection is closed first).
class LibraryDatabase : private LibraryLock, public sql::Database {
public:
    LibraryDatabase(LibraryLock lock, sql::Database db, std::filesystem::path root)
        : LibraryLock(std::move(lock)), sql::Database(std::move(db)), root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// Resolves, locks and prepares the library (prepare_data_library) and opens
// a fresh connection to its database for one command, holding the lock
// shared until it is closed. Answers the first failing step's text.
Result<LibraryDatabase> open_database(const AppHandle& app);

}  // namespace tarnelo
