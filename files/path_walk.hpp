// The one walk along a path: one component at a time from where it starts, each symbolic
// link of the way read and its own path walked in turn, so that what the walk ends at is
// the entry it looked at, no link swapped in between, on a path of any length. Every look
// at what a path the operator gave names (the directory argument, VELDOR, the backup
// directory, reconv-verify's directories) and at what a link under a data file's name
// leads to is this walk, and a link is followed where the link rule (trusted_links.cpp)
// trusts it: the same line for another account's link, whatever lies behind it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "host/owned_handle.hpp"

namespace reconv::files {

struct WalkRules {
    // Names of the directory the walk starts from that no link of the way may lead to, in
    // any letter case: the files the programs write there.
    std::span<const std::string_view> not_through{};
    // A directory at the end is opened for reading, as the data directory is held; else
    // only to pass through, and what stands at the end is looked at before it is opened:
    // a file there is never opened.
    bool open_for_reading = false;
};

// Where a walk ended.
struct Walk {
    enum class End {
        directory,      // the path names a directory: `directory` holds it
        other,          // the path names something else, a file or a device: `entry` tells it
        nothing_there,  // no entry under a component, or a way through a file: `code`
        refused_link,   // a link the rule refuses: `refused_link` names it as the walk reached it
        not_opened,     // a directory at the end that did not open for reading: `code`
        failed,         // a step that failed otherwise: `code`; `looped` for links round in a loop
    };
    End end = End::failed;
    int code = 0;
    bool looped = false;
    host::OwnedHandle directory;
    host::Entry entry;
    std::string refused_link;
};

// Walks `path` from the directory `from`, or where `from` is kNoHandle from the root that
// the path names or else the current directory; an empty path names nothing. A way that fails or leads nowhere inside a
// link's path is refused where any link of it is not this account's: what lies behind
// another account's link is never told. Never throws: a walk without the memory it needs
// fails with kNotEnoughMemory.
Walk walk_path(host::Handle from, std::string_view path, const WalkRules& rules = {}) noexcept;

}  // namespace reconv::files
