/*
 * Turns a digest into hexadecimal text and back, high digit first both ways, so that what one
 * writes the other reads.
 */
#include "digest/digest_text.hpp"

namespace reconv {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit_value(char c) noexcept {
    // Anything else, upper-case letters included, gives -1, which no digit's value can be.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string digest_text(const Sha256::Digest& digest) {
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<Sha256::Digest> digest_from_text(std::string_view text) noexcept {
    Sha256::Digest digest;
    // Checked first, so that the loop never reads past the end of the text.
    if (text.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = digit_value(text[2 * i]), low = digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "a7" gives 10 << 4 | 7 = 167.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

}  // namespace reconv
