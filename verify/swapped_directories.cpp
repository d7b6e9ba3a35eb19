#include "verify/swapped_directories.hpp"

#include "records/new_layout_check.hpp"
#include "verify/data_file_reading.hpp"

namespace reconv::verify {

namespace {

enum class Layout { old_records, new_records, undecided };

// The layout by the programs' own rule: the size, and where it fits both layouts, whether
// every record taken at the new size is zero where the new layout always is.
Layout layout_of(const CheckedDirectory& dir, const DataFileKind& kind) {
    const DataFileEntry entry = dir.data_file(kind);
    if (entry.ambiguous()) return Layout::undecided;
    const OpenedDataFile file = dir.open(entry);
    if (!file.opened() || file.size() == 0) return Layout::undecided;
    const std::uint64_t size = file.size();
    const bool old_fits = size % kind.old_record_size == 0;
    const bool new_fits = size % kind.new_record_size == 0;
    if (old_fits != new_fits) return old_fits ? Layout::old_records : Layout::new_records;
    if (!size_fits_both_layouts(kind, size)) return Layout::undecided;

    RecordStream records(file, kind.new_record_size);
    std::uint64_t read = 0;
    while (const std::uint8_t* record = records.next()) {
        if (!zero_where_new_layout_is_zero(kind, record)) return Layout::old_records;
        ++read;
    }
    return read * kind.new_record_size == size ? Layout::new_records : Layout::undecided;
}

}  // namespace

bool seem_swapped(const CheckedDirectory& old_dir, const CheckedDirectory& new_dir) {
    bool new_before_old = false;
    for (const DataFileKind& kind : data_file_kinds()) {
        const Layout first = layout_of(old_dir, kind);
        const Layout second = layout_of(new_dir, kind);
        if (first == Layout::old_records && second == Layout::new_records) return false;
        new_before_old |= first == Layout::new_records && second == Layout::old_records;
    }
    return new_before_old;
}

}  // namespace reconv::verify
