// The three data files differ only in this parameter row: their names, their record
// sizes in the old and the new layout, the offsets of their decimal values and the
// record builder's copy plan. All but the names are derived from the record layout tables.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "records/copy_plan.hpp"
#include "records/record_layout.hpp"

namespace reconv {

inline constexpr std::size_t kMaxColumns = 5;
// The longest new record of any kind (the group file's): room for one on the stack.
inline constexpr std::size_t kMaxNewRecordSize = 2561;

struct DataFileKind {
    std::string_view data_name;   // "GRPFILE.VDX"
    std::string_view value_name;  // "GRPFILE.TXT"
    std::string_view temp_name;   // "GRPFILE.TMP"
    // "GRPFILE.SUM": beside a data file kept by --backup, the digests of the kept file and
    // of the new file its conversion wrote (converter/digest_file.hpp).
    std::string_view digest_name;
    std::size_t old_record_size;
    std::size_t new_record_size;  // never more than old_record_size
    std::size_t columns;          // decimal values per record, also the columns of its value-file line
    std::array<std::size_t, kMaxColumns> old_decimal_offsets;  // first `columns` entries used
    std::array<std::size_t, kMaxColumns> new_decimal_offsets;
    std::span<const Field> fields;  // the record layout, field by field in record order
    CopyPlan plan;                  // how the record builder makes a new record of an old one
};

// Behind a value file's name, the name the scanner keeps a value file under that held
// lines it does not write (a hand edit) before it writes the file anew: no program reads
// it. Where that name is taken, a number follows (".edited.2").
inline constexpr std::string_view kEditedSuffix = ".edited";

// Group, area and node file, in the order both programs handle them.
std::span<const DataFileKind> data_file_kinds() noexcept;
// The names of the files the programs write beside the data files, in the data directory
// and in a backup directory: every kind's value file, temporary file and digest file. No
// data file is ever read through one of them.
std::span<const std::string_view> written_names() noexcept;
const DataFileKind& group_file() noexcept;
const DataFileKind& area_file() noexcept;
const DataFileKind& node_file() noexcept;

}  // namespace reconv
