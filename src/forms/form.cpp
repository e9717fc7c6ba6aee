/*
 * Builds the wrong-kind reason that read_value and Form::read return.
 */
#include "forms/form.h"

namespace tarnelo {

std::string invalid_type_text(const json::Value& v, std::string_view expected) {
    // `expected` is copied because + may not accept a string_view.
    return "invalid type: " + json::describe(v) + ", expected " + std::string(expected);
}

}  // namespace tarnelo
