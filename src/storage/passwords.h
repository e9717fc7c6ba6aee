// Password storage: one-way Argon2id strings, with the clear-text values of
// older libraries still accepted.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnelo {

// A salted Argon2id hash string of `password` ("$argon2id$..."), or an error
// text when the hash cannot be computed (for example out of memory).
Result<std::string> hash_password(std::string_view password);

// True when `given` is the password that `stored` keeps: an Argon2id string is
// verified, any other stored value is a clear-text password compared exactly.
bool password_matches(std::string_view stored, std::string_view given);

// Exact comparison of two secret texts in time independent of where they differ.
bool secret_texts_equal(std::string_view a, std::string_view b);

// True when `stored` is in hash form.
bool is_password_hash(std::string_view stored);

}  // namespace tarnelo
