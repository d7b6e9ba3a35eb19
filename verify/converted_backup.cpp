/*
 * Asks layout_of about each kind and keeps the names found in the new layout; undecided files are
 * left out, so an empty result does not prove that all are old.
 */
#include "verify/converted_backup.hpp"

#include "verify/file_layout.hpp"

namespace reconv::verify {

std::vector<std::string_view> converted_already(const CheckedDirectory& old_dir) {
    std::vector<std::string_view> names;
    for (const DataFileKind& kind : data_file_kinds())
        if (layout_of(old_dir, kind) == Layout::new_records) names.push_back(kind.data_name);
    return names;
}

}  // namespace reconv::verify
