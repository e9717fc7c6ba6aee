// Swapping a data library's database and asset folders for restored ones, so
// that a failure or a kill at any point leaves either the old or the
// restored library, never a mix. Opening a library (prepare_data_library)
// and the restore of a backup both go through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/library_lock.h"

namespace tarnelo {

// Swaps the database and the asset folders unpacked in `work` into
// `library` by renames, keeping the old ones until every step has succeeded
// and putting them back on failure; the library is then brought up to the
// current schema (ensure_data_library). On failure the library is as it was
// (or, if even putting it back failed, left to recover_interrupted_restore).
// `lock` is the caller's exclusive hold on the library (library_lock.h).
// Before the first live item moves, the hold must still cover the library
// (LibraryLock::still_held): when its lock file was removed or replaced
// meanwhile, another process may have taken its successor, and nothing is
// swapped: "数据仓库的锁文件在恢复期间被移走或替换，备份未恢复，数据仓库保持原样：<file>".
Result<void> replace_data_library(const LibraryLock& lock, const std::filesystem::path& library,
                                  const std::filesystem::path& work);

// Finishes or undoes a replacement that was interrupted (the process killed,
// the machine stopped): afterwards the library holds either its old or its
// restored database and folders, never a mix. Does nothing when no
// replacement was under way. Only while no restore runs on the library:
// with its lock held exclusively, since a running swap looks the same.
Result<void> recover_interrupted_restore(const std::filesystem::path& library);

// The work folders of restores live in the library's "imports" folder and
// are named "restore-" followed by the restore's stamp.
inline constexpr std::string_view restore_work_prefix = "restore-";

// Whether a restore that is no longer running left anything in `library`:
// its swap under way (the staging folder) or a work folder. Only reads.
bool interrupted_restore_left_work(const std::filesystem::path& library);

// Settles what interrupted restores left: recover_interrupted_restore (its
// failure is the answer, and what is left stays for the next try), then the
// work folders removed (failures to remove ignored). Only while no restore
// runs on the library: with its lock held exclusively (library_lock.h).
Result<void> settle_interrupted_restore(const std::filesystem::path& library);

// Test seam: when set, called before each step of a replacement with the
// step's name ("stage", "stage tarnelo.sqlite", "stage assets/images", …,
// "prepare", "journal", "park <item>", "place <item>", "finish", "commit",
// "clean"). A non-zero answer is taken as the errno with which that step
// fails ("clean" comes after the commit and cannot fail the restore). Never
// set by the program.
using ReplaceStepHook = int (*)(const std::string& step);
void set_replace_step_hook(ReplaceStepHook hook);

}  // namespace tarnelo
