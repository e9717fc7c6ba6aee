// SipHash with a 128-bit output, as the page asset table's perfect hash uses it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnelo::shell {

struct Hash128 {
    std::uint64_t h1 = 0;  // the first output word
    std::uint64_t h2 = 0;  // the second output word
};

// SipHash-c-d in its 128-bit output form over `bytes` (no length prefix, no
// terminator), keyed by (k0, k1). Pure; allocates nothing.
template <int C, int D>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// SipHash-1-3, the variant the asset table uses.
inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    return siphash128<1, 3>(k0, k1, bytes);
}

}  // namespace tarnelo::shell
