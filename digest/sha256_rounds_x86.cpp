// The SHA-256 rounds through the x86-64 SHA instructions (SHA-NI), with SSSE3 and SSE4.1
// to arrange the words: compiled for this function alone, so the program still runs on a
// processor without them, where processor_has_them() says no and nothing here runs.
#include "digest/sha256_rounds.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RECONV_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace reconv::sha256_rounds {

#if RECONV_SHA_INSTRUCTIONS

bool processor_has_them() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const bool sha = (b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

__attribute__((target("sha,ssse3,sse4.1"))) void with_sha_instructions(std::uint32_t* state, const std::uint8_t* blocks,
                                                                       std::size_t count) noexcept {
    // The instructions keep the state as two vectors, A B E F and C D G H (highest word first).
    const __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);
    // Each 32-bit word of the block is big-endian.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    for (; count != 0; --count, blocks += 64) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        // The message schedule, four words at a time: w[g % 4] holds words 4g to 4g+3.
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_swap);
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g >= 4) {
                // From words 4g-16 to 4g-1, held in the four vectors before this one's turn.
                __m128i next = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4));
                w[g % 4] = _mm_sha256msg2_epu32(next, w[(g + 3) % 4]);
            }
            __m128i words =
                _mm_add_epi32(w[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            words = _mm_shuffle_epi32(words, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    // Back to A B C D and E F G H, lowest word first.
    const __m128i a_b_e_f = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i g_h_c_d = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(a_b_e_f, g_h_c_d, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(g_h_c_d, a_b_e_f, 8));
}

#else

bool processor_has_them() noexcept { return false; }

void with_sha_instructions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
    portable(state, blocks, count);
}

#endif

}  // namespace reconv::sha256_rounds
