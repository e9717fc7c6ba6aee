#include "shell/updater/minisign.h"

#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "files/data_url.h"

namespace tarnelo::shell {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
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
    const auto key = base64_decode(lines[1]);
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) {
        return std::unexpected("the update key is not a minisign Ed25519 public key");
    }
    MinisignKey k;
    std::memcpy(k.key_id.data(), key->data() + 2, 8);
    std::memcpy(k.public_key.data(), key->data() + 10, 32);
    return k;
}

namespace {

// A signature file read and matched to the key, not yet checked.
struct SignatureFile {
    bool prehashed = false;
    std::string signature;  // the 64 bytes of the file's signature
    std::string trusted;    // the trusted comment
    std::string global;     // the signature over signature and comment
};

std::expected<SignatureFile, std::string> read_signature_file(std::string_view signature_file, const MinisignKey& key) {
    const auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected("the update signature is not a minisign signature file");
    }
    const auto signature = base64_decode(lines[1]);
    if (!signature || signature->size() != 74) {
        return std::unexpected("the update signature is not a minisign signature");
    }
    const std::string_view algorithm(signature->data(), 2);
    if (algorithm != "Ed" && algorithm != "ED") {
        return std::unexpected("the update signature uses an unknown algorithm");
    }
    if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
        return std::unexpected("the update was signed with another key than this program's update key");
    }
    SignatureFile file;
    // "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file itself.
    file.prehashed = algorithm == "ED";
    file.signature = signature->substr(10);
    file.trusted = std::string(lines[2].substr(trusted_prefix.size()));
    file.global = base64_decode(lines[3]).value_or("");
    return file;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Checks the signature over `message` (the file or its hash), then the
// trusted comment's; answers the comment.
std::expected<std::string, std::string> check_signatures(const SignatureFile& file, std::string_view message,
                                                         const MinisignKey& key) {
    if (crypto_sign_verify_detached(bytes_of(file.signature), bytes_of(message), message.size(),
                                    key.public_key.data()) != 0) {
        return std::unexpected("the update signature does not match the download");
    }
    if (file.global.size() != crypto_sign_BYTES) {
        return std::unexpected("the trusted comment of the update signature is not signed");
    }
    const std::string signed_part = file.signature + file.trusted;
    if (crypto_sign_verify_detached(bytes_of(file.global), bytes_of(signed_part), signed_part.size(),
                                    key.public_key.data()) != 0) {
        return std::unexpected("the trusted comment of the update signature does not match its signature");
    }
    return file.trusted;
}

using Hash = std::array<unsigned char, crypto_generichash_BYTES_MAX>;

std::string_view view_of(const Hash& hash) { return {reinterpret_cast<const char*>(hash.data()), hash.size()}; }

// Reads exactly `n` bytes at offset `at`; false with errno set otherwise.
bool read_at(int fd, char* out, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the file is shorter than it was
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> verify_minisign(int fd, std::string_view signature_file,
                                                        const MinisignKey& key) {
    if (!sodium_ready()) return std::unexpected("the signature check could not be started");
    const auto file = read_signature_file(signature_file, key);
    if (!file) return std::unexpected(file.error());
    const auto cannot_read = [] { return std::unexpected("cannot read the update: " + os_error_text(errno)); };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return cannot_read();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!file->prehashed && size > max_legacy_signed_bytes) {
        return std::unexpected(
            "the update signature is of the legacy kind (not prehashed), accepted only for "
            "downloads of at most " +
            std::to_string(max_legacy_signed_bytes >> 20) + " MiB");
    }

    if (!file->prehashed) {
        std::string whole(static_cast<std::size_t>(size), '\0');
        if (!read_at(fd, whole.data(), whole.size(), 0)) return cannot_read();
        return check_signatures(*file, whole, key);
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::array<char, 1 << 16> piece{};
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        if (!read_at(fd, piece.data(), n, at)) return cannot_read();
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), n);
        at += n;
    }
    Hash hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return check_signatures(*file, view_of(hash), key);
}

}  // namespace tarnelo::shell
