// Text as the report's JSON strings, on every host: each byte string escapes to a string
// that a strict JSON reader of the tests' own takes, and reads back as the bytes it stood
// for, with each byte that is no part of valid UTF-8 as the replacement character; control
// characters, the quote, the backslash and the line separators escaped, so that nothing
// in a report acts on a terminal or a JavaScript reader.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/json_text.hpp"
#include "support/json.hpp"

namespace reconv {
namespace {

struct StringOut {
    std::string text;
    void put(std::string_view piece) { text.append(piece); }
};

std::string escaped(std::string_view text) {
    StringOut out;
    json::put_string(out, text);
    return out.text;
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(JsonText, EscapesWhatMustBeEscapedAndNothingElse) {
    const struct {
        std::string text, json;
    } rows[] = {
        {"", "\"\""},
        {"GRPFILE.VDX", "\"GRPFILE.VDX\""},
        {"a \"b\" \\c/", "\"a \\\"b\\\" \\\\c/\""},
        {std::string("\0\x01\t\n\r\x1f", 6), "\"\\u0000\\u0001\\u0009\\u000a\\u000d\\u001f\""},
        {"\x1b[2J\x7f", "\"\\u001b[2J\\u007f\""},
        {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0",
         "\"\\u0080\\u0085\\u009f\xc2\xa0\""},  // C1 controls; a no-break space stays
        {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7", "\"\\u2028\\u2029\xe2\x80\xa7\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xff", "\"\\ufffd\""},
        {"\xc3", "\"\\ufffd\""},                                   // a lead byte at the end
        {"\xc3(", "\"\\ufffd(\""},                                 // one without its continuation
        {"\x80\xbf", "\"\\ufffd\\ufffd\""},                        // continuations without a lead
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // an overlong '/'
        {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},             // another
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
        {"\xf8\x88\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(escaped(row.text), row.json);
        EXPECT_NO_THROW(test::json::parse(escaped(row.text)));
    }
}

// Random strings of pieces whose reading is known: valid sequences of every length, bytes
// that begin no sequence, continuations without a lead. Each escapes to valid JSON that
// reads back as the pieces' readings.
TEST(JsonText, EveryByteStringReadsBackAsItsCharacters) {
    const struct {
        std::string bytes, read;
    } pieces[] = {
        {"a", "a"},
        {"\"", "\""},
        {"\\", "\\"},
        {"\n", "\n"},
        {std::string(1, '\0'), std::string(1, '\0')},
        {"\x7f", "\x7f"},
        {"\xc2\x85", "\xc2\x85"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x80\xa8", "\xe2\x80\xa8"},
        {"\xef\xbf\xbf", "\xef\xbf\xbf"},
        {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"\xff", kReplacement},
        {"\xc0", kReplacement},
        {"\xf5", kReplacement},
        {"\x80", kReplacement},
        {"\xbf", kReplacement},
    };
    std::mt19937 random(38);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), length(0, 24);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes, read;
        for (std::size_t n = length(random); n > 0; --n) {
            const auto& piece = pieces[pick(random)];
            bytes += piece.bytes;
            read += piece.read;
        }
        const std::string json = escaped(bytes);
        std::string back;
        ASSERT_NO_THROW(back = test::json::parse(json).string()) << json;
        ASSERT_EQ(back, read) << json;
        for (const char c : json) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20) << "no control byte as it is";
    }
}

}  // namespace
}  // namespace reconv
