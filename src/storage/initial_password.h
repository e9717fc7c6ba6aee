// The built-in account's initial password, a setting of the build.
#pragma once

#include <string_view>

namespace tarnelo {

// The value given when the program was built. Never shown, logged or answered.
std::string_view initial_password();

}  // namespace tarnelo
