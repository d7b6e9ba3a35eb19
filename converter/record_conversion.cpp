/*
 * Turns one value-file line into a new record or a reason for refusal, by two routes that share
 * their tests. The converting route reads the values and builds the record from them; the checking
 * route only looks for faults. Both pass what they found to values_refused, so a dry run and a
 * real run rank the reasons alike.
 */
#include "converter/record_conversion.hpp"

#include "records/record_builder.hpp"
#include "valuefile/line_values.hpp"

namespace reconv {

namespace {

// Why the values of record `number`'s line give no record, if they do not.
std::optional<RecordFailure> values_refused(const DataFileKind& kind, const LineAsRead& line, std::uint64_t number,
                                            const LineFaults& values) noexcept {
    // Columns count from 1, so 0 means no fault. With first_too_large 2 and first_not_a_number 5,
    // column 5 is told, though column 2 comes earlier.
    if (values.first_not_a_number != 0) return not_a_number(line.text, number, kind.columns, values.first_not_a_number);
    if (values.first_too_large != 0) return ValueTooLarge{values.first_too_large};
    return std::nullopt;
}

}  // namespace

std::optional<RecordFailure> convert_record(const DataFileKind& kind, const std::uint8_t* old_record,
                                            const LineAsRead& line, std::uint64_t number, std::uint64_t records,
                                            std::uint8_t* new_record) noexcept {
    if (const std::optional<LineMisfit> misfit = line_misfit(line, number, records)) return *misfit;
    const LineValues values = read_line_values(line.text, kind.columns);
    if (std::optional<RecordFailure> refused = values_refused(kind, line, number, values)) return refused;
    // Reached only once nothing was refused, so a failure returns before new_record is written.
    build_new_record(kind, old_record, {values.reals.data(), kind.columns}, new_record);
    return std::nullopt;
}

std::optional<RecordFailure> check_record(const DataFileKind& kind, const LineAsRead& line, std::uint64_t number,
                                          std::uint64_t records) noexcept {
    // The scanner's own line is told in one pass; any other is looked at piece by piece.
    if (line.end == LineEnd::cr_lf && !line.cut && holds_plain_values(line.text, kind.columns)) return std::nullopt;
    // Coming here is no failure yet: a line the quick test turned down is still accepted if both
    // checks below find nothing.
    if (const std::optional<LineMisfit> misfit = line_misfit(line, number, records)) return *misfit;
    return values_refused(kind, line, number, line_faults(line.text, kind.columns));
}

}  // namespace reconv
