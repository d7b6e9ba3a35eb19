#include "program/data_file_check.hpp"

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "program/messages.hpp"
#include "records/new_layout_check.hpp"
#include "records/record_reader.hpp"

namespace reconv {
namespace {

// One read pass over a file whose size fits both layouts, before anything is written for it.
bool reads_as_new_layout(const DataDirectory& dir, const DataFileKind& kind, std::string_view name) {
    host::Handle file = host::kNoHandle;
    // One that does not open is left to the program's own open, which decides.
    if (host::open_existing(dir.handle, name, host::Access::read_only, file) != 0) return false;
    bool all_zero = true;
    {
        RecordReader reader(file, kind.new_record_size);
        while (const std::uint8_t* record = reader.next()) {
            if (!zero_where_new_layout_is_zero(kind, record)) {
                all_zero = false;
                break;
            }
        }
    }
    fatal::io_check(host::close(file));
    return all_zero;
}

}  // namespace

std::optional<std::uint64_t> old_records_in(const DataDirectory& dir, const DataFileKind& kind, std::string_view name) {
    const host::SearchResult found = host::find_in(dir.handle, name, host::Match::files);
    if (!found.found) {
        console::line(messages::data_file_not_found(dir.text, kind));
        return std::nullopt;
    }
    if (found.size % kind.old_record_size != 0 ||
        (size_fits_both_layouts(kind, found.size) && reads_as_new_layout(dir, kind, name))) {
        console::line(messages::data_file_format_incorrect(dir.text, kind));
        return std::nullopt;
    }
    return found.size / kind.old_record_size;
}

}  // namespace reconv
