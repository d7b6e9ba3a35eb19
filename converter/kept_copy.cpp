#include "converter/kept_copy.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "host/platform_codes.hpp"
#include "records/writeback.hpp"

namespace reconv {
namespace {

// Copies `size` bytes of `from`, from its start, to `to`; `short_of` where `from` ends
// before. What is written is handed to the device every few MiB, as the converter's new
// records are, so that the sync at the end finds little left to write. A failure is told
// as the reading of `from_name` or the writing of `to_name`.
fatal::HeldFailure copy_content(host::Handle from, std::string_view from_name, host::Handle to,
                                std::string_view to_name, std::uint64_t size, std::uint64_t& copied, bool& short_of,
                                BesideCopy* beside) {
    const fatal::Operation reading{fatal::Doing::reading, from_name}, writing{fatal::Doing::writing, to_name};
    constexpr std::size_t kBlock = 1024 * 1024;
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block) return fatal::HeldFailure::of(host::kNotEnoughMemory, reading);
    copied = 0;
    Writeback writeback(to);
    while (copied < size) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - copied));
        std::size_t got = 0;
        if (const int code = host::read(from, block.get(), wanted, got)) return fatal::HeldFailure::of(code, reading);
        for (std::size_t done = 0; done < got;) {
            std::size_t written = 0;
            if (const int code = host::write(to, block.get() + done, got - done, written))
                return fatal::HeldFailure::of(code, writing);
            if (written == 0) return fatal::HeldFailure::of(host::kDiskFull, writing);
            done += written;
        }
        copied += got;
        writeback.written(got);
        if (beside != nullptr) beside->transferred({block.get(), got});
        if (got < wanted) {
            short_of = true;
            return {};
        }
    }
    return {};
}

}  // namespace

int CopySource::open(host::Handle directory, std::string_view name, const files::OpenRules& rules,
                     const host::FileInfo& expected) {
    expected_ = expected;
    name_ = name;
    host::FileInfo opened;
    if (const int code =
            files::open_existing(directory, name, host::Access::read_only, file_.receive(), &opened, rules))
        return code;
    changed_ = !opened.unchanged_since(expected);
    return 0;
}

fatal::HeldFailure CopySource::copy_to(NewFile& to, std::uint64_t& copied, BesideCopy* beside) {
    bool short_of = false;
    if (fatal::HeldFailure failed =
            copy_content(file_.get(), name_, to.handle(), to.shown(), expected_.size, copied, short_of, beside))
        return failed;
    host::FileInfo now;
    if (const int code = host::file_info(file_.get(), now))
        return fatal::HeldFailure::of(code, {fatal::Doing::reading, name_});
    changed_ = short_of || !now.unchanged_since(expected_);
    if (changed_) return {};
    return to.finish(expected_, file_.get(), NewFile::Times::of_the_original);
}

}  // namespace reconv
