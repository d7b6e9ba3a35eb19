#include "program/file_names.hpp"

#include <algorithm>
#include <utility>

#include "files/entry_kind.hpp"
#include "files/nothing_there.hpp"
#include "host/ascii_case.hpp"
#include "host/fatal.hpp"
#include "host/platform_codes.hpp"
#include "records/data_files.hpp"

namespace reconv {
namespace {

// Whether the entry `name` could stand for a name of the programs: a kind's data file,
// value file, temporary file or digest file (which the restore looks for in the backup),
// or a value file kept aside with its edits (its name, the suffix, and where that was
// taken a number).
bool could_stand_for_a_programs_name(std::string_view name) {
    return std::any_of(data_file_kinds().begin(), data_file_kinds().end(), [&](const DataFileKind& kind) {
        const std::string_view kept_aside = name.substr(std::min(name.size(), kind.value_name.size()));
        return equal_ignoring_case(name, kind.data_name) || equal_ignoring_case(name, kind.temp_name) ||
               equal_ignoring_case(name, kind.digest_name) ||
               (starts_ignoring_case(name, kind.value_name) &&
                (kept_aside.empty() || starts_ignoring_case(kept_aside, kEditedSuffix)));
    });
}

}  // namespace

DirectoryEntries::DirectoryEntries(const DataDirectory& dir) : handle_(dir.handle) {
    // A listing that fails in the middle could hide the one spelling on disk: the program
    // ends rather than take a name for missing. (A directory that opened can be listed.)
    if (handle_ != host::kNoHandle)
        fatal::io_check(host::entry_names(handle_, names_, &links_), {fatal::Doing::reading, {}});
    drop_unrelated();
}

DirectoryEntries::DirectoryEntries(const DataDirectory& dir, files::Listing listed)
    : handle_(dir.handle), names_(std::move(listed.names)), links_(std::move(listed.links)) {
    drop_unrelated();
}

void DirectoryEntries::drop_unrelated() {
    const auto unrelated = [](const std::string& name) { return !could_stand_for_a_programs_name(name); };
    std::erase_if(names_, unrelated);
    std::erase_if(links_, unrelated);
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
