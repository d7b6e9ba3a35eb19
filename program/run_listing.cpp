/*
 * Answers name questions about one directory from a listing taken on first need and taken again
 * only where its age could matter. The data file whose step took the listing is remembered with
 * it; where none is, as for a listing handed in or taken by entries(), it counts as older than
 * every step.
 */
#include "program/run_listing.hpp"

#include <utility>

#include "files/entry_kind.hpp"

namespace reconv {

RunListing::RunListing(const DataDirectory& dir, std::optional<files::Listing> listed) : dir_(dir) {
    // A directory that did not open holds nothing, whatever the listing before saw.
    if (listed && dir_.handle != host::kNoHandle) entries_.emplace(dir_, std::move(*listed));
}

NameChoice RunListing::choose(std::string_view wanted, Acceptance acceptance, const DataFileKind& asking) {
    const bool to_read = acceptance != Acceptance::replaceable;
    if (!entries_ || (to_read && listed_for_ != &asking && !entries_->holds_in_any_case(wanted))) list(&asking);
    return entries_->choose(wanted, acceptance);
}

bool RunListing::holds(std::string_view name, const DataFileKind& asking) {
    return entries().holds(name) || (listed_for_ != &asking && entry_there(name));
}

bool RunListing::holds_in_any_case(std::string_view name, const DataFileKind& asking) {
    if (listed_for_ != &asking) list(&asking);
    return entries_->holds_in_any_case(name);
}

bool RunListing::entry_there(std::string_view name) const {
    int failure = 0;
    return files::entry_type(dir_.handle, name, false, &failure) != files::EntryType::none || failure != 0;
}

const DirectoryEntries& RunListing::entries() {
    if (!entries_) list(nullptr);
    return *entries_;
}

// Steps are told apart by the address of their kind, so a step must pass the same object each
// time.
void RunListing::list(const DataFileKind* asking) {
    entries_.emplace(dir_);
    listed_for_ = asking;
}

}  // namespace reconv
