// The page stored in this build: the build step's table must answer every
// file it stored, intact, and carry one content hash per script.
#include <sodium.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "shell/asset_table.h"
#include "shell/serving.h"

namespace tarnelo::shell {
namespace {

// Walks the table in slot order, so the loop index is itself the expected result of the hash, then
// asks for the page the way a request does.
TEST(ShellStoredPage, EveryStoredFileIsFoundAtItsSlotAndDecompresses) {
    const FrontEndAssetTable& table = front_end_assets();
    ASSERT_FALSE(table.entries().empty());
    // The count is one displacement per five entries, rounded up: 10 entries need (10 + 4) / 5 =
    // 2, and 11 need 3.
    EXPECT_EQ(table.displacements().size(), (table.entries().size() + 4) / 5);
    for (std::size_t slot = 0; slot < table.entries().size(); ++slot) {
        const AssetEntry& e = table.entries()[slot];
        EXPECT_TRUE(e.path.starts_with("/")) << e.path;
        // An entry's index must equal the slot computed from its path, so entries cannot be
        // reordered without new displacements.
        EXPECT_EQ(perfect_hash_slot(table.key(), table.displacements(), table.entries().size(), e.path), slot)
            << e.path;
        // Compares addresses: the lookup must return this very element, not an equal one
        // elsewhere.
        EXPECT_EQ(table.find(e.path), &e) << e.path;
        auto bytes = table.get(e.path);
        ASSERT_TRUE(bytes && *bytes) << e.path;
    }
    auto index = serve_request(table, "/");
    ASSERT_TRUE(index && *index);
    EXPECT_EQ((*index)->path, "/index.html");
    EXPECT_NE((*index)->body.find("id=\"app\""), std::string::npos);
}

TEST(ShellStoredPage, ScriptsCarryContentHashesInPathOrder) {
    const FrontEndAssetTable& table = front_end_assets();
    // Scripts in case-insensitive order of their paths.
    std::map<std::string, std::string> scripts;
    for (const AssetEntry& e : table.entries()) {
        if (!e.path.ends_with(".js")) continue;
        std::string key(e.path);
        // Without lower-casing, "/B.js" would sort before "/a.js", since 'B' is 66 and 'a' is 97.
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        scripts.emplace(key, std::string(e.path));
    }
    const auto hashes = table.csp_hashes("/index.html");
    // Must stop the test on a mismatch, because the loop below indexes the hashes by script
    // position.
    ASSERT_EQ(hashes.size(), scripts.size());
    std::size_t i = 0;
    for (const auto& [key, path] : scripts) {
        const auto bytes = **table.get(path);
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // The length macro counts the terminating NUL, so a 32-byte digest needs 45 bytes here.
        char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        const CspHash& h = hashes[i++];
        EXPECT_EQ(h.kind, CspHashKind::Script);
        EXPECT_EQ(h.text, "'sha256-" + std::string(b64) + "'") << path;
        // 53 is 8 for the opening quote and "sha256-", 44 for the base64 text and 1 for the
        // closing quote.
        EXPECT_EQ(h.text.size(), 53u) << h.text;
    }
}

}  // namespace
}  // namespace tarnelo::shell
