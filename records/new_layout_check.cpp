/*
 * Tests a size by its remainders and a record by its dropped ranges.
 */
#include "records/new_layout_check.hpp"

namespace reconv {

bool size_fits_both_layouts(const DataFileKind& kind, std::uint64_t size) noexcept {
    // Zero divides by both sizes, so an empty file is ruled out first.
    return size != 0 && size % kind.old_record_size == 0 && size % kind.new_record_size == 0;
}

bool zero_where_new_layout_is_zero(const DataFileKind& kind, const std::uint8_t* record) noexcept {
    for (const Field& field : kind.fields) {
        // In a node record, bytes 99-101 and 270-387 are tested.
        if (field.kind != FieldKind::dropped) continue;
        for (std::size_t i = 0; i < field.new_width; ++i)
            if (record[field.new_offset + i] != 0) return false;
    }
    return true;
}

}  // namespace reconv
