#include "digest/sha256.hpp"

#include <algorithm>
#include <cstring>

#include "digest/sha256_rounds.hpp"

namespace reconv {
namespace {

// The first 32 bits of the fractional parts of the square roots of the first eight primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

Sha256::Sha256() noexcept : state_(kInitialState) {}

void Sha256::add(std::span<const std::uint8_t> bytes) noexcept {
    // Nothing to add: an empty span may point nowhere, which no copy may be given.
    if (bytes.empty()) return;
    const sha256_rounds::Rounds rounds = sha256_rounds::fastest();
    length_ += bytes.size();
    if (pending_bytes_ != 0) {
        const std::size_t taken = std::min(bytes.size(), kBlock - pending_bytes_);
        std::memcpy(pending_.data() + pending_bytes_, bytes.data(), taken);
        pending_bytes_ += taken;
        bytes = bytes.subspan(taken);
        if (pending_bytes_ < kBlock) return;
        rounds(state_.data(), pending_.data(), 1);
        pending_bytes_ = 0;
    }
    const std::size_t whole = bytes.size() / kBlock;
    if (whole != 0) rounds(state_.data(), bytes.data(), whole);
    bytes = bytes.subspan(whole * kBlock);
    if (!bytes.empty()) std::memcpy(pending_.data(), bytes.data(), bytes.size());
    pending_bytes_ = bytes.size();
}

Sha256::Digest Sha256::finish() noexcept {
    // The padding: a 1 bit, zeros up to 8 bytes short of a whole block, then the length in
    // bits, big-endian.
    const std::uint64_t bits = length_ * 8;
    std::array<std::uint8_t, kBlock + 8> padding{};
    padding[0] = 0x80;
    const std::size_t zeros_to = pending_bytes_ < kBlock - 8 ? kBlock - 8 : 2 * kBlock - 8;
    const std::size_t padded = zeros_to - pending_bytes_;
    for (int i = 0; i < 8; ++i)
        padding[padded + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    add({padding.data(), padded + 8});
    Digest digest;
    for (std::size_t i = 0; i < state_.size(); ++i)
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    *this = Sha256();
    return digest;
}

Sha256::Digest Sha256::of(std::span<const std::uint8_t> bytes) noexcept {
    Sha256 sha;
    sha.add(bytes);
    return sha.finish();
}

std::array<Sha256::Digest, 2> Sha256::of_both(std::span<const std::uint8_t> a,
                                              std::span<const std::uint8_t> b) noexcept {
    Sha256 first, second;
    // The whole blocks both have, side by side; the rest of each alone.
    const std::size_t together = std::min(a.size(), b.size()) / kBlock;
    if (together != 0) {
        sha256_rounds::fastest_twice()(first.state_.data(), a.data(), second.state_.data(), b.data(), together);
        first.length_ = second.length_ = together * kBlock;
    }
    first.add(a.subspan(together * kBlock));
    second.add(b.subspan(together * kBlock));
    return {first.finish(), second.finish()};
}

}  // namespace reconv
