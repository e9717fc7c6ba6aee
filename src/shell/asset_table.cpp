/*
 * Finds page files in a table of Brotli streams with one hash probe and one string comparison, and
 * builds the hash such a table needs. The key hashes the path, the hash picks a displacement, and
 * the displacement picks the slot; get and list then decompress the stored data.
 * build_perfect_hash uses the same hashing and slot formula as the lookup, so a change to either
 * makes previously generated tables unusable.
 */
#include "shell/asset_table.h"

#include <algorithm>
#include <numeric>
#include <set>

#include <brotli/decode.h>

#include "shell/siphash.h"

namespace tarnelo::shell {

namespace {

struct SlotHashes {
    std::uint32_t g, f1, f2;
};

SlotHashes slot_hashes(std::uint64_t key, std::string_view path) {
    const Hash128 h = siphash13_128(0, key, path);
    return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
}

// Maps a hash to a slot below n, which must not be zero. With f1 = 10, f2 = 3, d = (2, 4) and n =
// 7 the sum is 4 + 20 + 3 = 27, which gives slot 6.
std::size_t displaced(const SlotHashes& h, const Displacement& d, std::size_t n) {
    const std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;  // wraps mod 2^32
    return static_cast<std::size_t>(mixed % n);
}

}  // namespace

std::optional<std::size_t> perfect_hash_slot(std::uint64_t key, std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view path) {
    // Either size being zero would make one of the remainders below divide by zero.
    if (entry_count == 0 || displacements.empty()) return std::nullopt;
    const SlotHashes h = slot_hashes(key, path);
    return displaced(h, displacements[h.g % displacements.size()], entry_count);
}

const AssetEntry* FrontEndAssetTable::find(std::string_view path) const {
    const auto slot = perfect_hash_slot(key_, displacements_, entries_.size(), path);
    if (!slot) return nullptr;
    const AssetEntry& e = entries_[*slot];
    // An absent path still hashes to some slot, so only this comparison tells a hit from a miss.
    // The pointer refers into the table's own entries.
    return e.path == path ? &e : nullptr;
}

std::optional<std::expected<std::string, std::string>> FrontEndAssetTable::get(std::string_view path) const {
    const AssetEntry* e = find(path);
    if (e == nullptr) return std::nullopt;
    return brotli_decompress(e->data);
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> FrontEndAssetTable::list() const {
    std::vector<std::pair<std::string, std::string>> all;
    all.reserve(entries_.size());
    for (const AssetEntry& e : entries_) {
        auto bytes = brotli_decompress(e.data);
        // The first stream that fails ends the listing, and its path is put in front of the error;
        // the files already decompressed are dropped.
        if (!bytes) return std::unexpected(std::string(e.path) + ": " + bytes.error());
        all.emplace_back(std::string(e.path), std::move(*bytes));
    }
    return all;
}

std::vector<CspHash> FrontEndAssetTable::csp_hashes(std::string_view /*page_path*/) const {
    // No page carries hashes of its own; every page gets the script hashes.
    return {script_hashes_.begin(), script_hashes_.end()};
}

std::expected<std::string, std::string> brotli_decompress(std::string_view stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::unexpected("out of memory");
    std::string out;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t avail_in = stream.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        // With no output space offered, the decoder keeps its output in its own buffer, and the
        // loop collects it from there. The whole input is supplied at once, so a request for more
        // input can only mean that the stream was cut short.
        std::size_t avail_out = 0;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, nullptr, nullptr);
        // The size goes both ways: 0 asks for as much as is ready, and on return it holds the
        // length of the chunk, with 0 meaning that nothing is left.
        std::size_t size = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
        while (size > 0) {
            out.append(reinterpret_cast<const char*>(chunk), size);
            chunk = BrotliDecoderTakeOutput(state, &size);
        }
    }
    // The error code is read from the decoder state, so the text has to be made before the state
    // is destroyed.
    std::string error;
    if (result == BROTLI_DECODER_RESULT_ERROR) {
        error = std::string("damaged Brotli stream: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
    } else if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
        error = "incomplete Brotli stream";
    } else if (avail_in != 0) {
        error = "bytes after the end of the Brotli stream";
    }
    BrotliDecoderDestroyInstance(state);
    if (!error.empty()) return std::unexpected(std::move(error));
    return out;
}

std::expected<PerfectHash, std::string> build_perfect_hash(std::span<const std::string> paths) {
    const std::size_t n = paths.size();
    // Equal paths hash alike under every key and could never be separated, so they are refused
    // before the search starts.
    if (std::set<std::string_view>(paths.begin(), paths.end()).size() != n) {
        return std::unexpected("the asset paths are not distinct");
    }
    PerfectHash result;
    if (n == 0) return result;
    // Rounds up, so a non-empty list has at least one bucket: 1 path gives 1, 5 give 1 and 11 give
    // 3.
    const std::size_t buckets_count = (n + 4) / 5;

    // A fixed SplitMix64 sequence of keys: the same page gives the same table.
    std::uint64_t seed = 0x7461726e656c6f21ULL;
    auto next_key = [&seed] {
        std::uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };

    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::uint64_t key = next_key();
        std::vector<SlotHashes> hashes;
        hashes.reserve(n);
        for (const auto& p : paths) hashes.push_back(slot_hashes(key, p));

        std::vector<std::vector<std::size_t>> buckets(buckets_count);
        // A bucket's number is also the index of its displacement, because perfect_hash_slot
        // reduces g by the same count.
        for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_count].push_back(i);
        std::vector<std::size_t> order(buckets_count);
        std::iota(order.begin(), order.end(), 0);
        // Large buckets go first, while many slots are still free, since all their members must
        // fit at once. The stable sort keeps buckets of equal size in index order, which the
        // reproducible result depends on.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

        std::vector<Displacement> displacements(buckets_count);
        std::vector<std::size_t> slot_of(n);
        std::vector<bool> taken(n, false);
        // Marks the slots claimed by the current trial. Raising the generation makes all older
        // marks stale without clearing the vector; the first trial is number 1, so the initial
        // zeros match nothing.
        std::vector<std::size_t> trial_mark(n, 0);
        std::size_t generation = 0;
        bool failed = false;
        for (std::size_t b : order) {
            const auto& members = buckets[b];
            // An empty bucket keeps the displacement (0, 0). A lookup that lands there still gets
            // a valid slot and is then turned away by the path comparison in find.
            if (members.empty()) continue;
            bool placed = false;
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    ++generation;
                    const Displacement d{d1, d2};
                    bool fits = true;
                    for (std::size_t i : members) {
                        const std::size_t slot = displaced(hashes[i], d, n);
                        if (taken[slot] || trial_mark[slot] == generation) {
                            fits = false;
                            break;
                        }
                        trial_mark[slot] = generation;
                    }
                    if (!fits) continue;
                    // Slots are taken only after every member has fitted, so a rejected trial
                    // leaves nothing to undo.
                    for (std::size_t i : members) {
                        slot_of[i] = displaced(hashes[i], d, n);
                        taken[slot_of[i]] = true;
                    }
                    displacements[b] = d;
                    placed = true;
                }
            }
            // One bucket that fits nowhere spoils the whole attempt; the next key hashes all paths
            // afresh.
            if (!placed) {
                failed = true;
                break;
            }
        }
        if (failed) continue;
        result.key = key;
        result.displacements = std::move(displacements);
        result.slot_of = std::move(slot_of);
        return result;
    }
    return std::unexpected("no perfect hash found for the asset paths");
}

}  // namespace tarnelo::shell
