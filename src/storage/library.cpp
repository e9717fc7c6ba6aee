#include "storage/library.h"

#include "storage/restore_journal.h"
#include "storage/schema.h"
#include "storage/settings.h"

namespace tarnelo {

Result<std::filesystem::path> prepare_data_library(const AppHandle& app) {
    auto root = data_library_dir(app);
    if (!root) return root;
    // A restore cut short (the process killed mid-way) is finished or undone
    // before anything reads the library, so no command sees a mix of the old
    // and the restored library.
    if (auto recovered = recover_interrupted_restore(*root); !recovered) {
        return error_of(recovered);
    }
    if (auto ready = ensure_data_library(*root); !ready) return error_of(ready);
    return root;
}

Result<sql::Database> open_database(const AppHandle& app) {
    auto root = prepare_data_library(app);
    if (!root) return error_of(root);
    return sql::Database::open(sql::database_file_name(*root / library_database_name));
}

}  // namespace tarnelo
