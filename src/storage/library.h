// The data library that one command works on.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "storage/app_handle.h"
#include "storage/sqlite.h"

namespace tarnelo {

// Resolves the library (data_library_dir), finishes or undoes a restore that
// was cut short (recover_interrupted_restore), and prepares it
// (ensure_data_library). Answers the library root, or the first failing
// step's text.
Result<std::filesystem::path> prepare_data_library(const AppHandle& app);

// Resolves and prepares the library (prepare_data_library) and opens a fresh
// connection to its database for one command. Answers the first failing
// step's text.
Result<sql::Database> open_database(const AppHandle& app);

}  // namespace tarnelo
