#include "storage/passwords.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace tarnelo {

namespace {

constexpr std::string_view hash_prefix = "$argon2id$";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool is_password_hash(std::string_view stored) { return stored.starts_with(hash_prefix); }

Result<std::string> hash_password(std::string_view password) {
    if (!sodium_ready()) return fail("password hashing is unavailable");
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return fail("out of memory while hashing the password");
    }
    return std::string(out);
}

std::optional<HashCost> hash_cost(std::string_view stored) {
    if (!is_password_hash(stored)) return std::nullopt;
    std::string_view rest = stored.substr(hash_prefix.size());
    if (rest.starts_with("v=")) {
        const std::size_t end = rest.find('$');
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
    // "m=<KiB>,t=<passes>,p=<lanes>$..."
    HashCost cost;
    for (const auto& [key, field] :
         {std::pair{"m=", &cost.memory_kib}, std::pair{"t=", &cost.passes}, std::pair{"p=", &cost.lanes}}) {
        if (!rest.starts_with(key)) return std::nullopt;
        rest.remove_prefix(2);
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), *field);
        if (ec != std::errc() || end == rest.data()) return std::nullopt;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (rest.empty() || rest.front() != (field == &cost.lanes ? '$' : ',')) return std::nullopt;
        rest.remove_prefix(1);
    }
    return cost;
}

bool acceptable_cost(const HashCost& cost) {
    const std::uint64_t own_memory_kib = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
    const std::uint64_t own_passes = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    if (cost.memory_kib == 0 || cost.passes == 0 || cost.lanes == 0) return false;
    if (cost.memory_kib > max_memory_factor * own_memory_kib || cost.lanes > max_lanes) return false;
    // The work of a verification grows with memory times passes.
    return cost.passes <= max_work_factor * own_memory_kib * own_passes / cost.memory_kib;
}

bool password_matches(std::string_view stored, std::string_view given) {
    if (is_password_hash(stored)) {
        if (!sodium_ready()) return false;
        // A hash that would take far more than this program's own (one
        // planted in a restored library, say) is not verified at all.
        const std::optional<HashCost> cost = hash_cost(stored);
        if (!cost || !acceptable_cost(*cost)) return false;
        // The verifier needs a NUL-terminated copy of the stored string.
        const std::string text(stored);
        return crypto_pwhash_str_verify(text.c_str(), given.data(), given.size()) == 0;
    }
    return secret_texts_equal(stored, given);
}

bool secret_texts_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    if (!sodium_ready()) return a == b;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tarnelo
