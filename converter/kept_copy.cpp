#include "converter/kept_copy.hpp"

#include <memory>
#include <new>

#include "files/owner_and_permissions.hpp"
#include "host/platform_codes.hpp"

namespace reconv {

int copy_durably(host::Handle from, const host::FileInfo& like, host::Handle to) {
    constexpr std::size_t kBlock = 1024 * 1024;
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block) return host::kNotEnoughMemory;
    for (;;) {
        std::size_t got = 0;
        if (const int code = host::read(from, block.get(), kBlock, got)) return code;
        for (std::size_t done = 0; done < got;) {
            std::size_t written = 0;
            if (const int code = host::write(to, block.get() + done, got - done, written)) return code;
            if (written == 0) return host::kDiskFull;
            done += written;
        }
        if (got < kBlock) break;
    }
    if (const int code = files::adopt_owner_and_permissions(to, like, from)) return code;
    // The times last: every write before them is a change of the copy's own.
    if (const int code = host::adopt_times(to, from)) return code;
    return host::sync(to);
}

}  // namespace reconv
