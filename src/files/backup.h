// Backup archives of the data library: writing one, and restoring the library
// from one.
#pragma once

#include <cstdint>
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

// The bounds of a restore. The manifest entry is read into memory only up
// to this size; a larger one is refused.
inline constexpr std::uint64_t backup_manifest_max_size = 64 * 1024;
// The free space a restore leaves on the library's file system: an archive
// is refused unless its entries, each rounded up to whole blocks, fit with
// this much to spare, and unless a free file (inode) remains for each
// entry with restore_free_files_margin to spare.
inline constexpr std::uint64_t restore_free_margin = 64ull * 1024 * 1024;
inline constexpr std::uint64_t restore_free_files_margin = 1024;

// Replaces the library's database and three asset folders with the content
// of the backup archive at `source_path`, after checking the archive whole
// (within the bounds above) before anything is written; the unpacked
// database is checked too (clean_restored_database) and then swapped in
// (replace_data_library). Answers the trimmed source path and the
// restore's time. On any failure the library is left exactly as it was;
// the work folder under "imports" is removed on every outcome. The library's
// folder is never made: when it is moved away (or another put in its place)
// while the restore runs, the restore stops with library_moved_text
// (storage/restore_journal.h), writing nothing at its old path, and the
// moved folder is settled wherever it is next opened.
Result<BackupResult> restore_data_backup(const AppHandle& app, const std::string& source_path);

}  // namespace tarnelo
