#include "valuefile/value_file_writer.hpp"

#include <cstring>

#include "host/fatal.hpp"
#include "host/run_time_errors.hpp"

namespace reconv {

ValueFileWriter::ValueFileWriter(host::Handle handle)
    : handle_(handle), buffer_(std::make_unique<char[]>(kBufferSize)) {}

unsigned ValueFileWriter::flush() noexcept {
    // The buffer goes out as a run of 128-byte blocks, each a transfer of its own: a
    // transfer that stops at a block's edge leaves the next block to be tried on its own,
    // and the host's answer to that one decides (a full disk refuses it with its code).
    // Only a block written in part is a short write.
    std::size_t done = 0;
    while (done < used_) {
        std::size_t written = 0;
        const int code = host::write(handle_, buffer_.get() + done, used_ - done, written);
        if (code != 0) return fatal::runtime_error_number(code);
        done += written;
        if (done < used_ && (written == 0 || done % kBlockSize != 0)) return kShortWrite;
    }
    used_ = 0;
    return 0;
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
