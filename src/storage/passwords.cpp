/*
 * Hashes passwords with libsodium and checks a given one against either a hash or clear text,
 * chosen by the stored value's prefix.
 */
#include "storage/passwords.h"

#include <sodium.h>

namespace tarnelo {

namespace {

constexpr std::string_view hash_prefix = "$argon2id$";

// The static runs sodium_init once, even when several threads call first. It returns 1 if already
// initialised, so just a negative result counts as failure.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool is_password_hash(std::string_view stored) { return stored.starts_with(hash_prefix); }

Result<std::string> hash_password(std::string_view password) {
    if (!sodium_ready()) return fail("password hashing is unavailable");
    // The size includes the terminating NUL, so the std::string built from it ends with the hash
    // text.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return fail("out of memory while hashing the password");
    }
    return std::string(out);
}

bool password_matches(std::string_view stored, std::string_view given) {
    if (is_password_hash(stored)) {
        if (!sodium_ready()) return false;
        // The verifier needs a NUL-terminated copy of the stored string.
        const std::string text(stored);
        return crypto_pwhash_str_verify(text.c_str(), given.data(), given.size()) == 0;
    }
    return secret_texts_equal(stored, given);
}

bool secret_texts_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // An empty view may carry a null pointer, so equal emptiness is settled here.
    if (a.empty()) return true;
    if (!sodium_ready()) return a == b;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tarnelo
