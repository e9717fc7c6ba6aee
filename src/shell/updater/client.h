// The updater's work without the window: where it asks, what it trusts, the
// check for a newer release and the verified download of one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_context.h"
#include "shell/updater/http.h"
#include "shell/updater/install.h"
#include "shell/updater/release.h"

namespace tarnelo::shell {

// What one run of the program uses.
struct UpdaterSettings {
    std::string endpoint;
    std::string pubkey;
    std::optional<std::string> extra_ca_file;  // a test's own certificate authority
};

// The built settings; only in an automated test run (`automation`) may
// TARNELO_TEST_UPDATE_ENDPOINT replace the endpoint and
// TARNELO_TEST_UPDATE_CA name one more trusted authority. A normal run never
// reads them.
UpdaterSettings effective_updater_settings(const UpdaterConfig& built, bool automation, const EnvLookup& env);

struct UpdaterClient {
    UpdaterSettings settings;
    std::string current_version;  // the running version, a semantic version
    EnvLookup env;                // for the proxy variables
};

// The most bytes of a release description read.
inline constexpr std::uint64_t max_release_json_bytes = 1ULL << 20;

// Asks the endpoint for its release description (GET, "application/json").
// Answers none for 204 or a release that is not newer; fails with "Could not
// fetch a valid release JSON from the remote" for any other status than
// success, with "the release JSON is larger than 1 MiB" (announced or
// received: no more is read), with the texts of read_release, or with the
// request's failure.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterClient& client, long timeout_ms);

// Receives the download's progress: its size once (when known), then the
// length of every chunk.
struct DownloadProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> chunk;
};

// Downloads `offer` within `timeout_ms` into an UpdateFile beside the
// program file `target` (after removing the leftovers there) and checks it
// against its signature with the configured key; the signed trusted comment
// must name this very release (release_comment of the offered version).
// Answers the verified download; fails, leaving no new file behind, for a
// failed request, a status other than success, a download that announces or
// reaches more than max_update_bytes (refused before it is read, or cut off
// there), a folder it cannot write, an unusable key, a signature that does
// not hold, or one for another release or platform.
std::expected<UpdateFile, std::string> download_update(const UpdaterClient& client, const UpdateOffer& offer,
                                                       const std::filesystem::path& target, long timeout_ms,
                                                       const DownloadProgress& progress);

}  // namespace tarnelo::shell
