// SHA-256 against the published test vectors and against sha256sum's digests of messages
// that end around a block's padding, whatever the pieces they are given in; the x86-64
// SHA instructions against the rounds written out; a file's digest in pieces against the
// same taken by hand with split and sha256sum; and a digest's text.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "digest/digest_text.hpp"
#include "digest/piece_tree.hpp"
#include "digest/sha256.hpp"
#include "digest/sha256_rounds.hpp"

namespace reconv {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Byte i is (7i + 1) mod 256: the message the second opinions below were taken of.
std::vector<std::uint8_t> pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 1) % 256);
    return bytes;
}

struct Vector {
    const char* name;
    std::vector<std::uint8_t> message;
    const char* digest;
};

// FIPS 180-2's examples, the empty message, and (from sha256sum) messages of the pattern
// that fill a block's padding just so, or just not.
std::vector<Vector> vectors() {
    return {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", bytes_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         bytes_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmn"
                  "opqrstnopqrstu"),
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::vector<std::uint8_t>(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"55 bytes", pattern(55), "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {"56 bytes", pattern(56), "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {"63 bytes", pattern(63), "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
        {"64 bytes", pattern(64), "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        {"65 bytes", pattern(65), "9f7dc47107b750a1f3d35db5d9547f24ef40da5b731b9540d4f43710a154f6c9"},
        {"119 bytes", pattern(119), "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
        {"120 bytes", pattern(120), "8e3b15d9fea7472655aa069620b7f8c2e55ee1499f763200a7515fe826e99d20"},
        {"2500 bytes", pattern(2500), "80168c04173d74c022281cdd0fbfc2bf4fb8dc7c1a7e364974fae1bf6491524a"},
    };
}

TEST(Sha256, GivesThePublishedDigestsInPiecesOfAnySize) {
    for (const Vector& v : vectors()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(digest_text(Sha256::of(v.message)), v.digest);
        // The same message added in pieces of every size from one byte to two blocks and a
        // bit, and in pieces of random sizes: the blocks are cut the same whatever they are.
        for (std::size_t piece = 1; piece <= 130 && v.message.size() < 5000; ++piece) {
            Sha256 sha;
            for (std::size_t at = 0; at < v.message.size(); at += piece)
                sha.add(std::span(v.message).subspan(at, std::min(piece, v.message.size() - at)));
            ASSERT_EQ(digest_text(sha.finish()), v.digest) << "in pieces of " << piece;
        }
        std::mt19937 random(7);
        Sha256 sha;
        for (std::size_t at = 0; at < v.message.size();) {
            const std::size_t piece = std::min<std::size_t>(random() % 300, v.message.size() - at);
            sha.add(std::span(v.message).subspan(at, piece));
            at += piece;
        }
        EXPECT_EQ(digest_text(sha.finish()), v.digest);
        // finish() starts a new message: the same again gives the same.
        sha.add(v.message);
        EXPECT_EQ(digest_text(sha.finish()), v.digest);
    }
}

TEST(Sha256, TheProcessorsInstructionsGiveTheRoundsWrittenOutOneSequenceOrTwoAtOnce) {
    if (!sha256_rounds::processor_has_them()) GTEST_SKIP() << "this processor has no SHA instructions";
    std::mt19937_64 random(11);
    std::vector<std::uint8_t> blocks(64 * 1000), others(64 * 1000);
    for (int round = 0; round < 200; ++round) {
        for (std::uint8_t& byte : blocks) byte = static_cast<std::uint8_t>(random());
        for (std::uint8_t& byte : others) byte = static_cast<std::uint8_t>(random());
        std::uint32_t portable[8], instructions[8], portable_other[8], first[8], second[8];
        for (int i = 0; i < 8; ++i) {
            portable[i] = instructions[i] = first[i] = static_cast<std::uint32_t>(random());
            portable_other[i] = second[i] = static_cast<std::uint32_t>(random());
        }
        const std::size_t count = 1 + random() % 1000;
        sha256_rounds::portable(portable, blocks.data(), count);
        sha256_rounds::portable(portable_other, others.data(), count);
        sha256_rounds::with_sha_instructions(instructions, blocks.data(), count);
        sha256_rounds::with_sha_instructions_twice(first, blocks.data(), second, others.data(), count);
        ASSERT_TRUE(std::equal(portable, portable + 8, instructions)) << "round " << round;
        ASSERT_TRUE(std::equal(portable, portable + 8, first)) << "round " << round;
        ASSERT_TRUE(std::equal(portable_other, portable_other + 8, second)) << "round " << round;
    }
}

// Two messages digested side by side give each its own digest, whatever their lengths.
TEST(Sha256, TwoMessagesAtOnceGiveTheirOwnDigests) {
    const std::vector<Vector> all = vectors();
    for (const Vector& a : all)
        for (const Vector& b : all) {
            const std::array<Sha256::Digest, 2> both = Sha256::of_both(a.message, b.message);
            EXPECT_EQ(digest_text(both[0]), a.digest) << a.name << " beside " << b.name;
            EXPECT_EQ(digest_text(both[1]), b.digest) << b.name << " beside " << a.name;
        }
}

// Taken by hand of the pattern's 2500 bytes, in pieces of 1000:
//   split -a 4 -d -b 1000 FILE p. && for p in p.*; do sha256sum < $p | cut -c1-64 | xxd -r -p; done | sha256sum
TEST(PieceTree, IsTheDigestOfThePiecesDigestsAsSplitAndSha256sumTakeIt) {
    const std::vector<std::uint8_t> file = pattern(2500);
    PieceTree tree;
    for (std::size_t at = 0; at < file.size(); at += 1000)
        tree.add(PieceTree::piece(std::span(file).subspan(at, std::min<std::size_t>(1000, file.size() - at))));
    EXPECT_EQ(digest_text(tree.root()), "dab0640da3ff8444bc4d8cbd7ff05834df998e18c6babf2626023f93661cdf27");
    // A file of no piece has the digest of nothing; root() starts the tree anew.
    EXPECT_EQ(digest_text(tree.root()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DigestText, IsSha256sumsFormAndNothingElseReadsBack) {
    const Sha256::Digest digest = Sha256::of(bytes_of("abc"));
    const std::string text = digest_text(digest);
    EXPECT_EQ(digest_from_text(text), digest);
    for (const std::string& refused : {
             std::string("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),  // upper case
             text.substr(1),                                                                   // a digit short
             text + "0",                                                                       // a digit over
             text.substr(0, 63) + "g",                                                         // no hexadecimal digit
             text.substr(0, 63) + " ",
             std::string(),
         })
        EXPECT_FALSE(digest_from_text(refused).has_value()) << refused;
}

}  // namespace
}  // namespace reconv
