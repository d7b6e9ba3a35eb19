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

namespace {

// The rounds of `kStreams` sequences of blocks at once, each with its state: their
// instructions interleaved, the processor runs the one's while the other's wait for their
// results, about one and a half times as many blocks in the same time for two.
template <int kStreams>
__attribute__((target("sha,ssse3,sse4.1"))) inline void rounds_of(std::uint32_t* const (&states)[kStreams],
                                                                  const std::uint8_t* (&blocks)[kStreams],
                                                                  std::size_t count) noexcept {
    // The instructions keep a state as two vectors, A B E F and C D G H (highest word first).
    __m128i abef[kStreams], cdgh[kStreams];
    for (int s = 0; s < kStreams; ++s) {
        const __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[s])), 0xB1);
        const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[s] + 4)), 0x1B);
        abef[s] = _mm_alignr_epi8(abcd, efgh, 8);
        cdgh[s] = _mm_blend_epi16(efgh, abcd, 0xF0);
    }
    // Each 32-bit word of a block is big-endian.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    for (; count != 0; --count) {
        __m128i abef_before[kStreams], cdgh_before[kStreams];
        // The message schedule, four words at a time: w[s][g % 4] holds words 4g to 4g+3.
        __m128i w[kStreams][4];
        for (int s = 0; s < kStreams; ++s) {
            abef_before[s] = abef[s];
            cdgh_before[s] = cdgh[s];
            for (int i = 0; i < 4; ++i)
                w[s][i] =
                    _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[s] + 16 * i)), byte_swap);
            blocks[s] += 64;
        }
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            const __m128i constants = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * g));
#pragma GCC unroll 2
            for (int s = 0; s < kStreams; ++s) {
                if (g >= 4) {
                    // From words 4g-16 to 4g-1, held in the four vectors before this one's turn.
                    __m128i next = _mm_sha256msg1_epu32(w[s][g % 4], w[s][(g + 1) % 4]);
                    next = _mm_add_epi32(next, _mm_alignr_epi8(w[s][(g + 3) % 4], w[s][(g + 2) % 4], 4));
                    w[s][g % 4] = _mm_sha256msg2_epu32(next, w[s][(g + 3) % 4]);
                }
                __m128i words = _mm_add_epi32(w[s][g % 4], constants);
                cdgh[s] = _mm_sha256rnds2_epu32(cdgh[s], abef[s], words);
                words = _mm_shuffle_epi32(words, 0x0E);
                abef[s] = _mm_sha256rnds2_epu32(abef[s], cdgh[s], words);
            }
        }
        for (int s = 0; s < kStreams; ++s) {
            abef[s] = _mm_add_epi32(abef[s], abef_before[s]);
            cdgh[s] = _mm_add_epi32(cdgh[s], cdgh_before[s]);
        }
    }

    for (int s = 0; s < kStreams; ++s) {
        // Back to A B C D and E F G H, lowest word first.
        const __m128i a_b_e_f = _mm_shuffle_epi32(abef[s], 0x1B);
        const __m128i g_h_c_d = _mm_shuffle_epi32(cdgh[s], 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(states[s]), _mm_blend_epi16(a_b_e_f, g_h_c_d, 0xF0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(states[s] + 4), _mm_alignr_epi8(g_h_c_d, a_b_e_f, 8));
    }
}

}  // namespace

__attribute__((target("sha,ssse3,sse4.1"))) void with_sha_instructions(std::uint32_t* state, const std::uint8_t* blocks,
                                                                       std::size_t count) noexcept {
    std::uint32_t* const states[1] = {state};
    const std::uint8_t* sequences[1] = {blocks};
    rounds_of<1>(states, sequences, count);
}

__attribute__((target("sha,ssse3,sse4.1"))) void with_sha_instructions_twice(std::uint32_t* state_a,
                                                                             const std::uint8_t* blocks_a,
                                                                             std::uint32_t* state_b,
                                                                             const std::uint8_t* blocks_b,
                                                                             std::size_t count) noexcept {
    std::uint32_t* const states[2] = {state_a, state_b};
    const std::uint8_t* sequences[2] = {blocks_a, blocks_b};
    rounds_of<2>(states, sequences, count);
}

#else

bool processor_has_them() noexcept { return false; }

void with_sha_instructions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
    portable(state, blocks, count);
}

void with_sha_instructions_twice(std::uint32_t* state_a, const std::uint8_t* blocks_a, std::uint32_t* state_b,
                                 const std::uint8_t* blocks_b, std::size_t count) noexcept {
    portable_twice(state_a, blocks_a, state_b, blocks_b, count);
}

#endif

}  // namespace reconv::sha256_rounds
