#include "valuefile/value_file_writer.hpp"

#include <cstring>

#include "host/fatal.hpp"
#include "records/whole_units.hpp"

namespace reconv {

ValueFileWriter::ValueFileWriter(host::Handle handle)
    : handle_(handle), buffer_(std::make_unique<char[]>(kBufferSize)) {}

unsigned ValueFileWriter::flush() noexcept {
    const unsigned failure = write_whole_units(handle_, buffer_.get(), used_, kBlockSize);
    if (failure == 0) used_ = 0;
    return failure;
}

void ValueFileWriter::write_line(std::string_view line) {
    while (!line.empty() && pending_ == 0) {
        const std::size_t room = kBufferSize - used_;
        const std::size_t take = line.size() < room ? line.size() : room;
        std::memcpy(buffer_.get() + used_, line.data(), take);
        used_ += take;
        line.remove_prefix(take);
        if (used_ == kBufferSize) pending_ = flush();
    }
    if (pending_ != 0) fatal::runtime_error(pending_);
}

void ValueFileWriter::close(const host::FileInfo& like) {
    if (used_ > 0) {
        if (const unsigned failure = flush()) fatal::runtime_error(failure);
    }
    fatal::io_check(host::adopt_owner_and_permissions(handle_, like));
    fatal::io_check(host::sync(handle_));
    fatal::io_check(host::close(handle_));
    handle_ = host::kNoHandle;
}

}  // namespace reconv
