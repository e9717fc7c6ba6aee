// The manifest that identifies a backup archive: its entry
// "tarnelo-backup.json" holds this record as pretty JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnelo {

inline constexpr std::string_view backup_manifest_entry = "tarnelo-backup.json";
inline constexpr std::string_view backup_app_name = "Tarnelo";
inline constexpr std::int64_t backup_format_version = 1;

struct BackupManifest {
    std::string app;
    std::int64_t version = 0;
    std::string created_at;

    // Reads the manifest entry's bytes: an object with "app", "version" and
    // "createdAt" in any order (other members skipped), or an array of the
    // three in that order. A rejection is the reader's reason followed by
    // " at line L column C" (both from 1), e.g. "missing field `app` at line 1
    // column 2".
    static Result<BackupManifest> from_json_text(std::string_view text);

    // The pretty text written into an archive: five lines, members in the
    // order app, version, createdAt, no line break at the end.
    std::string to_pretty_text() const;
};

}  // namespace tarnelo
