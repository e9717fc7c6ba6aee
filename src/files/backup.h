// Backup archives of the data library: writing one, and restoring the library
// from one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "commands/records.h"
#include "storage/app_handle.h"

namespace tarnelo {

// Writes "backups/tarnelo-backup-<stamp>.zip" in the library: the manifest,
// a consistent copy of the database and the trees of assets/images,
// assets/boards and assets/thumbs. Answers the archive's path and the
// manifest's time. On failure no archive and no temporary folder is left,
// and the library itself is never changed.
std::expected<BackupResult, std::string> export_data_backup(const AppHandle& app);

// Replaces the library's database and three asset folders with the content
// of the backup archive at `source_path`, after checking the archive whole.
// Answers the trimmed source path and the restore's time. On any failure the
// library is left exactly as it was; the work folder under "imports" is
// removed on every outcome.
std::expected<BackupResult, std::string> restore_data_backup(const AppHandle& app, const std::string& source_path);

// The two halves of a restore, for callers that already have the folders.
// restore_from_archive checks and unpacks into `work` and then replaces;
// replace_data_library swaps the unpacked database and asset folders in by
// renames, keeping the old ones until every step has succeeded, and puts
// them back on failure.
std::expected<void, std::string> restore_from_archive(const std::filesystem::path& source,
                                                      const std::filesystem::path& work,
                                                      const std::filesystem::path& library);
std::expected<void, std::string> replace_data_library(const std::filesystem::path& library,
                                                      const std::filesystem::path& work);

// Copies the tree of `source` into `target` (created with its parents);
// anything that is not a real folder is copied as a file. Answers the first
// failure's file-system text.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& target);

// Finishes or undoes a replacement that was interrupted (the process killed,
// the machine stopped): afterwards the library holds either its old or its
// restored database and folders, never a mix. Does nothing when no
// replacement was under way. Safe to run at any time no command is running.
std::expected<void, std::string> recover_interrupted_restore(const std::filesystem::path& library);

// Test seam: when set, called before each step of a replacement with the
// step's name ("stage", "stage tarnelo.sqlite", "stage assets/images", …,
// "prepare", "journal", "park <item>", "place <item>", "finish", "commit",
// "clean"). A non-zero answer is taken as the errno with which that step
// fails ("clean" comes after the commit and cannot fail the restore). Never
// set by the program.
using ReplaceStepHook = int (*)(const std::string& step);
void set_replace_step_hook(ReplaceStepHook hook);

}  // namespace tarnelo
