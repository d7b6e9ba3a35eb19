/*
 * Computes one row per data file at compile time from its field table, then tests the rows by
 * static_assert, so a row that breaks a check stops the build. The functions at the end hand out
 * views of and references to these constants, which stay valid for the whole run. The order of the
 * rows matters: the assertions, the written names and the single-kind functions pick them by
 * index.
 */
#include "records/data_files.hpp"

namespace reconv {

namespace {

constexpr DataFileKind make_kind(std::string_view data_name, std::string_view value_name, std::string_view temp_name,
                                 std::string_view digest_name, std::span<const Field> fields) {
    return DataFileKind{
        data_name,
        value_name,
        temp_name,
        digest_name,
        old_record_size(fields),
        new_record_size(fields),
        decimal_count(fields),
        decimal_offsets<kMaxColumns>(fields, false),
        decimal_offsets<kMaxColumns>(fields, true),
        fields,
        make_copy_plan(fields),
    };
}

constexpr std::array<DataFileKind, 3> kKinds{
    make_kind("GRPFILE.VDX", "GRPFILE.TXT", "GRPFILE.TMP", "GRPFILE.SUM", kGroupFields),
    make_kind("FAREAS.VDX", "FAREAS.TXT", "FAREAS.TMP", "FAREAS.SUM", kAreaFields),
    make_kind("NODEFILE.VDX", "NODEFILE.TXT", "NODEFILE.TMP", "NODEFILE.SUM", kNodeFields),
};

// The record sizes are asserted beside the layout tables they come from.
static_assert(kKinds[2].columns <= kMaxColumns);
// Each decimal value ahead of a field moves it 2 bytes forward, 8 bytes becoming 6: one precedes
// the group file's second (206 - 2 = 204), four the node file's fifth (272 - 8 = 264).
static_assert(kKinds[0].old_decimal_offsets[1] == 206 && kKinds[0].new_decimal_offsets[1] == 204);
static_assert(kKinds[2].old_decimal_offsets[4] == 272 && kKinds[2].new_decimal_offsets[4] == 264);
// The converter builds each new record in its old one's place: none may be longer, and
// none longer than the room it is built in first.
constexpr bool new_records_never_longer() noexcept {
    for (const DataFileKind& kind : kKinds)
        if (kind.new_record_size > kind.old_record_size || kind.new_record_size > kMaxNewRecordSize) return false;
    return true;
}
static_assert(new_records_never_longer());

// A plan that ran out of entries has dropped moves, so it is refused before its widths are summed.
// For the group file, runs of 196 + 2 + 9 + 2321 bytes, 21 cleared bytes and two 6-byte reals make
// 2561.
constexpr bool plans_fit(const DataFileKind& kind) noexcept {
    return kind.plan.complete && covers_record_once(kind.plan, kind.columns, kind.new_record_size);
}
static_assert(plans_fit(kKinds[0]) && plans_fit(kKinds[1]) && plans_fit(kKinds[2]));
// Group fields 1-17, 19-20, 22-26 and 28-29 (area: 28 alone); node fields 1-6, 8-22,
// 26-27 and 29-30.
static_assert(kKinds[0].plan.run_count == 4 && kKinds[1].plan.run_count == 4 && kKinds[2].plan.run_count == 4);

constexpr std::array<std::string_view, 9> kWrittenNames{
    kKinds[0].value_name,  kKinds[0].temp_name,  kKinds[0].digest_name, kKinds[1].value_name, kKinds[1].temp_name,
    kKinds[1].digest_name, kKinds[2].value_name, kKinds[2].temp_name,   kKinds[2].digest_name};

}  // namespace

std::span<const DataFileKind> data_file_kinds() noexcept { return kKinds; }
std::span<const std::string_view> written_names() noexcept { return kWrittenNames; }
const DataFileKind& group_file() noexcept { return kKinds[0]; }
const DataFileKind& area_file() noexcept { return kKinds[1]; }
const DataFileKind& node_file() noexcept { return kKinds[2]; }

}  // namespace reconv
