// The pretty JSON of files the library writes (backup manifest, question
// export): two spaces per level, one member or element per line, "key": value,
// empty arrays and objects as "[]" and "{}", no line break at the end.
#pragma once

#include <string>
#include <string_view>

namespace tarnelo {

// Re-indents compact JSON text (as the record writers produce it) token by
// token, so member order is kept and strings stay byte for byte.
std::string pretty_json(std::string_view compact);

}  // namespace tarnelo
