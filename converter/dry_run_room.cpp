#include "converter/dry_run_room.hpp"

#include <algorithm>

#include "converter/digest_file.hpp"
#include "files/file_rules.hpp"
#include "files/new_file_room.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"

namespace reconv {
namespace {

std::int64_t as_count(std::uint64_t n) noexcept {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
}

// What stays free of `available` once `taken` is counted.
std::uint64_t left_of(std::uint64_t available, std::int64_t taken) noexcept {
    if (taken <= 0) return available + static_cast<std::uint64_t>(-taken);
    return available > static_cast<std::uint64_t>(taken) ? available - static_cast<std::uint64_t>(taken) : 0;
}

// The new files a step makes on one file system, together: what must be free for them
// (each one's making needs its passing room in turn, never all at once), and what they take.
struct Making {
    std::uint64_t needed = 0, kept = 0, inodes = 0;
    bool margin = false;  // one of them takes more than its whole blocks

    void add(const files::NewFileRoom& room) noexcept {
        kept += room.kept();
        passing = std::max(passing, room.passing);
        needed = kept + passing;
        inodes += room.inodes;
        margin |= room.margin() != 0;
    }

private:
    std::uint64_t passing = 0;
};

// The directory the backup directory's text names, where it is not made yet: its parent
// (walked as the backup itself is), in which the real run makes it.
host::OwnedHandle parent_of_missing(const std::string& text) {
    std::string path = host::without_trailing_separator(text);
    while (!path.empty() && !host::is_separator(path.back())) path.pop_back();
    host::OwnedHandle parent;
    if (files::open_directory_path(path.empty() ? std::string(".") : path, parent.receive()) != 0) return {};
    return parent;
}

bool same_file_system(host::Handle a, host::Handle b) noexcept {
    host::Entry one, other;
    return host::look(a, one) == 0 && host::look(b, other) == 0 && one.info.device == other.info.device;
}

// What the file system that `facts` tell of lacks for `making` once what the files before
// took there is counted; `shape` says where and for what.
std::optional<NoRoom> lacks(const host::SpaceFacts& facts, const Making& making, NoRoom shape, std::int64_t taken_bytes,
                            std::int64_t taken_inodes) {
    const std::uint64_t free = left_of(facts.available, taken_bytes);
    if (making.needed > free) {
        shape.of = NoRoom::Of::bytes;
        shape.in_all = making.needed;
        shape.free = free;
        shape.file_system_takes_more = making.margin;
        return shape;
    }
    const std::uint64_t inodes_free = left_of(facts.inodes_available, taken_inodes);
    if (making.inodes > inodes_free) {
        shape.of = NoRoom::Of::inodes;
        shape.needed = 1;
        shape.in_all = making.inodes;
        shape.free = inodes_free;
        shape.file_system_takes_more = false;
        return shape;
    }
    return std::nullopt;
}

}  // namespace

DryRunRoom::Count& DryRunRoom::Count::operator+=(const Count& other) noexcept {
    bytes += other.bytes;
    inodes += other.inodes;
    return *this;
}

std::optional<NoRoom> DryRunRoom::lacking(const DataFileStep& file, std::uint64_t new_bytes, std::uint64_t value_bytes,
                                          const BackupDirectory& backup) {
    next_data_ = next_backup_ = {};
    next_backup_made_ = false;
    host::SpaceFacts here;
    if (host::space_facts(file.dir().handle, here) != 0) return std::nullopt;

    const bool keeping = backup.use == BackupDirectory::Use::keep;
    host::OwnedHandle parent;
    host::Handle kept_in = keeping ? backup.kept.handle : host::kNoHandle;
    const bool to_be_made = keeping && kept_in == host::kNoHandle && !backup_made_;
    if (keeping && kept_in == host::kNoHandle) {
        parent = parent_of_missing(backup.kept.text);
        kept_in = parent.get();
    }
    const bool beside = keeping && kept_in != host::kNoHandle && same_file_system(file.dir().handle, kept_in);

    // The data directory's file system: the new file; with the backup on it, the value
    // file's copy, the digest file and the backup directory where it is to be made. The old file's room
    // comes back once the new one has its name, but where the backup keeps it as a second
    // name, or another name holds it still.
    Making making;
    making.add(files::new_file_room(here, new_bytes));
    if (beside) making.add(files::new_file_room(here, value_bytes));
    if (beside) making.add(files::new_file_room(here, digest_file_size(file.kind())));
    if (beside && to_be_made) making.add(files::new_file_room(here, 1));
    NoRoom shape;
    shape.needed = new_bytes;
    shape.value_file_copy = beside;
    shape.digest_file = beside;
    shape.backup_made = beside && to_be_made;
    if (std::optional<NoRoom> no_room = lacks(here, making, shape, data_.bytes, data_.inodes)) return no_room;
    next_data_ = {as_count(making.kept), as_count(making.inodes)};
    if (!keeping || !beside) {
        std::uint64_t old_room = 0;
        if (file.info().links == 1 && host::allocated_size(file.handle(), old_room) == 0)
            next_data_ += {-as_count(old_room), here.inodes != 0 ? -1 : 0};
    }
    next_backup_made_ = to_be_made;
    if (!keeping || beside || kept_in == host::kNoHandle) return std::nullopt;

    // The backup's own file system: a copy of the data file and one of its value file, the
    // digest file, and the backup directory itself where it is to be made.
    host::SpaceFacts there;
    if (host::space_facts(kept_in, there) != 0) return std::nullopt;
    Making copies;
    copies.add(files::new_file_room(there, file.info().size));
    copies.add(files::new_file_room(there, value_bytes));
    copies.add(files::new_file_room(there, digest_file_size(file.kind())));
    if (to_be_made) copies.add(files::new_file_room(there, 1));
    NoRoom kept_shape;
    kept_shape.on = NoRoom::On::backup;
    kept_shape.needed = file.info().size + value_bytes;
    kept_shape.digest_file = true;
    kept_shape.backup_made = to_be_made;
    if (std::optional<NoRoom> no_room = lacks(there, copies, kept_shape, backup_.bytes, backup_.inodes)) return no_room;
    next_backup_ = {as_count(copies.kept), as_count(copies.inodes)};
    return std::nullopt;
}

void DryRunRoom::converted() noexcept {
    data_ += next_data_;
    backup_ += next_backup_;
    backup_made_ |= next_backup_made_;
    next_data_ = next_backup_ = {};
    next_backup_made_ = false;
}

}  // namespace reconv
