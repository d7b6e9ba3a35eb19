#include "program/file_names.hpp"

#include <algorithm>

#include "host/ascii_case.hpp"
#include "host/console.hpp"
#include "program/messages.hpp"

namespace reconv {

DirectoryEntries::DirectoryEntries(const DataDirectory& dir) : handle_(dir.handle) {
    // A directory that cannot be listed still opens the names spelled as the program spells them.
    if (handle_ != host::kNoHandle) names_ = host::entry_names(handle_);
}

NameChoice DirectoryEntries::choose(std::string_view wanted, Acceptance acceptance) const {
    NameChoice choice{std::string(wanted), {}};
    if (std::find(names_.begin(), names_.end(), wanted) != names_.end()) return choice;
    for (const std::string& name : names_) {
        if (!equal_ignoring_case(name, wanted)) continue;
        const host::EntryType type = host::entry_type(handle_, name, acceptance == Acceptance::regular_file);
        const bool accepted = acceptance == Acceptance::regular_file
                                  ? type == host::EntryType::regular_file
                                  : type != host::EntryType::none && type != host::EntryType::directory;
        if (accepted) choice.candidates.push_back(name);
    }
    if (choice.candidates.size() == 1) {
        choice.name = choice.candidates.front();
        choice.candidates.clear();
    }
    std::sort(choice.candidates.begin(), choice.candidates.end());
    return choice;
}

bool report_ambiguous(std::string_view wanted, const NameChoice& choice) {
    if (!choice.ambiguous()) return false;
    console::line(messages::name_ambiguous(wanted, choice.candidates));
    return true;
}

}  // namespace reconv
