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
// Every step until the commit is a restore_step: once `library` no longer
// names the folder locked, the swap stops with library_moved_text and
// writes nothing more by that path (nor makes anything there); the moved
// folder is settled wherever it is next opened.
Result<void> replace_data_library(const LibraryLock& lock, const std::filesystem::path& library,
                                  const std::filesystem::path& work);

// The refusal of a restore whose library folder was moved away (or another
// put in its place) while the restore held it:
// "数据仓库目录在恢复期间被移走或替换，备份未恢复：<folder>".
std::string library_moved_text(const std::filesystem::path& library);

// Checks made before each step of a restore that writes into `library` by
// its path: the test hook for `step` (below), then whether `library` still
// names the folder that `lock` holds; if not, library_moved_text, and the
// restore writes nothing more there.
Result<void> restore_step(const LibraryLock& lock, const std::filesystem::path& library, const std::string& step);

// The failure of a restore step as the restore answers it: `failure` while
// `library` still names the folder `lock` holds, else library_moved_text
// (the step failed because the folder went).
Error restore_failure(const LibraryLock& lock, const std::filesystem::path& library, Error failure);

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

// Test seam: when set, called before each step of a restore with the
// step's name: "library" (preparing the library, once the archive has been
// checked), "unpack" (into the work folder), "check" (the unpacked
// database), then those of the replacement: "stage", "stage tarnelo.sqlite",
// "stage assets/images", …, "prepare", "journal", "park <item>",
// "place <item>", "finish", "commit", "clean". A non-zero answer is taken as
// the errno with which that step fails ("clean" comes after the commit and
// cannot fail the restore). Never set by the program.
using ReplaceStepHook = int (*)(const std::string& step);
void set_replace_step_hook(ReplaceStepHook hook);

}  // namespace tarnelo
