/*
 * Decides whether a download was signed with the update key. parse_minisign_key unpacks the key
 * file into a MinisignKey, and verify_minisign checks a signature file against it: first its form,
 * algorithm and key id, then the signature over the data, then a second signature that covers the
 * first one and the trusted comment. The data counts as verified only when both signatures hold.
 */
#include "shell/updater_minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/data_url.h"

namespace tarnelo::shell {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b": the final
    // line end adds no empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool sodium_ready() {
    // sodium_init answers 1 when the library was already set up, so only a negative value is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_of_key_file) {
    const auto file = base64_decode(base64_of_key_file);
    if (!file) return std::unexpected("the update key is not valid Base64: " + file.error().text());
    const auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected("the update key is not a minisign public key file");
    }
    // Base64 is undone a second time here, for the key line alone. Its 42 bytes are 2 of
    // algorithm, 8 of key id and 32 of public key, which is why the copies below start at 2 and
    // 10.
    const auto key = base64_decode(lines[1]);
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) {
        return std::unexpected("the update key is not a minisign Ed25519 public key");
    }
    MinisignKey k;
    std::memcpy(k.key_id.data(), key->data() + 2, 8);
    std::memcpy(k.public_key.data(), key->data() + 10, 32);
    return k;
}

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                                 const MinisignKey& key) {
    if (!sodium_ready()) return std::unexpected("the signature check could not be started");
    const auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected("the update signature is not a minisign signature file");
    }
    const auto signature = base64_decode(lines[1]);
    // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the fixed offsets below
    // rely on this size.
    if (!signature || signature->size() != 74) {
        return std::unexpected("the update signature is not a minisign signature");
    }
    const std::string_view algorithm(signature->data(), 2);
    if (algorithm != "Ed" && algorithm != "ED") {
        return std::unexpected("the update signature uses an unknown algorithm");
    }
    // Comparing the ids first gives a clearer text for a wrong key; the proof is the signature
    // check further down.
    if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
        return std::unexpected("the update was signed with another key than this program's update key");
    }
    const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

    // "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file itself.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t message_size = data.size();
    if (algorithm == "ED") {
        crypto_generichash(hash.data(), hash.size(), message, message_size, nullptr, 0);
        message = hash.data();
        message_size = hash.size();
    }
    if (crypto_sign_verify_detached(sig, message, message_size, key.public_key.data()) != 0) {
        return std::unexpected("the update signature does not match the download");
    }

    // The prefix, with its trailing space, is not among the signed bytes, so it is cut off before
    // the check.
    const std::string_view trusted = lines[2].substr(trusted_prefix.size());
    const auto global = base64_decode(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        return std::unexpected("the trusted comment of the update signature is not signed");
    }
    // The signed message is the 64 signature bytes followed by the comment, which ties the comment
    // to this one signature: moved to another, it no longer verifies.
    std::string signed_part(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
    signed_part += trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                    key.public_key.data()) != 0) {
        return std::unexpected("the trusted comment of the update signature does not match its signature");
    }
    return {};
}

}  // namespace tarnelo::shell
