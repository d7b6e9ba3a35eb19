#include "records/record_builder.hpp"

#include <cstring>

namespace reconv {

namespace {

// The build of a kind reduced to a few moves: neighbouring fields that stand side by
// side in both layouts travel as one run, strings included. A string then gets its
// copy rule applied in place: its length cut to its capacity and every byte behind the
// kept characters cleared. Only the ranges not carried over are cleared beforehand.
struct CopyRun {
    std::uint16_t old_offset;
    std::uint16_t new_offset;
    std::uint16_t width;
};

struct ZeroRun {
    std::uint16_t new_offset;
    std::uint16_t width;
};

struct StringRule {
    std::uint16_t old_offset;
    std::uint16_t new_offset;
    std::uint16_t capacity;
};

inline constexpr std::size_t kMaxPlanEntries = 32;
static_assert(sizeof(Real6) == kReal6Width);

struct CopyPlan {
    std::array<CopyRun, kMaxPlanEntries> runs{};
    std::size_t run_count = 0;
    std::array<ZeroRun, kMaxPlanEntries> zeros{};
    std::size_t zero_count = 0;
    std::array<StringRule, kMaxPlanEntries> strings{};
    std::size_t string_count = 0;
    std::array<std::uint16_t, kMaxColumns> decimals{};
    std::size_t decimal_count = 0;
    bool complete = true;  // false when the table needs more entries than the plan holds
};

constexpr void add_zero_run(CopyPlan& plan, const Field& field) noexcept {
    if (plan.zero_count > 0) {
        ZeroRun& last = plan.zeros[plan.zero_count - 1];
        if (last.new_offset + last.width == field.new_offset) {
            last.width = static_cast<std::uint16_t>(last.width + field.new_width);
            return;
        }
    }
    if (plan.zero_count == kMaxPlanEntries) {
        plan.complete = false;
        return;
    }
    plan.zeros[plan.zero_count++] = {field.new_offset, field.new_width};
}

constexpr void add_copy_run(CopyPlan& plan, const Field& field) noexcept {
    if (plan.run_count > 0) {
        CopyRun& last = plan.runs[plan.run_count - 1];
        if (last.old_offset + last.width == field.old_offset && last.new_offset + last.width == field.new_offset) {
            last.width = static_cast<std::uint16_t>(last.width + field.old_width);
            return;
        }
    }
    if (plan.run_count == kMaxPlanEntries) {
        plan.complete = false;
        return;
    }
    plan.runs[plan.run_count++] = {field.old_offset, field.new_offset, field.old_width};
}

constexpr CopyPlan make_plan(std::span<const Field> fields) noexcept {
    CopyPlan plan;
    for (const Field& field : fields) {
        switch (field.kind) {
            case FieldKind::byte:
            case FieldKind::word:
            case FieldKind::block:
                add_copy_run(plan, field);
                break;
            case FieldKind::string:
                add_copy_run(plan, field);
                if (plan.string_count == kMaxPlanEntries) {
                    plan.complete = false;
                    break;
                }
                plan.strings[plan.string_count++] = {field.old_offset, field.new_offset,
                                                     static_cast<std::uint16_t>(string_capacity(field))};
                break;
            case FieldKind::decimal:
                if (plan.decimal_count == kMaxColumns) {
                    plan.complete = false;
                    break;
                }
                plan.decimals[plan.decimal_count++] = field.new_offset;
                break;
            case FieldKind::dropped:
                add_zero_run(plan, field);
                break;
        }
    }
    return plan;
}

// The moves of a plan made from a packed table fill the new record exactly: every byte
// is cleared, copied or set from a value once (a string's bytes are then ruled in place).
constexpr bool covers_record_once(const CopyPlan& plan, std::size_t new_size) noexcept {
    std::size_t total = plan.decimal_count * kReal6Width;
    for (std::size_t i = 0; i < plan.run_count; ++i) total += plan.runs[i].width;
    for (std::size_t i = 0; i < plan.zero_count; ++i) total += plan.zeros[i].width;
    return total == new_size;
}

constexpr CopyPlan kGroupPlan = make_plan(kGroupFields);
constexpr CopyPlan kAreaPlan = make_plan(kAreaFields);
constexpr CopyPlan kNodePlan = make_plan(kNodeFields);
static_assert(kGroupPlan.complete && kAreaPlan.complete && kNodePlan.complete);
static_assert(covers_record_once(kGroupPlan, new_record_size(kGroupFields)));
static_assert(covers_record_once(kAreaPlan, new_record_size(kAreaFields)));
static_assert(covers_record_once(kNodePlan, new_record_size(kNodeFields)));
// Group fields 1-17, 19-20, 22-26 and 28-29 (area: 28 alone); node fields 1-6, 8-22,
// 26-27 and 29-30.
static_assert(kGroupPlan.run_count == 4 && kAreaPlan.run_count == 4 && kNodePlan.run_count == 4);

void apply(const CopyPlan& plan, const std::uint8_t* old_record, std::span<const Real6> values,
           std::uint8_t* new_record) noexcept {
    for (std::size_t i = 0; i < plan.zero_count; ++i) {
        std::memset(new_record + plan.zeros[i].new_offset, 0, plan.zeros[i].width);
    }
    for (std::size_t i = 0; i < plan.run_count; ++i) {
        const CopyRun& run = plan.runs[i];
        std::memcpy(new_record + run.new_offset, old_record + run.old_offset, run.width);
    }
    for (std::size_t i = 0; i < plan.string_count; ++i) {
        const StringRule& string = plan.strings[i];
        // The length is read from the old record: reading it back from the copy just
        // made would wait for that copy to land.
        const std::size_t length = old_record[string.old_offset];
        const std::size_t kept = length <= string.capacity ? length : string.capacity;
        std::uint8_t* const field = new_record + string.new_offset;
        field[0] = static_cast<std::uint8_t>(kept);
        std::memset(field + 1 + kept, 0, string.capacity - kept);
    }
    for (std::size_t column = 0; column < plan.decimal_count; ++column) {
        if (column < values.size()) {
            std::memcpy(new_record + plan.decimals[column], values[column].data(), kReal6Width);
        } else {
            std::memset(new_record + plan.decimals[column], 0, kReal6Width);
        }
    }
}

// The same rule one field at a time, for a table other than the three planned ones;
// `new_record` already holds zero bytes.
void apply_field_by_field(std::span<const Field> fields, const std::uint8_t* old_record,
                          std::span<const Real6> values, std::uint8_t* new_record) noexcept {
    std::size_t column = 0;
    for (const Field& field : fields) {
        switch (field.kind) {
            case FieldKind::byte:
            case FieldKind::word:
            case FieldKind::block:
                std::memcpy(new_record + field.new_offset, old_record + field.old_offset, field.old_width);
                break;
            case FieldKind::string: {
                const std::size_t length = old_record[field.old_offset];
                const std::size_t kept = length <= string_capacity(field) ? length : string_capacity(field);
                new_record[field.new_offset] = static_cast<std::uint8_t>(kept);
                std::memcpy(new_record + field.new_offset + 1, old_record + field.old_offset + 1, kept);
                break;
            }
            case FieldKind::decimal:
                if (column < values.size()) {
                    std::memcpy(new_record + field.new_offset, values[column].data(), kReal6Width);
                }
                ++column;
                break;
            case FieldKind::dropped:
                break;
        }
    }
}

bool same_table(std::span<const Field> a, std::span<const Field> b) noexcept {
    return a.data() == b.data() && a.size() == b.size();
}

}  // namespace

void build_new_record(const DataFileKind& kind, const std::uint8_t* old_record,
                      std::span<const Real6> values, std::uint8_t* new_record) noexcept {
    if (same_table(kind.fields, kGroupFields)) return apply(kGroupPlan, old_record, values, new_record);
    if (same_table(kind.fields, kAreaFields)) return apply(kAreaPlan, old_record, values, new_record);
    if (same_table(kind.fields, kNodeFields)) return apply(kNodePlan, old_record, values, new_record);
    std::memset(new_record, 0, kind.new_record_size);
    apply_field_by_field(kind.fields, old_record, values, new_record);
}

}  // namespace reconv
