// The whole migration, reconv1 then reconv2, over a generated installation of a few
// thousand records of each kind: every carried field is where it belongs, and every
// decimal value is the old double rounded to hundredths, then to the nearest 6-byte real,
// as exact arithmetic computes it.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "records/record_layout.hpp"
#include "samples/installation.hpp"
#include "samples/record_fields.hpp"
#include "samples/sample_records.hpp"
#include "support/exact.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

using test::BigUint;

// The old double's exact value rounded to hundredths, ties away from zero, as text.
std::string exact_hundredths(double value) {
    // The digits are read as 0.DIGITS times ten to the power `point`, so 0.125 is "125" with point
    // 0 and 1234.5678 has point 4. Every step below works on the magnitude; the sign comes back
    // only in the returned text.
    const test::ExactDecimal exact = test::exact_decimal(value);
    // Digits of the value times 1000, cut: the thousandths digit decides the rounding.
    std::string digits = exact.digits;
    const int keep = exact.point + 3;  // digits standing before the ten-thousandths
    BigUint thousandths = 0;
    // With `keep` at zero or below, the first digit stands behind the thousandths: the magnitude
    // is under 0.001, and `thousandths` stays 0.
    if (keep > 0) {
        std::string head = digits.substr(0, std::min<std::size_t>(digits.size(), static_cast<std::size_t>(keep)));
        // A value with fewer digits than `keep` is filled up to whole thousandths: digits "5" with
        // point 1 give "5000", which ends as "5.00".
        head.append(static_cast<std::size_t>(keep) - head.size(), '0');
        thousandths = BigUint::from_decimal(head);
    }
    // The division works in place: `thousandths` is left holding the hundredths and the remainder
    // is the deciding digit. The double for 2.675 lies just below it, so its head is "2674", which
    // splits into 267 and 4 and stays 2.67.
    const std::uint32_t last = thousandths.divmod_small(10);
    BigUint hundredths = thousandths;
    // Exactly half a hundredth is a tie; above it (further digits) rounds up as well.
    if (last >= 5) hundredths += 1;
    std::string text = hundredths.to_decimal();
    // At least three digits are needed for one to stand before the point: 0.125 gives "13", padded
    // to "013" and then "0.13".
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    text.insert(text.size() - 2, ".");
    // The sign survives rounding to zero, so -0.004 becomes "-0.00".
    return (exact.negative ? "-" : "") + text;
}

// Builds the 6-byte real from the decimal text by big-number arithmetic: exponent byte first, then
// 39 fraction bits with the lowest byte first, and the sign in the top bit of the last byte.
// "2.50" becomes 82 00 00 00 00 20, and "-2.50" differs only in its last byte, A0.
std::array<std::uint8_t, 6> expected_real6(const std::string& text) {
    const test::Rounded r = test::round_decimal_to_binary(text, 40, test::RoundMode::half_away);
    std::array<std::uint8_t, 6> bytes{};
    // Zero is six zero bytes whatever its sign, so "-0.00" and "0.00" are stored alike.
    if (r.significand.is_zero()) return bytes;
    // The significand is a 40-bit integer, so adding 39 gives the power of two of its leading bit.
    // For 1.00 that power is 0 and the exponent byte is 129.
    const int e = r.exponent + 39 + 129;
    // Exponent byte 0 is kept for zero, so a nonzero value has to land in 1 to 255.
    EXPECT_GE(e, 1);
    EXPECT_LE(e, 255);
    // The leading bit is always set in a nonzero significand and is not stored. Taking it off
    // leaves 39 bits, which keeps bit 7 of the last byte free for the sign.
    BigUint fraction = r.significand - (BigUint(1) << 39);
    const std::uint64_t f = fraction.low_u64();
    bytes[0] = static_cast<std::uint8_t>(e);
    for (int i = 0; i < 5; ++i) bytes[1 + i] = static_cast<std::uint8_t>(f >> (8 * i));
    if (r.negative) bytes[5] |= 0x80;
    return bytes;
}

// Checks one field at its old and new offsets. Both pointers must address whole records, as
// nothing here checks bounds.
void expect_field_carried(const Field& field, const std::uint8_t* old_record, const std::uint8_t* new_record,
                          std::size_t record) {
    const std::uint8_t* from = old_record + field.old_offset;
    const std::uint8_t* to = new_record + field.new_offset;
    switch (field.kind) {
        case FieldKind::byte:
        case FieldKind::word:
        case FieldKind::block:
            EXPECT_TRUE(std::equal(from, from + field.old_width, to))
                << "record " << record << " at " << field.old_offset;
            break;
        case FieldKind::string: {
            // Byte 0 of a string is its length. A text longer than the new field can hold is
            // expected cut to that capacity, with the length byte lowered to match.
            const std::size_t length = std::min<std::size_t>(from[0], string_capacity(field));
            EXPECT_EQ(to[0], length) << "record " << record << " at " << field.old_offset;
            EXPECT_TRUE(std::equal(from + 1, from + 1 + length, to + 1));
            // Whatever the old record held behind the string's end must not be carried over: the
            // rest of the new field is zero.
            EXPECT_TRUE(std::all_of(to + 1 + length, to + field.new_width, [](std::uint8_t b) { return b == 0; }));
            break;
        }
        case FieldKind::dropped:
            EXPECT_TRUE(std::all_of(to, to + field.new_width, [](std::uint8_t b) { return b == 0; }));
            break;
        case FieldKind::decimal: break;  // checked against the value file's route
    }
}

TEST(Migration, CarriesEveryFieldAndEveryValue) {
    test::TempDir root;
    const std::string dir = root.file("data");
    std::filesystem::create_directory(dir);
    const std::size_t counts[3] = {2000, 2500, 4000};
    std::vector<std::uint8_t> old_files[3];
    for (std::size_t f = 0; f < 3; ++f) {
        const DataFileKind& kind = data_file_kinds()[f];
        // The old bytes stay in memory because the converter puts the new records under the same
        // file name. Each kind gets its own seed.
        old_files[f] = samples::sample_file(kind, counts[f], 2024 + static_cast<std::uint32_t>(f));
        samples::write_file(dir + "/" + std::string(kind.data_name), old_files[f]);
    }

    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}};
    const auto scan = test::run_process(RECONV1_PATH, {}, options);
    // The converter works from the value files the scanner leaves, so a failed scan ends the test
    // here.
    ASSERT_EQ(scan.exit_status, 0) << scan.err;
    const auto convert = test::run_process(RECONV2_PATH, {}, options);
    ASSERT_EQ(convert.exit_status, 0) << convert.err;
    EXPECT_EQ(convert.err, "");

    for (std::size_t f = 0; f < 3; ++f) {
        const DataFileKind& kind = data_file_kinds()[f];
        const auto new_file = test::read_bytes(dir + "/" + std::string(kind.data_name));
        // This has to be an ASSERT: the loops below index the new file by record count and would
        // run past a shorter one.
        ASSERT_EQ(new_file.size(), counts[f] * kind.new_record_size) << kind.data_name;
        for (std::size_t r = 0; r < counts[f]; ++r) {
            const std::uint8_t* old_record = old_files[f].data() + r * kind.old_record_size;
            const std::uint8_t* new_record = new_file.data() + r * kind.new_record_size;
            for (const Field& field : kind.fields) expect_field_carried(field, old_record, new_record, r);
            for (std::size_t c = 0; c < kind.columns; ++c) {
                // The expected bytes start from the double in the old record, not from the value
                // file, so a mistake in either program shows up here.
                const double old_value = samples::get_decimal({old_record, kind.old_record_size}, kind, c);
                const auto expected = expected_real6(exact_hundredths(old_value));
                const std::uint8_t* stored = new_record + kind.new_decimal_offsets[c];
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), stored))
                    << kind.data_name << " record " << r << " column " << c << " old value " << old_value << " rounded "
                    << exact_hundredths(old_value);
            }
        }
    }
}

// Guards the reference itself, since an error in it would make the migration test compare against
// wrong values. The rows include an exact tie (0.125), doubles just below their decimal (2.675,
// 0.995), a carry into a new digit (999.995) and a negative value that rounds to zero.
TEST(Migration, HundredthsReferenceRoundsAsTheWriterMust) {
    // The reference above against the writer's documented cases.
    const std::pair<double, const char*> rows[] = {{0.125, "0.13"},   {-0.125, "-0.13"},      {2.675, "2.67"},
                                                   {0.995, "0.99"},   {999.995, "1000.00"},   {0.005, "0.01"},
                                                   {-0.004, "-0.00"}, {1234.5678, "1234.57"}, {0.0, "0.00"}};
    for (const auto& [value, text] : rows) EXPECT_EQ(exact_hundredths(value), text) << value;
}

}  // namespace
}  // namespace reconv
