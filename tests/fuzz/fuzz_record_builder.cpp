// The record builder against the field table read directly: every new byte comes from
// its old field by the copy rules, from the values given, or is zero.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/data_files.hpp"
#include "records/record_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const reconv::DataFileKind& kind = reconv::data_file_kinds()[data[0] % 3];
    // The first byte only picks the kind. What follows may be empty, hence the tests of size
    // before each modulo below.
    ++data;
    --size;

    // The old record and the values come from the input, repeated as needed.
    std::vector<std::uint8_t> old_record(kind.old_record_size);
    std::array<reconv::Real6, reconv::kMaxColumns> values{};
    for (std::size_t i = 0; i < old_record.size(); ++i) old_record[i] = size ? data[i % size] : 0;
    // Column c reads six bytes from offset 7c + 3, wrapping at the end of the input: 3 to 8 for
    // column 0, 10 to 15 for column 1.
    for (std::size_t c = 0; c < kind.columns; ++c)
        for (std::size_t b = 0; b < 6; ++b) values[c][b] = size ? data[(7 * c + b + 3) % size] : 0;

    // The whole buffer starts as 0xA5, not just the guard, so a byte that build_new_record leaves
    // unwritten also fails the zero checks below.
    std::vector<std::uint8_t> built(kind.new_record_size + 16, 0xA5);  // guard bytes behind it
    reconv::build_new_record(kind, old_record.data(), {values.data(), kind.columns}, built.data());
    for (std::size_t i = kind.new_record_size; i < built.size(); ++i)
        if (built[i] != 0xA5) std::abort();

    // Advances on decimal fields only, since the values belong to those fields in the order the
    // table lists them.
    std::size_t column = 0;
    for (const reconv::Field& field : kind.fields) {
        const std::uint8_t* from = old_record.data() + field.old_offset;
        const std::uint8_t* to = built.data() + field.new_offset;
        switch (field.kind) {
            case reconv::FieldKind::byte:
            case reconv::FieldKind::word:
            case reconv::FieldKind::block:
                if (!std::equal(from, from + field.old_width, to)) std::abort();
                break;
            case reconv::FieldKind::string: {
                // from[0] is an arbitrary input byte and may exceed the new field's room: 200 with
                // a capacity of 30 must give 30. What follows the text must be zero.
                const std::size_t length = std::min<std::size_t>(from[0], reconv::string_capacity(field));
                if (to[0] != length || !std::equal(from + 1, from + 1 + length, to + 1)) std::abort();
                if (!std::all_of(to + 1 + length, to + field.new_width, [](std::uint8_t b) { return b == 0; }))
                    std::abort();
                break;
            }
            case reconv::FieldKind::decimal:
                // The old field's bytes play no part: the six bytes must be the given value
                // unchanged.
                if (std::memcmp(to, values[column++].data(), 6) != 0) std::abort();
                break;
            case reconv::FieldKind::dropped:
                // A dropped field without width in the new record passes, as all_of holds for an
                // empty range.
                if (!std::all_of(to, to + field.new_width, [](std::uint8_t b) { return b == 0; })) std::abort();
                break;
        }
    }
    return 0;
}
