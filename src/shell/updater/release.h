// What the update endpoint answers: semantic versions, publication dates,
// and the release description, read into the offer the updater makes.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tarnelo::shell {

// A semantic version (MAJOR.MINOR.PATCH, optional pre-release and build).
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;  // the dot-separated pre-release identifiers
    std::string build;             // ignored by the order

    // Precedence: a pre-release ranks below its release; numeric identifiers
    // below alphanumeric ones; build metadata does not count.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }

    std::string text() const;
};

// Reads a semantic version, after one optional leading "v" or "V"; none for
// anything else (leading zeros, empty identifiers, numbers past 2^64-1).
std::optional<SemVer> parse_semver(std::string_view text);

// True for an RFC 3339 date-time such as "2025-03-07T14:05:09Z" or
// "2025-03-07T14:05:09.5+08:00" (with valid ranges of every field).
bool is_rfc3339(std::string_view text);

// The platform keys of this build, tried in order: with the installer kind
// first ("linux-x86_64-bin"), then without it ("linux-x86_64").
std::span<const std::string_view> platform_keys();

// The trusted comment that the signature of the release `version` (a
// semantic version text, as UpdateOffer::version) for this platform carries:
// "tarnelo-desktop VERSION linux-ARCH", as tools/release.sh signs it.
std::string release_comment(std::string_view version);

// An update the endpoint offers.
struct UpdateOffer {
    std::string version;  // the offered version, as a semantic version text
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;  // the minisign signature file, decoded from Base64
    json::Value raw_json;
};

// Reads a release description. Answers none when its version is not greater
// than `current` (a semantic version); fails with a text naming what is
// missing or wrong: no valid `version`, a `pub_date` that is not RFC 3339,
// no entry among `keys` in `platforms`, an entry or description without
// `url` or `signature`, or a signature that is not Base64.
std::expected<std::optional<UpdateOffer>, std::string> read_release(json::Value release, const SemVer& current,
                                                                    std::span<const std::string_view> keys);

}  // namespace tarnelo::shell
