#include "program/data_file_check.hpp"

#include "files/directory_search.hpp"
#include "files/file_rules.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "records/new_layout_check.hpp"
#include "records/record_reader.hpp"

namespace reconv {
namespace {

// One read pass over a file whose size fits the new layout, before anything is written for it.
bool reads_as_new_layout(const DataDirectory& dir, const DataFileKind& kind, std::string_view name) {
    host::OwnedHandle file;
    // One that does not open is left to the program's own open, which decides.
    if (files::open_existing(dir.handle, name, host::Access::read_only, file.receive(), nullptr, kDataFileRules) != 0)
        return false;
    bool all_zero = true;
    {
        RecordReader reader(file.get(), kind.new_record_size, kind.data_name);
        while (const std::uint8_t* record = reader.next()) {
            if (!zero_where_new_layout_is_zero(kind, record)) {
                all_zero = false;
                break;
            }
        }
    }
    fatal::io_check(file.close(), {fatal::Doing::closing, kind.data_name});
    return all_zero;
}

}  // namespace

DataFileState data_file_state(const DataDirectory& dir, const DataFileKind& kind, std::string_view name) {
    if (dir.handle != host::kNoHandle) {
        bool refused = false;
        fatal::io_check(files::weigh_links(dir.handle, name, kDataFileRules, refused),
                        {fatal::Doing::opening, kind.data_name});
        if (refused) return DataFileState::refused_link;
    }
    // A DataDir that names no directory holds no data file.
    const files::SearchResult found =
        dir.handle == host::kNoHandle ? files::SearchResult{} : files::find_in(dir.handle, name, files::Match::files);
    // A file system that does not answer is no missing file: the operator must hear of it.
    fatal::io_check(found.failure, {fatal::Doing::opening, kind.data_name});
    if (!found.found) return DataFileState::absent;
    const bool old_size = found.size % kind.old_record_size == 0;
    const bool new_size = found.size != 0 && found.size % kind.new_record_size == 0;
    // Where the size fits the new layout, the bytes decide whether the file is in it.
    if (new_size && reads_as_new_layout(dir, kind, name)) return DataFileState::new_layout;
    return old_size ? DataFileState::old_records : DataFileState::not_old_records;
}

}  // namespace reconv
