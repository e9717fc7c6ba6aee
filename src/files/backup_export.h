// The archive a backup export writes, for the export itself and for callers
// that choose how its entries are deflated.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "files/manifest.h"
#include "files/zip_writer.h"

namespace tarnelo {

// The archive of an export, written to the file `fd` (open for reading and
// writing; closed on every outcome): the manifest, `database` (the copy) as
// "tarnelo.sqlite", then the trees of the library's assets/images,
// assets/boards and assets/thumbs, every entry with `options`, the file
// entries deflated as `deflating` says. On failure the file holds no usable
// archive; removing it is the caller's.
Result<void> write_backup_archive(int fd, const std::filesystem::path& library, const std::filesystem::path& database,
                                  const BackupManifest& manifest, const ZipEntryOptions& options,
                                  const ZipDeflating& deflating);

}  // namespace tarnelo
