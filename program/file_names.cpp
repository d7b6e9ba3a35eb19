#include "program/file_names.hpp"

#include <algorithm>

#include "files/entry_kind.hpp"
#include "files/nothing_there.hpp"
#include "host/ascii_case.hpp"
#include "host/fatal.hpp"
#include "host/platform_codes.hpp"
#include "records/data_files.hpp"

namespace reconv {

DirectoryEntries::DirectoryEntries(const DataDirectory& dir) : handle_(dir.handle) {
    // A listing that fails in the middle could hide the one spelling on disk: the program
    // ends rather than take a name for missing. (A directory that opened can be listed.)
    if (handle_ != host::kNoHandle)
        fatal::io_check(host::entry_names(handle_, names_, &links_), {fatal::Doing::reading, {}});
}

bool DirectoryEntries::holds(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

bool DirectoryEntries::holds_in_any_case(std::string_view name) const {
    return std::any_of(names_.begin(), names_.end(),
                       [&](const std::string& listed) { return equal_ignoring_case(listed, name); });
}

NameChoice DirectoryEntries::choose(std::string_view wanted, Acceptance acceptance) const {
    NameChoice choice{std::string(wanted), {}};
    if (std::find(names_.begin(), names_.end(), wanted) != names_.end()) return choice;
    for (const std::string& name : names_) {
        if (!equal_ignoring_case(name, wanted)) continue;
        int failure = 0;
        const files::EntryType type =
            files::entry_type(handle_, name, acceptance == Acceptance::regular_file, &failure);
        fatal::io_check(failure, {fatal::Doing::opening, wanted});
        bool accepted = type != files::EntryType::none;
        if (acceptance == Acceptance::regular_file) accepted = type == files::EntryType::regular_file;
        if (acceptance == Acceptance::replaceable) accepted &= type != files::EntryType::directory;
        if (accepted) choice.candidates.push_back(name);
    }
    if (choice.candidates.size() == 1) {
        choice.name = choice.candidates.front();
        choice.candidates.clear();
    }
    std::sort(choice.candidates.begin(), choice.candidates.end());
    return choice;
}

std::vector<host::FileInfo> DirectoryEntries::data_files_behind_links() const {
    std::vector<host::FileInfo> files;
    for (const std::string& name : links_) {
        for (const DataFileKind& kind : data_file_kinds()) {
            if (!equal_ignoring_case(name, kind.data_name)) continue;
            host::FileInfo info;
            const int code = host::named_file_info(handle_, name, info);
            if (code == 0) files.push_back(info);
            else if (!files::nothing_there(code)) fatal::io_check(code, {fatal::Doing::opening, kind.data_name});
        }
    }
    return files;
}

}  // namespace reconv
