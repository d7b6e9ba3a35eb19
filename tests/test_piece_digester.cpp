// The pieces of a file digested on workers while the main thread reads on: the digest is
// the piece tree's of the same pieces, taken one by one, for any number of workers, any
// number of pieces (none, one, more than the buffers), a short last piece, one file after
// another through the same digester.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "converter/piece_digester.hpp"
#include "digest/piece_tree.hpp"

namespace reconv {
namespace {

Sha256::Digest one_by_one(const std::vector<std::uint8_t>& file, std::size_t piece_bytes) {
    PieceTree tree;
    for (std::size_t at = 0; at < file.size(); at += piece_bytes)
        tree.add(PieceTree::piece({file.data() + at, std::min(piece_bytes, file.size() - at)}));
    return tree.root();
}

Sha256::Digest on_workers(PieceDigester& digester, const std::vector<std::uint8_t>& file) {
    for (std::size_t at = 0; at < file.size(); at += digester.piece_bytes()) {
        const std::size_t bytes = std::min(digester.piece_bytes(), file.size() - at);
        std::memcpy(digester.next_buffer().data(), file.data() + at, bytes);
        digester.add(bytes);
    }
    return digester.root();
}

TEST(PieceDigester, GivesThePieceTreesDigestWhateverItsWorkers) {
    std::mt19937 random(3);
    constexpr std::size_t kPiece = 4096;
    for (const std::size_t workers : {0u, 1u, 2u, 3u, 5u}) {
        for (const std::size_t length :
             {std::size_t{0}, std::size_t{1}, kPiece, kPiece + 1, 7 * kPiece - 5, 40 * kPiece, 61 * kPiece + 333}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(length) + " bytes");
            std::vector<std::uint8_t> file(length), other(length / 2 + 17);
            for (std::uint8_t& byte : file) byte = static_cast<std::uint8_t>(random());
            for (std::uint8_t& byte : other) byte = static_cast<std::uint8_t>(random());
            PieceDigester digester(kPiece, (length + kPiece - 1) / kPiece, workers);
            EXPECT_EQ(on_workers(digester, file), one_by_one(file, kPiece));
            // The same digester takes the next file as a new one.
            EXPECT_EQ(on_workers(digester, other), one_by_one(other, kPiece));
        }
    }
}

}  // namespace
}  // namespace reconv
