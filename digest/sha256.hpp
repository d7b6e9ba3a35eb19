// SHA-256, the digest of any sequence of bytes: 32 bytes that another sequence gives only
// by a chance nobody can arrange. The same bytes on every host, whatever its byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace reconv {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256() noexcept;
    // The next bytes of the sequence.
    void add(std::span<const std::uint8_t> bytes) noexcept;
    // The digest of everything added; the object then starts a new sequence.
    Digest finish() noexcept;

    static Digest of(std::span<const std::uint8_t> bytes) noexcept;
    // The digests of two sequences, taken side by side: faster than one after the other
    // where the processor runs two at once.
    static std::array<Digest, 2> of_both(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

private:
    static constexpr std::size_t kBlock = 64;

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, kBlock> pending_;  // the bytes of a block not yet whole
    std::size_t pending_bytes_ = 0;
    std::uint64_t length_ = 0;  // in bytes
};

}  // namespace reconv
