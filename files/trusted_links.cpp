// The link rule: which links an open may follow (links of trusted owners), for a data
// file and on the way to the data directory; the names no link may lead to; and the sole
// file of an owner that an open may ask for.
#include <algorithm>
#include <string>
#include <vector>

#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/ascii_case.hpp"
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

namespace {

// The links from a name to what it leads to, looked at one by one without following them:
// each link's owner, and the entry at the end.
struct LinkWay {
    std::uint32_t owners[primitive::kMostLinks];
    int links = 0;
    Entry end;
};

// Opens, as `next`, the directory that holds the last component of the path `target` that a
// link holds, where a walk along links looks next, and gives that component as `last`: a
// path without a directory part names the link's own directory (`at`), one whose
// directory part is its root names that root.
int open_link_directory(Handle at, std::string_view target, Handle& next, std::string_view& last) noexcept {
    std::size_t cut = target.size();
    while (cut > 0 && !host::is_separator(target[cut - 1])) --cut;
    last = target.substr(cut);
    if (cut == 0) return primitive::open_to_pass(at, ".", next);
    return primitive::open_to_pass(at, target.substr(0, cut == 1 ? 1 : cut - 1), next);
}

bool forbidden_name(std::string_view entry, std::span<const std::string_view> not_through) noexcept {
    return std::any_of(not_through.begin(), not_through.end(),
                       [&](std::string_view n) { return equal_ignoring_case(n, entry); });
}

// Walks the links under `name` itself, each step as the host takes it. Refuses
// (kAccessDenied) a way through one of `not_through` in `directory`, and any link where the
// host's links have no owners to weigh. Returns 0 or the code of the failed look-up.
int walk_links(Handle directory, std::string_view name, std::span<const std::string_view> not_through,
               LinkWay& way) noexcept {
    Entry home;  // the directory's own, looked at once a link is met
    bool home_known = false;
    Handle at = directory;
    primitive::LinkPath held[2];  // the paths of the link looked at and of the next one, in turn
    std::string_view entry = name;
    int code = 0;
    for (;;) {
        Entry seen;
        if ((code = host::look(at, entry, false, seen)) != 0) break;
        if (seen.kind != Kind::link) {
            way.end = seen;
            break;
        }
        if (way.links == primitive::kMostLinks) {
            code = host::kPathNotFound;  // as the host ends a chain of links too long to follow
            break;
        }
        way.owners[way.links++] = seen.info.owner;
        primitive::LinkPath& link = held[way.links % 2];
        primitive::LinkOwners owners = primitive::LinkOwners::recorded;
        if ((code = primitive::read_link(at, entry, link, owners)) != 0) break;
        if (owners == primitive::LinkOwners::none) {
            code = host::kAccessDenied;  // no owner to weigh: no link is trusted
            break;
        }
        Handle next = kNoHandle;
        if ((code = open_link_directory(at, link.path(), next, entry)) != 0) break;
        if (at != directory) host::close(at);
        at = next;
        if (not_through.empty()) continue;
        if (!home_known) {
            if ((code = host::look(directory, home)) != 0) break;
            home_known = true;
        }
        // A directory that cannot be looked at may be this one.
        Entry there;
        if ((host::look(at, there) != 0 || there.info.same_file(home.info)) && forbidden_name(entry, not_through)) {
            code = host::kAccessDenied;
            break;
        }
    }
    if (at != directory) host::close(at);
    return code;
}

// The trusted-owner rule: a link is followed where this account set it, or the owner of
// what it leads to, who could have reached that anyway; never where another account set
// it, which would make this one read what that account may not.
bool link_trusted(std::uint32_t link_owner, std::uint32_t leads_to_owner) noexcept {
    return link_owner == primitive::account() || link_owner == leads_to_owner;
}

// Whether each link of the way passes the rule for what is owned by `owner`.
bool links_set_by(const LinkWay& way, std::uint32_t owner) noexcept {
    for (int i = 0; i < way.links; ++i)
        if (!link_trusted(way.owners[i], owner)) return false;
    return true;
}

// Whether the way looked at is still the way to `opened` (a file swapped for a link
// meanwhile is not what was looked at), and each link of it trusted.
bool way_trusted(const LinkWay& way, const Entry& opened) noexcept {
    return way.end.info.same_file(opened.info) && links_set_by(way, opened.info.owner);
}

// The walk's answer as the rules give it: a way of links that leads nowhere is trusted
// only where this account set every link of it, else refused as any untrusted way is.
int walked(int code, const LinkWay& way) noexcept {
    if (code == host::kFileNotFound && way.links > 0 && !links_set_by(way, primitive::account()))
        return host::kAccessDenied;
    return code;
}

// Whether `seen` is the sole file of this account or of `owner` that the rules ask for.
SoleFileRefusal sole_file_refusal(const Entry& seen, std::uint32_t owner) noexcept {
    SoleFileRefusal refusal{SoleFileRefusal::Why::none, seen.info.links, seen.info.owner};
    if (seen.info.links != 1) refusal.why = SoleFileRefusal::Why::more_names;
    else if (seen.info.owner != primitive::account() && seen.info.owner != owner)
        refusal.why = SoleFileRefusal::Why::other_owner;
    return refusal;
}

// A path walked one component at a time: the one given, or one that a link holds.
struct PathPart {
    std::string path;
    std::size_t next = 0;  // where its next component starts
    int link = -1;         // the link whose path this is; -1 for the path given
};

struct LinkMet {
    std::uint32_t owner = 0;
    std::string named;  // as the walk reached it, for the line that refuses it
};

std::string joined(std::string_view directory, std::string_view name) {
    std::string text(directory);
    if (!text.empty() && !host::is_separator(text.back())) text += host::separator();
    text += name;
    return text;
}

// The next component of `part`, taken: empty at its end.
std::string next_component(PathPart& part) {
    std::size_t at = part.next;
    while (at < part.path.size() && host::is_separator(part.path[at])) ++at;
    std::size_t end = at;
    while (end < part.path.size() && !host::is_separator(part.path[end])) ++end;
    part.next = end;
    return part.path.substr(at, end - at);
}

bool components_left(const std::vector<PathPart>& parts) noexcept {
    return std::any_of(parts.begin(), parts.end(), [](const PathPart& part) {
        return std::any_of(part.path.begin() + static_cast<std::ptrdiff_t>(part.next), part.path.end(),
                           [](char c) { return !host::is_separator(c); });
    });
}

// The walk of open_directory_path(): `at` is where it stands, `where` that directory's
// name as the walk reached it.
int walk_directory_path(const std::string& path, Handle& directory, std::string& refused_link) {
    const std::size_t root = primitive::root_length(path);
    OwnedHandle at;
    if (const int code = primitive::open_walk_start(path, root, at.receive())) return code;
    std::string where = path.substr(0, root);
    bool for_reading = false;
    std::vector<LinkMet> links;
    std::vector<PathPart> parts{{path, root, -1}};
    while (!parts.empty()) {
        const std::string name = next_component(parts.back());
        if (name.empty()) {
            // A link's path walked to its end: `at` is what the link leads to.
            const int link = parts.back().link;
            parts.pop_back();
            if (link < 0) continue;
            Entry reached;
            if (const int code = host::look(at.get(), reached)) return code;
            if (!link_trusted(links[static_cast<std::size_t>(link)].owner, reached.info.owner)) {
                refused_link = links[static_cast<std::size_t>(link)].named;
                return host::kAccessDenied;
            }
            continue;
        }
        if (name == ".") continue;
        const bool last = !components_left(parts);
        OwnedHandle next;
        bool is_link = false;
        if (const int code = primitive::open_step(at.get(), name, last, next.receive(), is_link)) return code;
        if (!is_link) {
            at = std::move(next);
            where = joined(where, name);
            for_reading = last;
            continue;
        }
        if (links.size() == primitive::kMostLinks) return host::kPathNotFound;  // as the host ends a chain too long
        Entry link;
        primitive::LinkPath held;
        primitive::LinkOwners owners = primitive::LinkOwners::recorded;
        int code = host::look(at.get(), name, false, link);
        if (code == 0) code = primitive::read_link(at.get(), name, held, owners);
        if (code != 0) return code;
        if (owners == primitive::LinkOwners::none) {
            refused_link = joined(where, name);  // no owner to weigh: no link is trusted
            return host::kAccessDenied;
        }
        links.push_back({link.info.owner, joined(where, name)});
        std::string target(held.path());
        // A path that a link holds starts from the root it names, else from the link's own directory.
        const std::size_t target_root = primitive::root_length(target);
        if (target_root > 0) {
            if ((code = primitive::open_walk_start(target, target_root, at.receive())) != 0) return code;
            where = target.substr(0, target_root);
        }
        parts.push_back({std::move(target), target_root, static_cast<int>(links.size() - 1)});
    }
    // A path that ends in "." (or is only a root) leaves its directory opened to pass through.
    if (!for_reading) {
        OwnedHandle again;
        bool is_link = false;
        if (const int code = primitive::open_step(at.get(), ".", true, again.receive(), is_link)) return code;
        at = std::move(again);
    }
    directory = at.release();
    return 0;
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
    LinkWay way;
    if (follow) {
        if (const int code = walked(walk_links(directory, name, rules.not_through, way), way)) return code;
    }
    Handle looked = kNoHandle;
    Entry seen;
    if (const int code = primitive::open_to_look(directory, name, access, follow, looked, seen)) return code;
    int code = seen.kind == Kind::regular_file ? 0 : int{host::kAccessDenied};
    if (code == 0 && follow && !way_trusted(way, seen)) code = host::kAccessDenied;
    if (code == 0 && rules.sole_file_of) {
        const SoleFileRefusal sole = sole_file_refusal(seen, *rules.sole_file_of);
        if (sole.why != SoleFileRefusal::Why::none) code = host::kAccessDenied;
        if (refusal != nullptr) *refusal = sole;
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
    try {
        std::string refused;
        const int code = walk_directory_path(path, directory, refused);
        if (refused_link != nullptr) *refused_link = std::move(refused);
        return code;
    } catch (...) {
        return host::kNotEnoughMemory;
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
    LinkWay way;
    const int code = walk_links(directory, name, rules.not_through, way);
    if (way.links > 0 && links_set_by(way, primitive::account()) && code != host::kAccessDenied) return 0;
    refused = code != 0 || !links_set_by(way, way.end.info.owner);
    return 0;
}

}  // namespace reconv::files
