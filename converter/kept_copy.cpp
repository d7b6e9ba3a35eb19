#include "converter/kept_copy.hpp"

#include <memory>
#include <new>

#include "host/platform_codes.hpp"

namespace reconv {
namespace {

int copy_content(host::Handle from, host::Handle to, std::uint64_t& copied) {
    constexpr std::size_t kBlock = 1024 * 1024;
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block) return host::kNotEnoughMemory;
    copied = 0;
    for (;;) {
        std::size_t got = 0;
        if (const int code = host::read(from, block.get(), kBlock, got)) return code;
        for (std::size_t done = 0; done < got;) {
            std::size_t written = 0;
            if (const int code = host::write(to, block.get() + done, got - done, written)) return code;
            if (written == 0) return host::kDiskFull;
            done += written;
        }
        copied += got;
        if (got < kBlock) return 0;
    }
}

}  // namespace

int copy_whole_file(host::Handle from, const host::FileInfo& like, NewFile& to, std::uint64_t& copied) {
    if (const int code = copy_content(from, to.handle(), copied)) return code;
    return to.finish(like, from, NewFile::Times::of_the_original).platform_code;
}

}  // namespace reconv
