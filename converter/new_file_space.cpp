#include "converter/new_file_space.hpp"

#include "files/new_file_room.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "program/failure_report.hpp"

namespace reconv {
namespace {

// The file system's room; nothing where the host cannot tell, and the reservation and the
// writes then find out.
std::optional<host::SpaceFacts> facts_of(const DataDirectory& dir) noexcept {
    host::SpaceFacts facts;
    if (host::space_facts(dir.handle, facts) != 0) return std::nullopt;
    return facts;
}

// The temporary file holds nothing yet: it goes, and the run ends for want of space.
[[noreturn]] void end_without_room(DataFileStep& file, std::uint64_t needed, std::optional<std::uint64_t> free,
                                   int code, host::SpaceShortage shortage) {
    end_on_failure(file.made().discard());
    failure_report::no_room(file.kind(), needed, free, code, shortage);
}

std::optional<std::uint64_t> free_of(const std::optional<host::SpaceFacts>& facts) noexcept {
    if (!facts) return std::nullopt;
    return facts->available;
}

}  // namespace

std::optional<NoRoom> take_new_file_space(DataFileStep& file, std::uint64_t value_bytes, const BackupDirectory& backup,
                                          DryRunRoom& room) {
    const DataDirectory& dir = file.dir();
    const DataFileKind& kind = file.kind();
    const std::uint64_t needed = file.records() * kind.new_record_size;
    if (file.dry_run()) return room.lacking(file, needed, value_bytes, backup);
    if (needed == 0) return std::nullopt;
    NewFile& made = file.made();
    std::optional<host::SpaceFacts> facts = facts_of(dir);
    // Where room is short, the old files this run let go may still hold theirs: they go
    // first, and the file system commits, before the count is looked at again.
    if (facts && facts->available < files::new_file_room(*facts, needed).needed()) {
        made.make_room();
        facts = facts_of(dir);
    }
    // Root's reserve is never counted: a file that cannot be real (a sparse one of many
    // gigabytes) must not fill the disk to its last block before it is refused.
    if (facts && needed > facts->available)
        end_without_room(file, needed, facts->available, host::kDiskFull, host::SpaceShortage::disk_full);
    if (const int code = made.reserve(needed)) {
        const host::SpaceShortage shortage = host::last_space_shortage();
        end_without_room(file, needed, free_of(facts_of(dir)), code, shortage);
    }
    return std::nullopt;
}

}  // namespace reconv
