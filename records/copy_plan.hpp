// The record builder's moves for one layout, derived from its field table at compile
// time: neighbouring fields that stand side by side in both layouts travel as one run,
// strings included; a string then gets its copy rule applied in place (its length cut to
// its capacity and every byte behind the kept characters cleared). Only the ranges not
// carried over are cleared beforehand. The decimal values go to the kind's new offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/record_layout.hpp"

namespace reconv {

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

inline constexpr std::size_t kMaxPlanEntries = 16;

struct CopyPlan {
    std::array<CopyRun, kMaxPlanEntries> runs{};
    std::size_t run_count = 0;
    std::array<ZeroRun, kMaxPlanEntries> zeros{};
    std::size_t zero_count = 0;
    std::array<StringRule, kMaxPlanEntries> strings{};
    std::size_t string_count = 0;
    bool complete = true;  // false when the table needs more entries than the plan holds
};

namespace copy_plan_detail {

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

constexpr void add_string_rule(CopyPlan& plan, const Field& field) noexcept {
    if (plan.string_count == kMaxPlanEntries) {
        plan.complete = false;
        return;
    }
    plan.strings[plan.string_count++] = {field.old_offset, field.new_offset,
                                         static_cast<std::uint16_t>(string_capacity(field))};
}

}  // namespace copy_plan_detail

constexpr CopyPlan make_copy_plan(std::span<const Field> fields) noexcept {
    using namespace copy_plan_detail;
    CopyPlan plan;
    for (const Field& field : fields) {
        switch (field.kind) {
            case FieldKind::byte:
            case FieldKind::word:
            case FieldKind::block: add_copy_run(plan, field); break;
            case FieldKind::string:
                add_copy_run(plan, field);
                add_string_rule(plan, field);
                break;
            case FieldKind::decimal: break;
            case FieldKind::dropped: add_zero_run(plan, field); break;
        }
    }
    return plan;
}

// Whether the moves of a plan, with `decimals` 6-byte reals, fill a new record of
// `new_size` bytes exactly: every byte cleared, copied or set from a value once (a
// string's bytes are then ruled in place).
constexpr bool covers_record_once(const CopyPlan& plan, std::size_t decimals, std::size_t new_size) noexcept {
    std::size_t total = decimals * kReal6Width;
    for (std::size_t i = 0; i < plan.run_count; ++i) total += plan.runs[i].width;
    for (std::size_t i = 0; i < plan.zero_count; ++i) total += plan.zeros[i].width;
    return total == new_size;
}

}  // namespace reconv
