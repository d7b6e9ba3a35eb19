/*
 * Reads records through one buffer: next() returns a pointer into it and has refill() load more
 * when less than a record is left. Refilling overwrites the buffer, so a record must be used
 * before the following call.
 */
#include "records/record_reader.hpp"

#include <algorithm>
#include <cstring>

#include "host/fatal.hpp"

namespace reconv {

// `record_size` must not be 0, since it divides here. A byte count too large for 64 bits becomes
// UINT64_MAX instead of wrapping to a small limit.
RecordReader::RecordReader(host::Handle handle, std::size_t record_size, std::string_view name, std::uint64_t records)
    : handle_(handle),
      name_(name),
      record_size_(record_size),
      // Whole records only, so a refill never has to move a partial one far.
      capacity_(records_per_read(record_size) * record_size),
      bytes_left_(records > UINT64_MAX / record_size ? UINT64_MAX : records * record_size) {
    buffer_ = std::make_unique<std::uint8_t[]>(capacity_);
}

bool RecordReader::refill() {
    if (at_end_) return false;
    const std::size_t kept = end_ - start_;
    std::memmove(buffer_.get(), buffer_.get() + start_, kept);
    start_ = 0;
    end_ = kept;
    const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - end_, bytes_left_));
    std::size_t got = 0;
    if (asked > 0)
        fatal::io_check(host::read(handle_, buffer_.get() + end_, asked, got), {fatal::Doing::reading, name_});
    end_ += got;
    bytes_left_ -= got;
    // host::read stops short only at the end of the file.
    if (got < capacity_ - kept || bytes_left_ == 0) at_end_ = true;
    // An incomplete record at the end is not handed out: next() returns nullptr.
    return end_ - start_ >= record_size_;
}

const std::uint8_t* RecordReader::next() {
    if (end_ - start_ < record_size_ && !refill()) return nullptr;
    const std::uint8_t* record = buffer_.get() + start_;
    start_ += record_size_;
    return record;
}

}  // namespace reconv
