#include "converter/new_file_space.hpp"

#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "program/failure_report.hpp"

namespace reconv {
namespace {

// The space the file system gives an account without privileges; nothing where the host
// cannot tell, and the reservation and the writes then find out.
std::optional<std::uint64_t> space_free(const DataDirectory& dir) noexcept {
    std::uint64_t bytes = 0;
    if (host::space_available(dir.handle, bytes) != 0) return std::nullopt;
    return bytes;
}

// The temporary file holds nothing yet: it goes, and the run ends for want of space.
[[noreturn]] void end_without_room(DataFileStep& file, std::uint64_t needed, std::optional<std::uint64_t> free,
                                   int code, host::SpaceShortage shortage) {
    end_on_failure(file.made().discard());
    failure_report::no_room(file.kind(), needed, free, code, shortage);
}

}  // namespace

std::optional<NoRoom> take_new_file_space(DataFileStep& file) {
    const DataDirectory& dir = file.dir();
    const DataFileKind& kind = file.kind();
    const std::uint64_t needed = file.records() * kind.new_record_size;
    if (needed == 0) return std::nullopt;
    // Root's reserve is never counted: a file that cannot be real (a sparse one of many
    // gigabytes) must not fill the disk to its last block before it is refused.
    if (const std::optional<std::uint64_t> free = space_free(dir); free && needed > *free) {
        if (file.dry_run()) return NoRoom{needed, *free};
        end_without_room(file, needed, free, host::kDiskFull, host::SpaceShortage::disk_full);
    }
    if (file.dry_run()) return std::nullopt;
    if (const int code = file.made().reserve(needed)) {
        const host::SpaceShortage shortage = host::last_space_shortage();
        end_without_room(file, needed, space_free(dir), code, shortage);
    }
    return std::nullopt;
}

}  // namespace reconv
