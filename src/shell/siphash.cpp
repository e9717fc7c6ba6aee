/*
 * Computes a keyed 128-bit hash. Four 64-bit words start from the two key halves, absorb the input
 * eight bytes at a time, and are then mixed twice more, each pass giving one output word. C sets
 * the rounds per input block, D the rounds before each output word.
 */
#include "shell/siphash.h"

#include <cstddef>

namespace tarnelo::shell {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    template <int N>
    void rounds() {
        for (int i = 0; i < N; ++i) round();
    }
};

// Puts the lowest byte first whatever the machine's byte order; n must not exceed 8, and 0 gives
// 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return m;
}

}  // namespace

template <int C, int D>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    s.v1 ^= 0xee;

    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load_le(p + i, 8);
        s.v3 ^= m;
        s.template rounds<C>();
        s.v0 ^= m;
    }
    // The top byte holds the length modulo 256, the rest the 0 to 7 leftover bytes: for 11 bytes,
    // whole is 8, three bytes remain and the top byte is 11.
    const std::uint64_t last = (static_cast<std::uint64_t>(n & 0xff) << 56) | load_le(p + whole, n - whole);
    s.v3 ^= last;
    s.template rounds<C>();
    s.v0 ^= last;

    s.v2 ^= 0xee;
    s.template rounds<D>();
    Hash128 out;
    out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    s.v1 ^= 0xdd;
    s.template rounds<D>();
    out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    return out;
}

// The body is visible only here, so callers elsewhere can link only against the pairs instantiated
// below.
template Hash128 siphash128<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
template Hash128 siphash128<2, 4>(std::uint64_t, std::uint64_t, std::string_view);

}  // namespace tarnelo::shell
