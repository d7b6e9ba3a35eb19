/*
 * Gathers text in one buffer and passes it to write_whole_units each time it is exactly full;
 * finish sends the remainder, so it comes after the last write_lines.
 */
#include "valuefile/value_file_writer.hpp"

#include <cstring>

#include "host/fatal.hpp"
#include "records/whole_units.hpp"

namespace reconv {

ValueFileWriter::ValueFileWriter(host::Handle handle, std::string_view name)
    : handle_(handle), name_(name), buffer_(std::make_unique<char[]>(kBufferSize)) {}

WriteFailure ValueFileWriter::flush() noexcept {
    const WriteFailure failure = write_whole_units(handle_, buffer_.get(), used_, kBlockSize);
    if (!failure) used_ = 0;
    return failure;
}

void ValueFileWriter::write_lines(std::string_view lines) {
    // A failed flush leaves used_ at kBufferSize, so without the test of pending_ the loop would
    // copy nothing and try the same write again.
    while (!lines.empty() && !pending_) {
        const std::size_t room = kBufferSize - used_;
        // Text longer than the room is split: with 65,530 of 65,536 bytes used, 6 go in now and
        // the rest after the flush.
        const std::size_t take = lines.size() < room ? lines.size() : room;
        std::memcpy(buffer_.get() + used_, lines.data(), take);
        used_ += take;
        lines.remove_prefix(take);
        if (used_ == kBufferSize) pending_ = flush();
    }
    if (pending_) end_on_write_failure(pending_, writing());
}

void ValueFileWriter::finish() {
    if (used_ > 0) {
        if (const WriteFailure failure = flush()) end_on_write_failure(failure, writing());
    }
}

}  // namespace reconv
