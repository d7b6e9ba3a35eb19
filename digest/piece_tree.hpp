// A file's digest taken in pieces, so that the pieces can be digested side by side on
// several threads while one thread reads the file in order: the file is cut into pieces
// of the same number of records (the last may be shorter), each piece is digested with
// SHA-256, and the file's digest is the SHA-256 of those digests, 32 bytes each, in file
// order. A file of no bytes has no piece, and its digest is that of nothing. Together
// with the file's size and the records a piece holds, it fixes the file's bytes as
// firmly as SHA-256 of the whole would. By hand, for a file of pieces of P bytes:
//
//   split -b P FILE piece. && for p in piece.*; do sha256sum < $p | xxd -r -p; done | sha256sum
#pragma once

#include <array>
#include <span>

#include "digest/sha256.hpp"

namespace reconv {

class PieceTree {
public:
    static Sha256::Digest piece(std::span<const std::uint8_t> bytes) noexcept { return Sha256::of(bytes); }
    static std::array<Sha256::Digest, 2> pieces(std::span<const std::uint8_t> a,
                                                std::span<const std::uint8_t> b) noexcept {
        return Sha256::of_both(a, b);
    }

    // The next piece's digest, in file order.
    void add(const Sha256::Digest& piece) noexcept { of_pieces_.add(piece); }
    // The file's digest, once every piece is added; the tree then starts anew.
    Sha256::Digest root() noexcept { return of_pieces_.finish(); }

private:
    Sha256 of_pieces_;
};

}  // namespace reconv
