// Password storage: one-way Argon2id strings, with the clear-text values of
// older libraries still accepted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnelo {

// A salted Argon2id hash string of `password` ("$argon2id$..."), or an error
// text when the hash cannot be computed (for example out of memory).
Result<std::string> hash_password(std::string_view password);

// The cost that an Argon2id string asks of a verification ("m=", "t=" and
// "p=" of its parameters), none when it is not one or they do not read.
struct HashCost {
    std::uint64_t memory_kib = 0;
    std::uint64_t passes = 0;
    std::uint64_t lanes = 0;
};
std::optional<HashCost> hash_cost(std::string_view stored);

// How far a stored hash may ask more than the hashes this program makes
// (64 MiB, 2 passes, 1 lane): at most 4 times the memory, 8 times the work
// (memory times passes) and 8 lanes.
inline constexpr std::uint64_t max_memory_factor = 4;
inline constexpr std::uint64_t max_work_factor = 8;
inline constexpr std::uint64_t max_lanes = 8;

// Whether a verification of that cost is within those bounds.
bool acceptable_cost(const HashCost& cost);

// True when `given` is the password that `stored` keeps: an Argon2id string is
// verified (false, unverified, when its cost is not acceptable or does not
// read), any other stored value is a clear-text password compared exactly.
bool password_matches(std::string_view stored, std::string_view given);

// Exact comparison of two secret texts in time independent of where they differ.
bool secret_texts_equal(std::string_view a, std::string_view b);

// True when `stored` is in hash form.
bool is_password_hash(std::string_view stored);

}  // namespace tarnelo
