// The rounds of SHA-256 over whole 64-byte blocks, the work behind sha256.hpp: written
// out for every host, and through the processor's own SHA instructions where an x86-64
// processor has them, which is four to six times faster and gives the same state; two
// sequences at once go faster again there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reconv::sha256_rounds {

using Rounds = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept;
// Two sequences of `count` blocks, each through its own state, at once.
using RoundsTwice = void (*)(std::uint32_t* state_a, const std::uint8_t* blocks_a, std::uint32_t* state_b,
                             const std::uint8_t* blocks_b, std::size_t count) noexcept;

// Runs `count` blocks through `state` (eight words, A to H).
void portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept;
void portable_twice(std::uint32_t* state_a, const std::uint8_t* blocks_a, std::uint32_t* state_b,
                    const std::uint8_t* blocks_b, std::size_t count) noexcept;
// The same through the SHA instructions; only where processor_has_them().
void with_sha_instructions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept;
void with_sha_instructions_twice(std::uint32_t* state_a, const std::uint8_t* blocks_a, std::uint32_t* state_b,
                                 const std::uint8_t* blocks_b, std::size_t count) noexcept;
bool processor_has_them() noexcept;

// The rounds this processor runs fastest, chosen once.
Rounds fastest() noexcept;
RoundsTwice fastest_twice() noexcept;

// The round constants: the first 32 bits of the fractional parts of the cube roots of the
// first 64 primes.
extern const std::uint32_t kRoundConstants[64];

}  // namespace reconv::sha256_rounds
