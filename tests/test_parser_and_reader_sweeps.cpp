// Second looks at the reading side where a table of cases can miss a corner: every short
// piece the parser may meet, walked through the syntax rules by hand, and value files
// whose end falls on or beside the line reader's block border.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "valuefile/line_reader.hpp"
#include "numbers/number_parser.hpp"
#include "numbers/power_of_ten.hpp"
#include "support/host_files.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

// ---- The parser over every piece of up to five characters from the syntax's alphabet.

struct ExpectedParse {
    unsigned status = 0;  // 0, or 1 + the characters accepted before the failure
    Extended value;
};

bool is_decimal(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_decimal(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The rules walked one character at a time, for pieces of a few characters; the value is
// the digits' integer scaled once by 10^(exponent - decimals), the one scaling every
// reader of decimals shares.
ExpectedParse walk_the_rules(std::string_view s) {
    std::size_t i = 0;
    const auto fail = [&] { return ExpectedParse{static_cast<unsigned>(i) + 1, Extended{}}; };
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return fail();
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    const std::size_t mantissa = i;
    std::uint64_t digits = 0;  // at most five characters: exact
    int decimals = 0;
    for (; i < s.size() && is_decimal(s[i]); ++i) digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_decimal(s[i]); ++i, ++decimals) digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
    }
    if (i == mantissa) return fail();
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool exponent_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
        const bool hexadecimal = i < s.size() && s[i] == '$';
        if (hexadecimal) ++i;
        const std::size_t first = i;
        long long magnitude = 0;
        for (; i < s.size() && (hexadecimal ? hex_value(s[i]) >= 0 : is_decimal(s[i])); ++i) {
            magnitude = magnitude * (hexadecimal ? 16 : 10) + hex_value(s[i]);
        }
        if (i == first) return fail();
        exponent = exponent_negative ? -magnitude : magnitude;
        if (exponent <= -4999 || exponent >= 4999) return fail();
    }
    if (i != s.size()) return fail();
    Extended value = scale_by_power_of_ten(Extended::from_integer(digits), static_cast<int>(exponent) - decimals);
    if (!value.is_finite()) return {static_cast<unsigned>(s.size()) + 1, Extended{}};
    return {0, negative ? -value : value};
}

TEST(NumberParserSweep, EveryShortPieceFollowsTheRules) {
    // Blanks, signs, the full stop, digits, both exponent letters, the hexadecimal mark
    // and digits of both cases, and three strangers. Pieces this short never reach the
    // exponent's bounds, its 32-bit wrap or an overflow: the table cases hold those.
    constexpr std::string_view kAlphabet = " +-.09Ee$aF,\tx";
    constexpr std::size_t kLongest = 5;
    std::string piece;
    std::size_t mismatches = 0;
    std::vector<std::size_t> odometer;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        odometer.assign(length, 0);
        for (;;) {
            piece.clear();
            for (const std::size_t k : odometer) piece += kAlphabet[k];
            const ExpectedParse expected = walk_the_rules(piece);
            for (const ParseResult& got : {parse_number(piece), parse_number_general(piece)}) {
                if ((got.status != expected.status || !got.value.same_bits(expected.value)) && ++mismatches <= 10) {
                    ADD_FAILURE() << '"' << piece << "\" status " << got.status << " instead of " << expected.status
                                  << ", value " << got.value.to_double() << " instead of "
                                  << expected.value.to_double();
                }
            }
            std::size_t d = 0;
            while (d < length && ++odometer[d] == kAlphabet.size()) odometer[d++] = 0;
            if (d == length) break;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// ---- Value files that end at, just before or just after a block border.

// The line rules as a plain walk over the whole text.
std::vector<std::string> lines_by_the_rules(std::string_view text, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (lines.size() < count) {
        std::string line;
        while (line.size() < kMaxLineLength && i < text.size() && text[i] != '\r' && text[i] != '\x1A') line += text[i++];
        while (i < text.size() && text[i] != '\x1A') {
            if (text[i++] == '\r') {
                if (i < text.size() && text[i] == '\n') ++i;
                break;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

TEST(LineReaderFileEnds, AtEveryBlockBorderTheFileEndsAsTheRulesSay) {
    // The reader takes the file in blocks of 64 KiB: these sizes end a file one byte
    // before, on and one byte after the first and second border.
    constexpr std::size_t kSizes[] = {65535, 65536, 65537, 131071, 131072, 131073};
    constexpr std::string_view kTails[] = {"\r\n", "\r", "\n", "\x1A", "x", "\r\x1A"};
    constexpr std::size_t kLineLengths[] = {8, kMaxLineLength, kMaxLineLength + 1};
    test::TempDir dir;
    const std::string path = dir.file("NODEFILE.TXT");
    for (const std::size_t size : kSizes) {
        for (const std::string_view tail : kTails) {
            for (const std::size_t line_length : kLineLengths) {
                std::string text;
                while (text.size() < size) text += std::string(line_length, '7') + "\r\n";
                text.resize(size - tail.size());
                text += tail;
                test::write_text(path, text);

                std::size_t line_ends = 0;
                for (const char c : text) line_ends += c == '\r';
                const std::size_t count = line_ends + 3;  // and some reads behind the end
                host::Handle handle = host::kNoHandle;
                ASSERT_EQ(test::open_file(path, host::Access::read_only, handle), 0);
                std::vector<std::string> lines;
                {
                    LineReader reader(handle);
                    for (std::size_t i = 0; i < count; ++i) lines.emplace_back(reader.next_line());
                }
                host::close(handle);
                EXPECT_EQ(lines, lines_by_the_rules(text, count))
                    << "size " << size << ", lines of " << line_length << ", tail of " << tail.size();
            }
        }
    }
}

}  // namespace
}  // namespace reconv
