#include "common/data_file_check.hpp"

#include "common/console.hpp"
#include "common/host.hpp"

namespace reconv {

bool data_file_present_and_whole(const std::string& data_dir, const DataFileKind& kind) {
    const host::SearchResult found = host::find_first(data_dir + std::string(kind.data_name), host::kArchiveMask);
    if (!found.found) {
        console::line({"Unable to find ", data_dir, kind.data_name});
        return false;
    }
    if (found.size % kind.old_record_size != 0) {
        console::line({data_dir, kind.data_name, " format incorrect"});
        return false;
    }
    return true;
}

}  // namespace reconv
