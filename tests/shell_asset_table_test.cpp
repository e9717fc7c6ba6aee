// The page asset table: SipHash, the perfect hash and the stored streams.
#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "shell/asset_table.h"
#include "shell/siphash.h"

namespace tarnelo::shell {
namespace {

// Compresses small page files, places them by perfect hash and checks that a lookup returns the
// stored file for its own path and nothing for any other tried here. BuiltTable hashes its paths
// first, then puts each path and its compressed stream at the slot it was given, and finally makes
// the entries in slot order. table() pairs those entries with the key and displacements of the
// same hash, so the three belong together. The tests keep the BuiltTable in a variable for as long
// as they use its table. Hash and decompressor also have tests of their own.
std::string brotli(const std::string& in) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(),
                                      reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A table built the way the build step builds it, owning its storage.
struct BuiltTable {
    std::vector<std::string> paths;     // in input order
    std::vector<std::string> contents;  // in input order
    PerfectHash hash;
    // Indexed by slot, unlike paths and contents above; hash.slot_of leads from an input index to
    // a slot.
    std::vector<std::string> slot_paths, slot_streams;
    std::vector<AssetEntry> entries;

    explicit BuiltTable(std::vector<std::pair<std::string, std::string>> files) {
        for (auto& [p, c] : files) {
            paths.push_back(p);
            contents.push_back(c);
        }
        auto built = build_perfect_hash(paths);
        EXPECT_TRUE(built.has_value());
        hash = *built;
        // Sized up front because the loop fills the slots in hash order, not from the front.
        slot_paths.resize(paths.size());
        slot_streams.resize(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // With slot_of[0] equal to 2, the first input path lands in slot_paths[2] and its
            // stream in slot_streams[2].
            slot_paths[hash.slot_of[i]] = paths[i];
            slot_streams[hash.slot_of[i]] = brotli(contents[i]);
        }
        // Made after both vectors are complete, so entries[s] describes the file whose path hashes
        // to slot s.
        for (std::size_t s = 0; s < paths.size(); ++s) entries.push_back({slot_paths[s], slot_streams[s]});
    }
    FrontEndAssetTable table() const { return FrontEndAssetTable(entries, hash.key, hash.displacements, {}); }
};

// Paths shaped like the page's build output: the KaTeX fonts, bundles, index.
std::vector<std::pair<std::string, std::string>> page_like_files(std::size_t fonts) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html", "<!doctype html><title>澜卷阁</title>"},
        {"/assets/index-rJl6sNa6.js", "console.log('main');"},
        {"/assets/index-Cs5U4Jdi.css", "body{margin:0}"},
    };
    // The result holds fonts + 3 files. The index stands in each name, so no two paths are equal,
    // which the hash builder requires; index 1 gives /assets/KaTeX_Face01-9e3779b1.woff2.
    for (std::size_t i = 0; i < fonts; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/assets/KaTeX_Face%02zu-%08zx.woff2", i, i * 2654435761u);
        files.emplace_back(name, "font " + std::to_string(i));
    }
    return files;
}

// Writes h1 before h2 and each word from its lowest byte up, the byte order in which the vectors
// are printed. A hash starting with a3 has 0xa3 as the lowest byte of h1.
std::string hex(const Hash128& h) {
    std::string out;
    for (std::uint64_t word : {h.h1, h.h2}) {
        for (int b = 0; b < 8; ++b) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((word >> (8 * b)) & 0xff));
            out += byte;
        }
    }
    return out;
}

TEST(ShellSipHash, MatchesTheReferenceVectorsOfThe128BitForm) {
    // The reference implementation's vectors (SipHash-2-4, 128-bit output,
    // key 00..0f, messages 00..n-1); the asset table's 1-3 variant differs
    // only in its round counts.
    const std::uint64_t k0 = 0x0706050403020100ULL;
    // The key bytes 00 to 0f are read as two little-endian words, so 00 is the lowest byte of k0
    // and 08 the lowest of k1.
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(hex(siphash128<2, 4>(k0, k1, "")), "a3817f04ba25a8e66df67214c7550293");
    // The length is given because a view made from the bare literal would stop at the zero byte
    // and test the empty message again.
    EXPECT_EQ(hex(siphash128<2, 4>(k0, k1, std::string_view("\x00", 1))), "da87c1d86b99af44347659119b22fc45");
}

TEST(ShellSipHash, OneThreeDiffersFromTwoFourAndDependsOnEveryByte) {
    const std::string base = "/assets/KaTeX_Main-Bold-Jm3AIy58.woff";
    const Hash128 a = siphash13_128(0, 42, base);
    const Hash128 b = siphash128<2, 4>(0, 42, base);
    EXPECT_NE(hex(a), hex(b));
    // Seeded with the unchanged path's hash, so an insert fails when a changed byte leaves the
    // hash as it was or gives the hash of an earlier change.
    std::set<std::string> seen{hex(a)};
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string changed = base;
        changed[i] ^= 1;
        EXPECT_TRUE(seen.insert(hex(siphash13_128(0, 42, changed))).second) << i;
    }
    EXPECT_NE(hex(siphash13_128(0, 43, base)), hex(a)) << "the key takes part";
}

TEST(ShellAssetTable, EveryStoredPathIsFoundAtItsOwnSlot) {
    for (std::size_t fonts : {0u, 1u, 2u, 9u, 59u, 68u, 300u}) {
        BuiltTable built(page_like_files(fonts));
        const FrontEndAssetTable table = built.table();
        const std::size_t n = built.paths.size();
        // One displacement serves up to five paths, rounded up: 3 paths need 1, 12 need 3 and 71
        // need 15.
        EXPECT_EQ(built.hash.displacements.size(), (n + 4) / 5) << n;
        std::set<std::size_t> slots(built.hash.slot_of.begin(), built.hash.slot_of.end());
        // A set drops repeats, so n slots in it mean that no two paths share one.
        EXPECT_EQ(slots.size(), n) << "each path has a slot of its own";
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& path = built.paths[i];
            // The slot rule, spelled out: g, f1 from h1, f2 from h2.
            const Hash128 h = siphash13_128(0, built.hash.key, path);
            const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
            const auto f1 = static_cast<std::uint32_t>(h.h1);
            const auto f2 = static_cast<std::uint32_t>(h.h2);
            const Displacement d = built.hash.displacements[g % built.hash.displacements.size()];
            // The sum is kept in 32 bits and wraps before the remainder by n is taken; a wider
            // type would lead to other slots.
            const std::uint32_t mixed = d.d2 + f1 * d.d1 + f2;
            EXPECT_EQ(mixed % n, built.hash.slot_of[i]) << path;

            const AssetEntry* e = table.find(path);
            ASSERT_NE(e, nullptr) << path;
            // Compares addresses: find answers with the table's own entry, not with a copy.
            EXPECT_EQ(e, &table.entries()[built.hash.slot_of[i]]);
            auto bytes = table.get(path);
            // The outer value tells whether the path is stored, the inner one whether its stream
            // could be decompressed.
            ASSERT_TRUE(bytes && *bytes) << path;
            EXPECT_EQ(**bytes, built.contents[i]);
        }
    }
}

TEST(ShellAssetTable, AForeignPathOnAnOccupiedSlotIsAbsent) {
    BuiltTable built(page_like_files(68));
    const FrontEndAssetTable table = built.table();
    // Every slot is taken, so every foreign path lands on some stored file.
    for (const std::string foreign : {"/assets/index-rJl6sNa6.JS", "/index.htm", "index.html", "/index.html/",
                                      "/assets/KaTeX_Face00", "/assets/../index.html", "/%69ndex.html"}) {
        // The slot function answers for any string, stored or not, so find has to compare the path
        // at that slot before it accepts it.
        const auto slot = perfect_hash_slot(built.hash.key, built.hash.displacements, built.paths.size(), foreign);
        ASSERT_TRUE(slot.has_value());
        EXPECT_NE(table.entries()[*slot].path, foreign);
        EXPECT_EQ(table.find(foreign), nullptr) << foreign;
        EXPECT_FALSE(table.get(foreign).has_value()) << foreign;
    }
}

TEST(ShellAssetTable, ListAnswersEveryFileDecompressed) {
    BuiltTable built(page_like_files(4));
    auto all = built.table().list();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), built.paths.size());
    // Matched by path because the list need not come in input order.
    for (const auto& [path, bytes] : *all) {
        std::size_t i = 0;
        while (built.paths[i] != path) ++i;
        EXPECT_EQ(bytes, built.contents[i]);
    }
}

TEST(ShellAssetTable, BuildingIsReproducibleAndRefusesDuplicates) {
    BuiltTable a(page_like_files(20));
    BuiltTable b(page_like_files(20));
    EXPECT_EQ(a.hash.key, b.hash.key);
    EXPECT_EQ(a.hash.slot_of, b.hash.slot_of);

    // Equal paths hash alike under every key, so no choice of key or displacements could part
    // them.
    const std::vector<std::string> twice = {"/index.html", "/a.js", "/index.html"};
    EXPECT_FALSE(build_perfect_hash(twice).has_value());
}

TEST(ShellAssetTable, AnEmptyTableFindsNothing) {
    // The slot rule takes remainders by the number of displacements and of paths. Both are zero
    // here, so the lookup has to answer before dividing.
    const FrontEndAssetTable empty({}, 0, {}, {});
    EXPECT_EQ(empty.find("/index.html"), nullptr);
}

TEST(ShellBrotli, DamagedOrCutStreamsAreErrorsNotBytes) {
    const std::string text(100000, 'x');
    const std::string stream = brotli(text + "tail");
    auto whole = brotli_decompress(stream);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, text + "tail");

    EXPECT_FALSE(brotli_decompress(stream.substr(0, stream.size() / 2)).has_value());
    // A complete stream followed by more bytes is refused too, not cut back to its valid part.
    EXPECT_FALSE(brotli_decompress(stream + "junk").has_value());
    EXPECT_FALSE(brotli_decompress("\xff\xff\xff\xff garbage").has_value());
}

}  // namespace
}  // namespace tarnelo::shell
