/*
 * Finds a data file in an open directory and turns its size into a count of old records, or prints
 * a console line and returns nothing.
 */
#include "common/data_file_check.hpp"

#include "common/console.hpp"
#include "common/host.hpp"

namespace reconv {
std::optional<std::uint64_t> old_records_in(const DataDirectory& dir, const DataFileKind& kind, std::string_view name) {
    const host::SearchResult found = host::find_in(dir.handle, name, host::Match::files);
    if (!found.found) {
        console::line({"Unable to find ", dir.text, kind.data_name});
        return std::nullopt;
    }
    // With 398-byte records, 796 bytes make two and 800 are refused. An empty file passes with a
    // count of zero.
    if (found.size % kind.old_record_size != 0) {
        console::line({dir.text, kind.data_name, " format incorrect"});
        return std::nullopt;
    }
    return found.size / kind.old_record_size;
}

}  // namespace reconv
