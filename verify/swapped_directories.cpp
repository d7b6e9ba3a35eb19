/*
 * Compares each data file's layout across the two directories to detect a reversed pair.
 */
#include "verify/swapped_directories.hpp"

#include "verify/file_layout.hpp"

namespace reconv::verify {

bool seem_swapped(const CheckedDirectory& old_dir, const CheckedDirectory& new_dir) {
    bool new_before_old = false;
    for (const DataFileKind& kind : data_file_kinds()) {
        const Layout first = layout_of(old_dir, kind);
        const Layout second = layout_of(new_dir, kind);
        // One pair in the right order settles the answer, even after reversed pairs were seen.
        if (first == Layout::old_records && second == Layout::new_records) return false;
        new_before_old |= first == Layout::new_records && second == Layout::old_records;
    }
    return new_before_old;
}

}  // namespace reconv::verify
