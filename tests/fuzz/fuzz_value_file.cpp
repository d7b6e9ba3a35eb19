// Value-file reading: the line reader against a plain model of its rules, then column
// cutting, the number parser and the 6-byte encoder on every piece, and the converter's
// reading of a line's values agreeing with them, down to the first piece that is not a
// number. The first input byte chooses the number of columns.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/number_parser.hpp"
#include "numbers/real6.hpp"
#include "valuefile/column_cut.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/line_values.hpp"

namespace {

// The rules read straight off: take up to 255 characters until CR, byte 26 or the end;
// then step past a CR and one LF behind it; anything else behind 255 characters ends the
// reading, and so does byte 26, which stays where it is.
std::vector<std::string> model_lines(const std::string& text, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t n = 0; n < count; ++n) {
        std::string line;
        while (at < text.size() && line.size() < 255 && text[at] != '\r' && text[at] != 26) line += text[at++];
        if (at < text.size() && text[at] == '\r') {
            ++at;
            if (at < text.size() && text[at] == '\n') ++at;
        } else if (at < text.size() && text[at] != 26) {
            at = text.size();
        }
        lines.push_back(line);
    }
    return lines;
}

bool encodable(const reconv::Extended& value) {
    // Below 2^127 after rounding to 40 bits; anything of exponent 127 or more ends the program.
    return value.is_zero() || value.exponent() < 126 ||
           (value.exponent() == 126 && (value.significand() >> 23) != (~std::uint64_t{0} >> 23));
}

// The scanner's texts for a double that is not finite: refused by the parser, yet numbers.
bool written_for_non_finite(std::string_view piece) { return piece == "NAN" || piece == "INF" || piece == "-INF"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t columns = 1 + data[0] % reconv::kMaxColumns;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const int fd = ::memfd_create("values", 0);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::lseek(fd, 0, SEEK_SET);
    reconv::LineReader reader(fd, "V.TXT");

    // Enough lines to reach the end, and two more that must be empty.
    std::size_t breaks = 2;
    for (char c : text) breaks += c == '\r';
    const std::vector<std::string> expected = model_lines(text, breaks + text.size() / 255 + 1);
    for (const std::string& want : expected) {
        const std::string_view line = reader.next_line();
        if (line != want) std::abort();

        const reconv::ColumnPieces pieces = reconv::cut_columns(line, columns);
        if (pieces.count != columns) std::abort();
        const reconv::LineValues values = reconv::read_line_values(line, columns);
        std::size_t first_too_large = 0;
        std::size_t first_not_a_number = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            const reconv::ParseResult parsed = reconv::parse_number(pieces.pieces[c]);
            const std::optional<reconv::Real6> real = reconv::encode_real6(parsed.value);
            if (values.pieces.pieces[c] != pieces.pieces[c] || values.parse_status[c] != parsed.status) std::abort();
            if (values.fits[c] != real.has_value() || values.reals[c] != real.value_or(reconv::Real6{})) std::abort();
            if (!real && first_too_large == 0) first_too_large = c + 1;
            if (parsed.status != 0 && !written_for_non_finite(pieces.pieces[c]) && first_not_a_number == 0)
                first_not_a_number = c + 1;
            if (parsed.status != 0 && !parsed.value.is_zero()) std::abort();
            if (parsed.status > pieces.pieces[c].size() + 1) std::abort();
            if (!parsed.value.is_finite()) std::abort();
            if (encodable(parsed.value)) {
                const std::optional<reconv::Real6> bytes = reconv::encode_real6(parsed.value);
                if (!bytes) std::abort();
                // Every encoder result decodes and encodes to itself.
                const std::optional<reconv::Real6> again = reconv::encode_real6(reconv::decode_real6(bytes->data()));
                if (again != bytes) std::abort();
            }
        }
        if (values.first_too_large != first_too_large) std::abort();
        if (values.first_not_a_number != first_not_a_number) std::abort();
        const reconv::LineFaults faults = reconv::line_faults(line, columns);
        if (faults.first_too_large != first_too_large || faults.first_not_a_number != first_not_a_number) std::abort();
        // The line told in one pass has no fault, and no LF.
        if (reconv::holds_plain_values(line, columns) &&
            (first_too_large != 0 || first_not_a_number != 0 || line.find('\n') != std::string_view::npos))
            std::abort();
    }
    ::close(fd);
    return 0;
}
