// The link rule, written once in trusted_links.cpp for every walk that meets a link (the
// walk of a path, path_walk.hpp): which links may be followed, and who could search the
// way they lead.
#pragma once

#include <cstdint>

#include "host/file_primitives.hpp"

namespace reconv::files {

// Whether this account set the link: its own links lead where it could go itself.
bool set_by_this_account(std::uint32_t link_owner) noexcept;

// Whether a link is followed: where this account set it, or where the owner of what it
// leads to set it and could have reached that itself, every directory that the link's
// path passes searchable by that owner (`way_searchable`); never where another account
// set it, which would make this one read what that account may not.
bool link_trusted(std::uint32_t link_owner, std::uint32_t leads_to_owner, bool way_searchable) noexcept;

// Whether `account` may search `directory` (pass through it to a name in it), as far as
// its owner, its permission bits and its access list tell: the groups `account` belongs
// to are not known here, so where the answer turns on them it is yes only where every
// group the directory names, and every other account, may search. No where it cannot be
// told.
bool could_search(host::Handle directory, std::uint32_t account) noexcept;
// The same by an access list, read: an entry that names the account decides for it; else
// every group entry, and the others' entry, must allow it; the mask limits them all.
bool list_allows_search(const host::primitive::SearchList& list, std::uint32_t account) noexcept;

}  // namespace reconv::files
