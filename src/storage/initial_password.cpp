/*
 * Answers a view of the text compiled in from initial_password.inc, valid for the whole run.
 */
#include "storage/initial_password.h"

namespace tarnelo {

std::string_view initial_password() {
    static constexpr std::string_view value =
#include "initial_password.inc"
        ;
    return value;
}

}  // namespace tarnelo
