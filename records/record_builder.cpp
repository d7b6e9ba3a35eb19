/*
 * Fills a new record by following the kind's copy plan: clear, copy, trim the strings, store the
 * values. Together these steps write every byte, so new_record may hold anything beforehand, but
 * it must not overlap old_record, which is still read after writing has begun.
 */
#include "records/record_builder.hpp"

#include <cstring>

namespace reconv {

static_assert(sizeof(Real6) == kReal6Width);

void build_new_record(const DataFileKind& kind, const std::uint8_t* old_record, std::span<const Real6> values,
                      std::uint8_t* new_record) noexcept {
    const CopyPlan& plan = kind.plan;
    for (std::size_t i = 0; i < plan.zero_count; ++i) {
        std::memset(new_record + plan.zeros[i].new_offset, 0, plan.zeros[i].width);
    }
    for (std::size_t i = 0; i < plan.run_count; ++i) {
        const CopyRun& run = plan.runs[i];
        std::memcpy(new_record + run.new_offset, old_record + run.old_offset, run.width);
    }
    // Must follow the copy, which brought each string over whole, with its old length byte and any
    // leftovers behind the text.
    for (std::size_t i = 0; i < plan.string_count; ++i) {
        const StringRule& string = plan.strings[i];
        // The length is read from the old record: reading it back from the copy just
        // made would wait for that copy to land.
        const std::size_t length = old_record[string.old_offset];
        // With capacity 8, length 5 keeps 5 and clears 3 bytes; length 200 keeps 8 and clears
        // none.
        const std::size_t kept = length <= string.capacity ? length : string.capacity;
        std::uint8_t* const field = new_record + string.new_offset;
        field[0] = static_cast<std::uint8_t>(kept);
        std::memset(field + 1 + kept, 0, string.capacity - kept);
    }
    for (std::size_t column = 0; column < kind.columns; ++column) {
        std::uint8_t* const at = new_record + kind.new_decimal_offsets[column];
        if (column < values.size()) {
            std::memcpy(at, values[column].data(), kReal6Width);
        } else {
            std::memset(at, 0, kReal6Width);
        }
    }
}

}  // namespace reconv
