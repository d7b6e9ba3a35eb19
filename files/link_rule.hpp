// The link rule, written once in trusted_links.cpp for every walk that meets a link (the
// walk of a path, path_walk.hpp): which links may be followed.
#pragma once

#include <cstdint>

namespace reconv::files {

// Whether this account set the link: its own links lead where it could go itself.
bool set_by_this_account(std::uint32_t link_owner) noexcept;

// Whether a link is followed: where this account set it, or where the owner of what it
// leads to set it and could have reached that itself, every directory that the link's
// path passes searchable by that owner (`way_searchable`); never where another account
// set it, which would make this one read what that account may not.
bool link_trusted(std::uint32_t link_owner, std::uint32_t leads_to_owner, bool way_searchable) noexcept;

}  // namespace reconv::files
