#include "files/path_walk.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/link_rule.hpp"
#include "files/nothing_there.hpp"
#include "host/ascii_case.hpp"
#include "host/file_primitives.hpp"
#include "host/platform_codes.hpp"

namespace reconv::files {
namespace {

using host::Entry;
using host::Handle;
using host::Kind;
using host::kNoHandle;
using host::OwnedHandle;
namespace primitive = host::primitive;

// A link met on the way, until the walk has reached what it leads to.
struct LinkMet {
    std::uint32_t owner = 0;
    std::string named;           // as the walk reached it, for the line that refuses it
    bool way_searchable = true;  // every directory its path passed so far, searchable by its owner
};

// A path walked one component at a time: the one given, or one that a link holds.
struct PathPart {
    std::string path;
    std::size_t next = 0;  // where its next component starts
    int link = -1;         // the link whose path this is; -1 for the path given
};

std::string joined(std::string_view directory, std::string_view name) {
    std::string text(directory);
    if (!text.empty() && !host::is_separator(text.back())) text += host::separator();
    return text.append(name);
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

class Walker {
public:
    Walker(Handle from, const WalkRules& rules) noexcept : from_(from), at_(from), rules_(rules) {}

    Walk run(std::string_view path) {
        // An empty path names nothing: never the directory the walk would start from.
        if (path.empty()) return ended(host::kFileNotFound, Walk::End::nothing_there);
        if (from_ == kNoHandle) {
            const std::size_t root = primitive::root_length(path);
            if (const int code = primitive::open_walk_start(path, root, owned_.receive())) return ended(code);
            at_ = owned_.get();
            where_ = path.substr(0, root);
            parts_.push_back({std::string(path), root, -1});
        } else {
            parts_.push_back({std::string(path), 0, -1});
        }
        while (!parts_.empty()) {
            const std::string name = next_component(parts_.back());
            std::optional<Walk> ended_here = name.empty() ? end_of_part() : name == "." ? std::nullopt : step(name);
            if (ended_here) return std::move(*ended_here);
        }
        return at_directory();
    }

private:
    bool components_left() const noexcept {
        return std::any_of(parts_.begin(), parts_.end(), [](const PathPart& part) {
            return std::any_of(part.path.begin() + static_cast<std::ptrdiff_t>(part.next), part.path.end(),
                               [](char c) { return !host::is_separator(c); });
        });
    }

    // The links whose paths the walk is in, outermost first.
    std::vector<LinkMet*> pending() {
        std::vector<LinkMet*> links;
        for (const PathPart& part : parts_)
            if (part.link >= 0) links.push_back(&links_[static_cast<std::size_t>(part.link)]);
        return links;
    }

    static Walk ended(int code, Walk::End end = Walk::End::failed) {
        Walk walk;
        walk.end = end;
        walk.code = code;
        return walk;
    }

    static Walk refused(const LinkMet& link) {
        Walk walk = ended(host::kAccessDenied, Walk::End::refused_link);
        walk.refused_link = link.named;
        return walk;
    }

    // A step that failed: inside another account's link, refused whatever the failure
    // says, so that nothing of what lies behind the link is told.
    Walk failed(int code, bool looped = false) {
        for (const LinkMet* link : pending())
            if (!set_by_this_account(link->owner)) return refused(*link);
        Walk walk = ended(code, nothing_there(code) && !looped ? Walk::End::nothing_there : Walk::End::failed);
        walk.looped = looped;
        return walk;
    }

    // Every link whose path reached `entry` weighed by the rule: the first refused, or none.
    std::optional<Walk> weighed_against(const Entry& entry) {
        for (const LinkMet* link : pending())
            if (!link_trusted(link->owner, entry.info.owner, link->way_searchable)) return refused(*link);
        return std::nullopt;
    }

    // The walk ends at `entry`, which is no directory, or is one that did not open (`code`).
    Walk at_entry(const Entry& entry, int code = 0) {
        if (std::optional<Walk> refusal = weighed_against(entry)) return std::move(*refusal);
        Walk walk = ended(code, code != 0 ? Walk::End::not_opened : Walk::End::other);
        walk.entry = entry;
        return walk;
    }

    // A link's path walked to its end: `at_` is what the link leads to.
    std::optional<Walk> end_of_part() {
        if (parts_.back().link >= 0) {
            Entry reached;
            if (const int code = host::look(at_, reached)) return failed(code);
            const LinkMet& link = links_[static_cast<std::size_t>(parts_.back().link)];
            if (!link_trusted(link.owner, reached.info.owner, link.way_searchable)) return refused(link);
        }
        parts_.pop_back();
        return std::nullopt;
    }

    // Whether `name`, reached through a link, is one no link may lead to in the directory
    // the walk started from. A directory that cannot be looked at may be that one.
    bool forbidden(std::string_view name) {
        if (rules_.not_through.empty() || from_ == kNoHandle || pending().empty()) return false;
        if (!std::any_of(rules_.not_through.begin(), rules_.not_through.end(),
                         [&](std::string_view n) { return equal_ignoring_case(n, name); }))
            return false;
        if (!home_ && host::look(from_, home_.emplace()) != 0) home_.reset();
        Entry there;
        return !home_ || host::look(at_, there) != 0 || there.info.same_file(home_->info);
    }

    // Each link whose path passes the directory the walk stands in asks whether its owner
    // may search it. This account's own links need not ask.
    void note_the_search_here() {
        for (LinkMet* link : pending()) {
            if (link->way_searchable && !set_by_this_account(link->owner))
                link->way_searchable = could_search(at_, link->owner);
        }
    }

    std::optional<Walk> step(const std::string& name) {
        if (forbidden(name)) return refused(*pending().front());
        note_the_search_here();
        const bool last = !components_left();
        // What a look ends at is looked at before anything is opened: a file is never opened
        // here, a directory only to pass through.
        if (last && !rules_.open_for_reading) {
            Entry seen;
            if (const int code = host::look(at_, name, false, seen)) return failed(code);
            if (seen.kind == Kind::link) return follow(name);
            if (seen.kind != Kind::directory) return at_entry(seen);
        }
        OwnedHandle next;
        bool is_link = false;
        const bool for_reading = last && rules_.open_for_reading;
        if (const int code = primitive::open_step(at_, name, for_reading, next.receive(), is_link)) {
            // At the end: a file where a directory was asked for, or a directory that does not open.
            Entry seen;
            if (last && code != host::kFileNotFound && host::look(at_, name, false, seen) == 0 &&
                seen.kind != Kind::link)
                return at_entry(seen, seen.kind == Kind::directory ? code : 0);
            return failed(code);
        }
        if (is_link) return follow(name);
        owned_ = std::move(next);
        at_ = owned_.get();
        where_ = joined(where_, name);
        opened_for_reading_ = for_reading;
        return std::nullopt;
    }

    // The link `name` of where the walk stands: its path is walked next, from the root it
    // names, else from the link's own directory.
    std::optional<Walk> follow(const std::string& name) {
        if (links_.size() == primitive::kMostLinks) return failed(host::kPathNotFound, true);
        Entry link;
        primitive::LinkPath held;
        primitive::LinkOwners owners = primitive::LinkOwners::recorded;
        int code = host::look(at_, name, false, link);
        if (code == 0) code = primitive::read_link(at_, name, held, owners);
        if (code != 0) return failed(code);
        links_.push_back({link.info.owner, joined(where_, name)});
        if (owners == primitive::LinkOwners::none) return refused(links_.back());  // no owner to weigh
        std::string target(held.path());
        const std::size_t root = primitive::root_length(target);
        if (root > 0) {
            OwnedHandle start;
            if ((code = primitive::open_walk_start(target, root, start.receive())) != 0) return failed(code);
            owned_ = std::move(start);
            at_ = owned_.get();
            where_ = target.substr(0, root);
        }
        parts_.push_back({std::move(target), root, static_cast<int>(links_.size() - 1)});
        return std::nullopt;
    }

    // Every part walked: the walk stands in a directory.
    Walk at_directory() {
        // A path that ends in "." (or is only a root) leaves its directory opened to pass through.
        if (rules_.open_for_reading && !opened_for_reading_) {
            OwnedHandle again;
            bool is_link = false;
            if (const int code = primitive::open_step(at_, ".", true, again.receive(), is_link)) return failed(code);
            owned_ = std::move(again);
            at_ = owned_.get();
        }
        Walk walk = ended(0, Walk::End::directory);
        walk.entry.kind = Kind::directory;
        // The directory the walk started from stays its caller's: the walk's own is another handle on it.
        if (at_ == from_ && !owned_.is_open()) {
            bool is_link = false;
            if (const int code = primitive::open_step(from_, ".", rules_.open_for_reading, owned_.receive(), is_link))
                return failed(code);
        }
        walk.directory = std::move(owned_);
        return walk;
    }

    Handle from_;
    Handle at_;
    OwnedHandle owned_;  // `at_` where the walk opened it
    const WalkRules& rules_;
    std::string where_;
    std::vector<PathPart> parts_;
    std::vector<LinkMet> links_;
    std::optional<Entry> home_;  // the starting directory's own, looked at once a forbidden name is met
    bool opened_for_reading_ = false;
};

}  // namespace

Walk walk_path(Handle from, std::string_view path, const WalkRules& rules) noexcept {
    try {
        return Walker(from, rules).run(path);
    } catch (...) {
        Walk walk;
        walk.code = host::kNotEnoughMemory;
        return walk;
    }
}

}  // namespace reconv::files
