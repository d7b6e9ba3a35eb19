#include "program/run_listing.hpp"

#include <utility>

namespace reconv {

RunListing::RunListing(const DataDirectory& dir, std::optional<files::Listing> listed) : dir_(dir) {
    // A directory that did not open holds nothing, whatever the listing before saw.
    if (listed && dir_.handle != host::kNoHandle) entries_.emplace(dir_, std::move(*listed));
}

NameChoice RunListing::choose(std::string_view wanted, Acceptance acceptance, const DataFileKind& asking) {
    const bool to_read = acceptance != Acceptance::replaceable;
    if (!entries_ || (to_read && listed_for_ != &asking && !entries_->holds(wanted))) list(&asking);
    return entries_->choose(wanted, acceptance);
}

const DirectoryEntries& RunListing::entries() {
    if (!entries_) list(nullptr);
    return *entries_;
}

void RunListing::list(const DataFileKind* asking) {
    entries_.emplace(dir_);
    listed_for_ = asking;
}

}  // namespace reconv
