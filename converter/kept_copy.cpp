#include "converter/kept_copy.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "host/platform_codes.hpp"

namespace reconv {
namespace {

// Copies `size` bytes of `from`, from its start, to `to`; `short_of` where `from` ends before.
int copy_content(host::Handle from, host::Handle to, std::uint64_t size, std::uint64_t& copied, bool& short_of) {
    constexpr std::size_t kBlock = 1024 * 1024;
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block) return host::kNotEnoughMemory;
    copied = 0;
    while (copied < size) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - copied));
        std::size_t got = 0;
        if (const int code = host::read(from, block.get(), wanted, got)) return code;
        for (std::size_t done = 0; done < got;) {
            std::size_t written = 0;
            if (const int code = host::write(to, block.get() + done, got - done, written)) return code;
            if (written == 0) return host::kDiskFull;
            done += written;
        }
        copied += got;
        if (got < wanted) {
            short_of = true;
            return 0;
        }
    }
    return 0;
}

}  // namespace

int CopySource::open(host::Handle directory, std::string_view name, const files::OpenRules& rules,
                     const host::FileInfo& expected) {
    expected_ = expected;
    host::FileInfo opened;
    if (const int code =
            files::open_existing(directory, name, host::Access::read_only, file_.receive(), &opened, rules))
        return code;
    changed_ = !opened.unchanged_since(expected);
    return 0;
}

int CopySource::copy_to(NewFile& to, std::uint64_t& copied) {
    bool short_of = false;
    if (const int code = copy_content(file_.get(), to.handle(), expected_.size, copied, short_of)) return code;
    host::FileInfo now;
    if (const int code = host::file_info(file_.get(), now)) return code;
    changed_ = short_of || !now.unchanged_since(expected_);
    if (changed_) return 0;
    return to.finish(expected_, file_.get(), NewFile::Times::of_the_original).platform_code;
}

}  // namespace reconv
