/*
 * Maps the names of the asset, export and backup commands to their functions in a constant table,
 * each row giving the argument keys where the command has some, and hands that table out as a
 * span.
 */
#include "commands/command_table.h"
#include "files/assets.h"
#include "files/backup.h"
#include "files/exports.h"

namespace tarnelo::commands {

namespace {

constexpr CommandEntry rows[] = {
    command<&import_asset>("import_asset", {"sourcePath", "questionId"}),
    command<&save_board>("save_board", {"questionId", "boardJson", "previewDataUrl"}),
    command<&export_question>("export_question", {"id"}),
    command<&export_data_backup>("export_data_backup"),
    command<&restore_data_backup>("restore_data_backup", {"sourcePath"}),
    command<&save_export_file>("save_export_file", {"targetPath", "dataUrl"}),
    command<&read_asset_data_url>("read_asset_data_url", {"relativePath"}),
};

}  // namespace

// The array has static storage, so the returned span stays valid.
std::span<const CommandEntry> file_commands() { return rows; }

}  // namespace tarnelo::commands
