/*
 * Writes the library's content into a new zip file under "backups". export_data_backup first
 * copies the database into a temporary folder, then creates the archive and hands its descriptor
 * to write_backup_archive, which adds the entries and finishes the file. Two guards clean up on
 * every early return: one removes the temporary folder, also on success, the other the archive
 * unless it was committed.
 */
#include "files/backup_export.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/file_names.h"
#include "base/text.h"
#include "files/backup.h"
#include "storage/library.h"
#include "storage/schema.h"
#include "storage/settings.h"

namespace tarnelo {

Result<void> write_backup_archive(int fd, const std::filesystem::path& library, const std::filesystem::path& database,
                                  const BackupManifest& manifest, const ZipEntryOptions& options,
                                  const ZipDeflating& deflating) {
    auto writer = ZipWriter::start(fd, deflating);  // owns the file from here on
    if (!writer) return error_of(writer);
    if (auto added = writer->add_bytes(backup_manifest_entry, manifest.to_pretty_text(), options); !added) {
        return added;
    }
    if (auto added = zip_add_file(*writer, database, "tarnelo.sqlite", options); !added) return added;
    for (const char* tree : {"assets/images", "assets/boards", "assets/thumbs"}) {
        // `tree` serves both as the folder below the library and as the name in the archive, so a
        // restore unpacks the same layout.
        if (auto added = zip_add_dir(*writer, library / tree, tree, options); !added) return added;
    }
    // A zip's central directory comes at its end, so an archive left before this step cannot be
    // listed by a reader.
    return writer->finish();
}

Result<BackupResult> export_data_backup(const AppHandle& app) {
    auto library = prepare_data_library(app);
    if (!library) return error_of(library);

    // Read once for both texts, so that the names and the manifest agree: at 14:07:09 the stamp
    // ends in "140709".
    const std::time_t now = std::time(nullptr);
    const std::string created_at = local_time_text(now, "%Y-%m-%d %H:%M:%S");
    const std::string stamp = local_time_text(now, "%Y%m%d%H%M%S");
    const std::filesystem::path backups = *library / "backups";

    // "backups" is not among the trees packed, so neither this folder nor earlier archives end up
    // in the new one.
    const std::filesystem::path temp = unique_path(backups, "export-" + stamp);
    if (auto made = create_dir_all(temp); !made) return error_of(made);
    struct TempFolder {
        std::filesystem::path path;
        // Runs after `db`, declared later, has been closed.
        ~TempFolder() { remove_tree(path); }
    } temp_guard{temp};

    auto db = open_database(app);
    if (!db) return error_of(db);

    // The copy path is bound, never spliced into the statement.
    const std::filesystem::path copy = temp / "tarnelo.sqlite";
    {
        // VACUUM INTO writes a consistent copy even while others use the database. It needs a
        // target that is missing or empty, which the new folder provides, and cannot run inside a
        // transaction.
        auto vacuum = db->prepare("VACUUM INTO ?1");
        if (!vacuum) return error_of(vacuum);
        vacuum->bind(1, sql::database_file_name(copy));
        if (auto done = vacuum->run(); !done) return error_of(done);
    }

    const BackupManifest manifest{std::string(backup_app_name), backup_format_version, created_at};

    // Made where nothing was (another export may have taken the name since
    // it was chosen: then a name of its own), and removed unless the
    // archive is whole.
    std::filesystem::path archive_path = unique_path(backups, "tarnelo-backup-" + stamp + ".zip");
    int fd = ::open(archive_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Tried once more only; a second clash is reported as an error.
        archive_path = unique_path(backups, archive_path.filename().string());
        fd = ::open(archive_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    if (fd < 0) return std::unexpected(os_error_text(errno));
    FileChanges files;
    // Registered only after the open succeeded, so a file that another export made is not removed
    // here.
    files.made(archive_path);
    auto written = write_backup_archive(fd, *library, copy, manifest, zip_entry_options_at(std::time(nullptr)),
                                        ZipDeflating::for_this_machine());
    if (!written) return error_of(written);
    files.commit();
    return BackupResult{path_text(archive_path), created_at};
}

}  // namespace tarnelo
