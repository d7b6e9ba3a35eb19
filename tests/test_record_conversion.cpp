// One record's conversion, for each of the three data-file kinds: a line that fits makes
// the new record from the old one and the line's values in column order; a line that does
// not fit, a piece that is not a number or a value with no 6-byte real comes back as its
// reason, in that order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "converter/record_conversion.hpp"
#include "records/data_files.hpp"
#include "records/record_builder.hpp"
#include "samples/sample_records.hpp"

namespace reconv {
namespace {

// Values with exact 6-byte reals, one per column, and their bytes.
constexpr std::array<std::string_view, kMaxColumns> kTexts = {"1.25", "-12.50", "0.00", "0.5", "1024"};
constexpr std::array<Real6, kMaxColumns> kReals = {{
    {0x81, 0, 0, 0, 0, 0x20},
    {0x84, 0, 0, 0, 0, 0xC8},
    {0, 0, 0, 0, 0, 0},
    {0x80, 0, 0, 0, 0, 0},
    {0x8B, 0, 0, 0, 0, 0},
}};
constexpr std::string_view kTooLarge = "1e40";

// The line of `columns` values, each column given in `replaced` (from 1) holding its text instead.
std::string line_with(std::size_t columns, std::initializer_list<std::pair<std::size_t, std::string_view>> replaced) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
        if (c != 0) line += ',';
        const auto given =
            std::find_if(replaced.begin(), replaced.end(), [&](const auto& r) { return r.first == c + 1; });
        line += given != replaced.end() ? given->second : kTexts[c];
    }
    return line;
}

// The line of `columns` values, those in the columns `replaced` (from 1) by `text`.
std::string line_of(std::size_t columns, std::initializer_list<std::size_t> replaced = {},
                    std::string_view text = kTooLarge) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
        if (c != 0) line += ',';
        line += std::find(replaced.begin(), replaced.end(), c + 1) != replaced.end() ? text : kTexts[c];
    }
    return line;
}

// The reals of line_of(columns), those in the columns `zero` (from 1) zero bytes.
std::vector<Real6> reals_of(std::size_t columns, std::initializer_list<std::size_t> zero = {}) {
    std::vector<Real6> reals(kReals.begin(), kReals.begin() + columns);
    for (const std::size_t column : zero) reals[column - 1] = Real6{};
    return reals;
}

std::string describe(const std::optional<RecordFailure>& failure) {
    if (!failure) return "built";
    if (const ValueTooLarge* large = std::get_if<ValueTooLarge>(&*failure))
        return "value " + std::to_string(large->column) + " too large";
    const LineMisfit& misfit = std::get<LineMisfit>(*failure);
    return "misfit " + std::to_string(static_cast<int>(misfit.kind)) + " at line " + std::to_string(misfit.line) +
           ", " + std::to_string(misfit.records) + " records, value " + std::to_string(misfit.value);
}

TEST(RecordConversion, BuildsTheRecordOrTellsWhyNot) {
    using Kind = LineMisfit::Kind;
    struct Row {
        const char* what;
        std::string text;
        LineEnd end;
        bool cut;
        std::uint64_t number;  // of the record, from 1, in a data file of 7 records
        std::optional<RecordFailure> failure;
        std::vector<Real6> reals;  // when built: the line's values as the new record holds them
    };
    constexpr std::uint64_t kRecords = 7;
    for (const DataFileKind& kind : data_file_kinds()) {
        const std::size_t columns = kind.columns;
        const std::string values = line_of(columns);
        const std::string last_too_large = line_of(columns, {columns});
        const Row rows[] = {
            {"a line that fits", values, LineEnd::cr_lf, false, 3, std::nullopt, reals_of(columns)},
            {"the last record's line", values, LineEnd::cr_lf, false, kRecords, std::nullopt, reals_of(columns)},
            // Pieces that are numbers although the parser refuses them, or that it reads whole.
            {"the writer's text for a not-a-number stands for 0", line_of(columns, {1}, "NAN"), LineEnd::cr_lf, false,
             1, std::nullopt, reals_of(columns, {1})},
            {"the writer's texts for the infinities stand for 0", line_with(columns, {{1, "INF"}, {columns, "-INF"}}),
             LineEnd::cr_lf, false, 2, std::nullopt, reals_of(columns, {1, columns})},
            {"blanks before a number", line_of(columns, {1}, "  1.25"), LineEnd::cr_lf, false, 1, std::nullopt,
             reals_of(columns)},
            // Pieces that are not numbers: the line is not used (an empty line and a piece
            // the parser refuses stood for 0 before).
            {"an empty line", "", LineEnd::cr_lf, false, 2, LineMisfit{Kind::value_count, 2, 0, 0}, {}},
            {"a piece that is no number",
             line_of(columns, {1}, "x"),
             LineEnd::cr_lf,
             false,
             1,
             LineMisfit{Kind::not_a_number, 1, 0, 1},
             {}},
            {"a blank behind a number",
             line_of(columns, {columns}, "1.25 "),
             LineEnd::cr_lf,
             false,
             4,
             LineMisfit{Kind::not_a_number, 4, 0, columns},
             {}},
            {"a not-a-number text other than the writer's",
             line_of(columns, {columns}, "-NAN"),
             LineEnd::cr_lf,
             false,
             4,
             LineMisfit{Kind::not_a_number, 4, 0, columns},
             {}},
            {"the first piece that is no number counts",
             line_of(columns, {1, columns}, "1O.00"),
             LineEnd::cr_lf,
             false,
             5,
             LineMisfit{Kind::not_a_number, 5, 0, 1},
             {}},
            {"a piece that is no number before a value too large behind it",
             line_with(columns, {{1, kTooLarge}, {columns, "1;00"}}),
             LineEnd::cr_lf,
             false,
             3,
             LineMisfit{Kind::not_a_number, 3, 0, columns},
             {}},
            // A line with a value too few or too many, told by the values it holds.
            {"a value too many",
             values + ",1.25",
             LineEnd::cr_lf,
             false,
             2,
             LineMisfit{Kind::value_count, 2, 0, columns + 1},
             {}},
            {"a value too few",
             values.substr(values.find(',') + 1),
             LineEnd::cr_lf,
             false,
             3,
             LineMisfit{Kind::value_count, 3, 0, columns - 1},
             {}},
            {"a value too many behind a value too large",
             line_of(columns, {1}) + ",1.25",
             LineEnd::cr_lf,
             false,
             2,
             LineMisfit{Kind::value_count, 2, 0, columns + 1},
             {}},
            // A byte-order mark is told only at the start of the file.
            {"a byte-order mark before the first line",
             "\xEF\xBB\xBF" + values,
             LineEnd::cr_lf,
             false,
             1,
             LineMisfit{Kind::byte_order_mark, 1, 0},
             {}},
            {"a byte-order mark and a CR alone",
             "\xFE\xFF" + values,
             LineEnd::cr_alone,
             false,
             1,
             LineMisfit{Kind::byte_order_mark, 1, 0},
             {}},
            {"a byte-order mark's bytes in a later line",
             "\xEF\xBB\xBF" + values,
             LineEnd::cr_lf,
             false,
             2,
             LineMisfit{Kind::not_a_number, 2, 0, 1},
             {}},
            {"a misfit before a piece that is no number",
             line_of(columns, {1}, "x"),
             LineEnd::end_of_file_mark,
             false,
             3,
             LineMisfit{Kind::not_cr_lf, 3, 0},
             {}},
            {"a line too long before a piece that is no number",
             line_of(columns, {1}, "x"),
             LineEnd::cr_lf,
             true,
             3,
             LineMisfit{Kind::too_long, 3, 0},
             {}},
            {"lines ended by LF alone to the end of the file",
             values + "\n" + values,
             LineEnd::end_of_file,
             false,
             1,
             LineMisfit{Kind::lf_alone, 1, 0},
             {}},
            {"lines ended by LF alone past the longest line",
             values + "\n" + values,
             LineEnd::cr_lf,
             true,
             4,
             LineMisfit{Kind::lf_alone, 4, 0},
             {}},
            {"an LF inside the line",
             values + "\n" + values,
             LineEnd::cr_lf,
             false,
             2,
             LineMisfit{Kind::not_cr_lf, 2, 0},
             {}},
            {"a CR alone", values, LineEnd::cr_alone, false, 4, LineMisfit{Kind::not_cr_lf, 4, 0}, {}},
            {"a last line without its CR LF",
             values,
             LineEnd::end_of_file,
             false,
             kRecords,
             LineMisfit{Kind::cut_short, kRecords, 0},
             {}},
            {"a line ended by an end-of-file mark",
             values,
             LineEnd::end_of_file_mark,
             false,
             5,
             LineMisfit{Kind::not_cr_lf, 5, 0},
             {}},
            {"a line longer than 255 characters",
             values,
             LineEnd::cr_lf,
             true,
             6,
             LineMisfit{Kind::too_long, 6, 0},
             {}},
            {"the file ends before the line",
             "",
             LineEnd::end_of_file,
             false,
             4,
             LineMisfit{Kind::ends_early, 4, kRecords},
             {}},
            {"an end-of-file mark before the first line",
             "",
             LineEnd::end_of_file_mark,
             false,
             1,
             LineMisfit{Kind::ends_early, 1, kRecords},
             {}},
            {"a data file grown since it was measured",
             "",
             LineEnd::end_of_file,
             false,
             kRecords + 2,
             LineMisfit{Kind::ends_early, kRecords + 2, kRecords + 2},
             {}},
            {"a value too large in the last column",
             last_too_large,
             LineEnd::cr_lf,
             false,
             3,
             ValueTooLarge{columns},
             {}},
            {"the first value too large counts",
             line_of(columns, {1, columns}),
             LineEnd::cr_lf,
             false,
             3,
             ValueTooLarge{1},
             {}},
            {"a misfit before a value too large",
             last_too_large,
             LineEnd::cr_alone,
             false,
             3,
             LineMisfit{Kind::not_cr_lf, 3, 0},
             {}},
        };
        const std::vector<std::uint8_t> old_record = samples::sample_record(kind, 4);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind.data_name) + ": " + row.what);
            std::vector<std::uint8_t> built(kind.new_record_size, 0xAA);
            const LineAsRead line{row.text, row.end, row.cut};
            const std::optional<RecordFailure> failure =
                convert_record(kind, old_record.data(), line, row.number, kRecords, built.data());
            ASSERT_EQ(describe(failure), describe(row.failure));
            EXPECT_TRUE(failure == row.failure);
            // The dry run's check, which builds nothing, gives the same reason or none.
            EXPECT_TRUE(check_record(kind, line, row.number, kRecords) == row.failure);
            if (failure) continue;
            // The builder has tests of its own: here the values must reach it in column order.
            std::vector<std::uint8_t> expected(kind.new_record_size);
            build_new_record(kind, old_record.data(), row.reals, expected.data());
            EXPECT_EQ(built, expected);
        }
    }
}

}  // namespace
}  // namespace reconv
