// The link rule: which links a walk may follow (links of trusted owners), for a data file
// and on the way to the data directory; the opens built on the walk (path_walk.hpp), which
// keeps the names no link may lead to; and the sole file of an owner that an open may ask
// for.
#include <string>

#include "files/file_rules.hpp"
#include "files/link_rule.hpp"
#include "files/nothing_there.hpp"
#include "files/path_walk.hpp"
#include "host/file_primitives.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"

namespace reconv::files {

using host::Access;
using host::Entry;
using host::FileInfo;
using host::Handle;
using host::Kind;
using host::kNoHandle;
using host::OwnedHandle;
namespace primitive = host::primitive;

bool set_by_this_account(std::uint32_t link_owner) noexcept { return link_owner == primitive::account(); }

// The trusted-owner rule: a link is followed where this account set it, or the owner of
// what it leads to, who could have reached that anyway: as long as it could search every
// directory the link's path passes.
bool link_trusted(std::uint32_t link_owner, std::uint32_t leads_to_owner, bool way_searchable) noexcept {
    return set_by_this_account(link_owner) || (link_owner == leads_to_owner && way_searchable);
}

bool could_search(Handle directory, std::uint32_t account) noexcept {
    Entry here;
    if (host::look(directory, here) != 0) return false;
    const std::uint32_t bits = here.info.permissions;
    // Root searches any directory, its owner where its own bit says so.
    if (account == 0 || here.info.owner == account) return account == 0 || (bits & 0100) != 0;
    primitive::SearchList list;
    switch (primitive::read_search_list(directory, list)) {
        case primitive::ListRead::read: return list_allows_search(list, account);
        case primitive::ListRead::unreadable: return false;
        case primitive::ListRead::none: break;
    }
    return (bits & 0010) != 0 && (bits & 0001) != 0;
}

bool list_allows_search(const primitive::SearchList& list, std::uint32_t account) noexcept {
    using Names = primitive::SearchEntry::Names;
    bool named = false, named_allows = false, groups_allow = true, others_allow = false, mask_allows = true;
    for (std::size_t i = 0; i < list.size; ++i) {
        const primitive::SearchEntry& entry = list.entries[i];
        if (entry.names == Names::account && entry.id == account) named = true, named_allows = entry.search;
        if (entry.names == Names::group) groups_allow = groups_allow && entry.search;
        if (entry.names == Names::mask) mask_allows = entry.search;
        if (entry.names == Names::others) others_allow = entry.search;
    }
    return mask_allows && (named ? named_allows : groups_allow && others_allow);
}

namespace {

// Whether `seen` is this account's own or `owner`'s.
bool owned_by(const Entry& seen, std::uint32_t owner) noexcept {
    return seen.info.owner == primitive::account() || seen.info.owner == owner;
}

// Whether `seen` is the sole file of this account or of `owner` that the rules ask for.
SoleFileRefusal sole_file_refusal(const Entry& seen, std::uint32_t owner) noexcept {
    SoleFileRefusal refusal{SoleFileRefusal::Why::none, seen.info.links, seen.info.owner};
    if (seen.info.links != 1) refusal.why = SoleFileRefusal::Why::more_names;
    else if (!owned_by(seen, owner)) refusal.why = SoleFileRefusal::Why::other_owner;
    return refusal;
}

// `name` opened once more, where the host cannot open the looked-at file itself: it must
// be that file.
int open_again(Handle directory, std::string_view name, Access access, bool follow, const Entry& looked,
               Handle& file) noexcept {
    Handle fd = kNoHandle;
    if (const int code = primitive::open_by_name(directory, name, access, follow, fd)) return code;
    Entry opened;
    int code = host::look(fd, opened);
    if (code == 0 && !opened.info.same_file(looked.info)) code = host::kAccessDenied;
    if (code != 0) {
        host::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

}  // namespace

int open_existing(Handle directory, std::string_view name, Access access, Handle& file, FileInfo* info,
                  const OpenRules& rules, SoleFileRefusal* refusal) noexcept {
    file = kNoHandle;
    const bool follow = rules.links == Links::of_trusted_owners;
    Walk way;
    if (follow) {
        way = walk_path(directory, name, {rules.not_through});
        if (way.end != Walk::End::other && way.end != Walk::End::directory) return way.code;
    }
    Handle looked = kNoHandle;
    Entry seen;
    if (const int code = primitive::open_to_look(directory, name, access, follow, looked, seen)) return code;
    int code = seen.kind == Kind::regular_file ? 0 : int{host::kAccessDenied};
    // A file swapped for a link meanwhile is not what the walk looked at.
    if (code == 0 && follow && !way.entry.info.same_file(seen.info)) code = host::kAccessDenied;
    if (code == 0 && rules.sole_file_of) {
        const SoleFileRefusal sole = sole_file_refusal(seen, *rules.sole_file_of);
        if (sole.why != SoleFileRefusal::Why::none) code = host::kAccessDenied;
        if (refusal != nullptr) *refusal = sole;
    }
    if (code == 0 && rules.owned_by && !owned_by(seen, *rules.owned_by)) {
        code = host::kAccessDenied;
        if (refusal != nullptr) *refusal = {SoleFileRefusal::Why::other_owner, seen.info.links, seen.info.owner};
    }
    Handle fd = kNoHandle;
    if (code == 0) {
        bool by_name = false;
        code = primitive::reopen(looked, access, fd, by_name);
        if (code == 0 && by_name) code = open_again(directory, name, access, follow, seen, fd);
    }
    if (looked != kNoHandle) host::close(looked);
    if (code != 0) return code;
    if (info != nullptr) *info = seen.info;
    file = fd;
    return 0;
}

int open_directory_path(const std::string& path, Handle& directory, std::string* refused_link) noexcept {
    directory = kNoHandle;
    Walk way = walk_path(kNoHandle, path, {.open_for_reading = true});
    if (refused_link != nullptr) {
        try {
            *refused_link = std::move(way.refused_link);
        } catch (...) {
            return host::kNotEnoughMemory;
        }
    }
    switch (way.end) {
        case Walk::End::directory: directory = way.directory.release(); return 0;
        case Walk::End::other: return host::kPathNotFound;  // as a path through a file is
        default: return way.code;
    }
}

int weigh_links(Handle directory, std::string_view name, const OpenRules& rules, bool& refused) noexcept {
    refused = false;
    Entry there;
    if (const int code = host::look(directory, name, false, there)) return nothing_there(code) ? 0 : code;
    if (there.kind != Kind::link) return 0;
    if (rules.links == Links::never) {
        refused = true;
        return 0;
    }
    // A way of this account's own links that fails is told by the look that follows.
    refused = walk_path(directory, name, {rules.not_through}).end == Walk::End::refused_link;
    return 0;
}

}  // namespace reconv::files
