// How the programs show a name or text from outside: plain text as it is, anything else in
// shell-escape quoting that a terminal takes as text alone and a shell reads back as the
// very bytes; the in-place form (for the lines on the way to a run-time error) gives the
// same as the string form. Where a POSIX shell is at hand, every form shown is read back
// through it.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/fixed_text.hpp"
#include "program/quoting.hpp"
#if !defined(_WIN32)
#include "support/process.hpp"
#endif

namespace reconv {
namespace {

using quoting::Quotes;

struct Case {
    std::string text;
    std::string where_needed;
    std::string always;
};

const Case kCases[] = {
    {"/srv/veldor/", "/srv/veldor/", "'/srv/veldor/'"},
    {"C:\\VELDOR\\", "C:\\VELDOR\\", "'C:\\VELDOR\\'"},  // a backslash is text
    {"/srv/my data/", "/srv/my data/", "'/srv/my data/'"},
    {"", "''", "''"},
    {"it's", "'it'\\''s'", "'it'\\''s'"},
    {"/srv/x\033]0;owned\a\033[2J", "'/srv/x'$'\\033'']0;owned'$'\\a\\033''[2J'",
     "'/srv/x'$'\\033'']0;owned'$'\\a\\033''[2J'"},
    {"d\nGRPFILE.VDX successfully converted", "'d'$'\\n''GRPFILE.VDX successfully converted'",
     "'d'$'\\n''GRPFILE.VDX successfully converted'"},
    {"lone\rCR", "'lone'$'\\r''CR'", "'lone'$'\\r''CR'"},
    {"\033start", "''$'\\033''start'", "''$'\\033''start'"},
    {"end\033", "'end'$'\\033'", "'end'$'\\033'"},
    {"it's\033x", "'it'\\''s'$'\\033''x'", "'it'\\''s'$'\\033''x'"},
    {"\t\b\v\f\x01\x1f\x7f", "''$'\\t\\b\\v\\f\\001\\037\\177'", "''$'\\t\\b\\v\\f\\001\\037\\177'"},
    // Not UTF-8: a byte of the old code pages, a stray continuation, an overlong slash, a
    // surrogate, past U+10FFFF, a sequence cut short.
    {"bad\xff\xfe", "'bad'$'\\377\\376'", "'bad'$'\\377\\376'"},
    {"M\x81ller", "'M'$'\\201''ller'", "'M'$'\\201''ller'"},
    {"\xc0\xaf", "''$'\\300\\257'", "''$'\\300\\257'"},
    {"\xed\xa0\x80", "''$'\\355\\240\\200'", "''$'\\355\\240\\200'"},
    {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'", "''$'\\364\\220\\200\\200'"},
    {"cut\xe2\x80", "'cut'$'\\342\\200'", "'cut'$'\\342\\200'"},
    // UTF-8 text is text; its controls (C1, the line separator, the bidirectional
    // overrides) are not.
    {"M\xc3\xbcller \xe6\x97\xa5", "M\xc3\xbcller \xe6\x97\xa5", "'M\xc3\xbcller \xe6\x97\xa5'"},
    {"\xc2\x9b"
     "2J",
     "''$'\\302\\233''2J'", "''$'\\302\\233''2J'"},
    {"a\xe2\x80\xa8z", "'a'$'\\342\\200\\250''z'", "'a'$'\\342\\200\\250''z'"},
    {"x\xe2\x80\xaeGNP.exe", "'x'$'\\342\\200\\256''GNP.exe'", "'x'$'\\342\\200\\256''GNP.exe'"},
};

TEST(Quoting, PlainTextStandsAndAnyOtherIsQuotedWithItsControlsEscaped) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(quoting::shown(c.text, Quotes::always));
        EXPECT_EQ(quoting::shown(c.text), c.where_needed);
        EXPECT_EQ(quoting::shown(c.text, Quotes::always), c.always);
        EXPECT_EQ(quoting::plain(c.text), c.where_needed == c.text);
        host::FixedText<256> line;
        quoting::put_shown(line.put("<"), c.text, Quotes::where_needed);
        EXPECT_EQ(line.put(">").view(), "<" + c.where_needed + ">") << "in place as in a string";
    }
}

// A second opinion on UTF-8: the code points of `text`, or nothing where it is not UTF-8.
std::optional<std::u32string> code_points(const std::string& text) {
    std::u32string points;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return std::nullopt;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if ((byte & 0xC0) != 0x80) return std::nullopt;
            point = point << 6 | (byte & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
        points += point;
        at += length;
    }
    return points;
}

// Whatever the bytes, what is shown is UTF-8 without a control a terminal acts on (C0,
// DEL, C1).
TEST(Quoting, NoShownTextHoldsAByteATerminalActsOn) {
    std::mt19937 random(37);
    for (int i = 0; i < 5000; ++i) {
        std::string text(random() % 12, '\0');
        // Bytes of every kind, and some well-formed sequences among them.
        for (char& c : text) c = static_cast<char>(random() % 2 ? random() % 256 : 0x80 + random() % 0x40);
        if (random() % 3 == 0) text.insert(random() % (text.size() + 1), "\xc2\x9b\xe2\x80\xa8\xc3\xa9");
        const std::string shown = quoting::shown(text);
        const std::optional<std::u32string> points = code_points(shown);
        ASSERT_TRUE(points.has_value()) << "not UTF-8: " << quoting::shown(shown, Quotes::always);
        for (const char32_t point : *points)
            ASSERT_FALSE(point < 0x20 || (point >= 0x7F && point <= 0x9F)) << quoting::shown(shown, Quotes::always);
    }
}

#if !defined(_WIN32)
// A shell reads each quoted form back as the bytes it shows (the bare form of plain text
// is text for a terminal, not for a shell).
TEST(Quoting, AShellReadsTheShownTextBackAsTheBytes) {
    std::vector<std::string> texts;
    for (const Case& c : kCases) texts.push_back(c.text);
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
        std::string text(1 + random() % 10, '\0');
        for (char& c : text) c = static_cast<char>(1 + random() % 255);  // no NUL: no argument holds one
        texts.push_back(text);
    }
    std::string script;
    for (const std::string& text : texts) script += "printf '%s\\0' " + quoting::shown(text, Quotes::always) + "\n";
    const test::ProcessResult read_back = test::run_process("/bin/bash", {"-c", script});
    ASSERT_EQ(read_back.exit_status, 0) << read_back.err;
    std::string expected;
    for (const std::string& text : texts) expected += text + '\0';
    EXPECT_TRUE(read_back.out == expected);
}
#endif

}  // namespace
}  // namespace reconv
