// Backup archives of the data library: writing one, and restoring the library
// from one.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "model/records.h"
#include "storage/app_handle.h"

namespace tarnelo {

// Writes "backups/tarnelo-backup-<stamp>.zip" in the library: the manifest,
// a consistent copy of the database and the trees of assets/images,
// assets/boards and assets/thumbs. Answers the archive's path and the
// manifest's time. On failure no archive and no temporary folder is left,
// and the library itself is never changed.
Result<BackupResult> export_data_backup(const AppHandle& app);

// Replaces the library's database and three asset folders with the content
// of the backup archive at `source_path`, after checking the archive whole.
// Answers the trimmed source path and the restore's time. On any failure the
// library is left exactly as it was; the work folder under "imports" is
// removed on every outcome.
Result<BackupResult> restore_data_backup(const AppHandle& app, const std::string& source_path);

// The restore for callers that already have the folders: checks and unpacks
// the archive at `source` into `work`, then swaps it into `library`
// (replace_data_library). On failure the library is as it was.
Result<void> restore_from_archive(const std::filesystem::path& source, const std::filesystem::path& work,
                                  const std::filesystem::path& library);

}  // namespace tarnelo
