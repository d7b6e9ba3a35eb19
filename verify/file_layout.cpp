#include "verify/file_layout.hpp"

#include "records/new_layout_check.hpp"
#include "verify/data_file_reading.hpp"

namespace reconv::verify {

Layout layout_of(const CheckedDirectory& dir, const DataFileKind& kind) {
    const DataFileEntry entry = dir.data_file(kind);
    if (entry.ambiguous()) return Layout::undecided;
    const OpenedDataFile file = dir.open(entry);
    if (!file.opened() || file.size() == 0) return Layout::undecided;
    const std::uint64_t size = file.size();
    const bool old_fits = size % kind.old_record_size == 0;
    if (size % kind.new_record_size != 0) return old_fits ? Layout::old_records : Layout::undecided;

    // A whole number of new records (of old ones too, where the count makes both sizes
    // fit: a node file of 199 new records is as long as 194 old ones): the bytes decide.
    const Layout otherwise = old_fits ? Layout::old_records : Layout::undecided;
    RecordStream records(file, kind.new_record_size);
    std::uint64_t read = 0;
    while (const std::uint8_t* record = records.next()) {
        if (!zero_where_new_layout_is_zero(kind, record)) return otherwise;
        ++read;
    }
    // A read that failed on the way decides nothing.
    return read * kind.new_record_size == size ? Layout::new_records : Layout::undecided;
}

}  // namespace reconv::verify
