// The page's files stored inside the executable: one Brotli stream per URL
// path, found by a compress-hash-displace perfect hash over SipHash-1-3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnelo::shell {

struct AssetEntry {
    std::string_view path;  // begins with "/"
    std::string_view data;  // a complete Brotli stream
};

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

enum class CspHashKind { Script, Style };

struct CspHash {
    CspHashKind kind = CspHashKind::Script;
    std::string_view text;  // "'sha256-" + Base64 digest + "'"
};

// The slot of `path` in a table of `entry_count` entries with `key` and
// `displacements`: SipHash-1-3 (k0 = 0, k1 = key) gives h1, h2; g is h1's
// upper half, f1 its lower half, f2 h2's lower half; (d1, d2) is
// displacements[g mod r]; the slot is (d2 + f1*d1 + f2) mod 2^32 mod
// entry_count. Answers nothing for an empty table.
std::optional<std::size_t> perfect_hash_slot(std::uint64_t key, std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view path);

// Constant data, readable from any thread.
class FrontEndAssetTable {
public:
    constexpr FrontEndAssetTable(std::span<const AssetEntry> entries, std::uint64_t key,
                                 std::span<const Displacement> displacements, std::span<const CspHash> script_hashes)
        : entries_(entries), key_(key), displacements_(displacements), script_hashes_(script_hashes) {}

    // The stored entry of `path` (byte-for-byte equal), or nullptr. Allocates
    // nothing.
    const AssetEntry* find(std::string_view path) const;

    // The decompressed bytes of `path`; nothing when the path is absent, an
    // error text when its stream does not decompress.
    std::optional<std::expected<std::string, std::string>> get(std::string_view path) const;

    // Every entry's path with its decompressed bytes, in stored order.
    std::expected<std::vector<std::pair<std::string, std::string>>, std::string> list() const;

    // The content-security hashes of a page: its own (none in this program)
    // followed by the script hashes.
    std::vector<CspHash> csp_hashes(std::string_view page_path) const;

    std::span<const AssetEntry> entries() const { return entries_; }
    std::uint64_t key() const { return key_; }
    std::span<const Displacement> displacements() const { return displacements_; }

private:
    std::span<const AssetEntry> entries_;
    std::uint64_t key_;
    std::span<const Displacement> displacements_;
    std::span<const CspHash> script_hashes_;
};

// The page as built into this executable (a generated source).
const FrontEndAssetTable& front_end_assets();

// Decompresses one complete Brotli stream. Answers the bytes, or an error
// text when the stream is damaged or incomplete.
std::expected<std::string, std::string> brotli_decompress(std::string_view stream);

// A perfect hash for a set of distinct paths: `slot_of[i]` is the slot of
// paths[i]; every slot in 0..n-1 is taken exactly once.
struct PerfectHash {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> slot_of;
};

// Chooses a key and displacements (5 paths per displacement on average) so
// that each path lands on its own slot. Deterministic for a given list, so
// builds are reproducible. Fails on duplicate paths.
std::expected<PerfectHash, std::string> build_perfect_hash(std::span<const std::string> paths);

}  // namespace tarnelo::shell
