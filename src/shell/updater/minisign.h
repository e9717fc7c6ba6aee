// minisign signatures of update downloads, checked with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarnelo::shell {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Reads the update key as the build keeps it: the Base64 text of a
// minisign public-key file (an untrusted comment line, then the key line).
// Fails with a text saying what is wrong.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_of_key_file);

// The most bytes a download signed the legacy way (over the whole file, not
// prehashed) may have: checking such a signature needs the file in memory.
inline constexpr std::uint64_t max_legacy_signed_bytes = 32ULL << 20;

// Checks the whole file open as `fd` (read from its start, its offset
// untouched) against the text of a minisign signature file: the key ids must
// match, the signature must hold (over the file's BLAKE2b-512 hash, read
// piece by piece, when the signature says it is prehashed; over the file
// itself, read only up to max_legacy_signed_bytes, when it is of the legacy
// kind), and so must the global signature over the trusted comment. Answers
// the trusted comment, which only then is vouched for; fails with a text
// saying which check failed, or with "cannot read the update: REASON".
std::expected<std::string, std::string> verify_minisign(int fd, std::string_view signature_file,
                                                        const MinisignKey& key);

}  // namespace tarnelo::shell
