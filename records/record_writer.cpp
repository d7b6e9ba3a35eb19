/*
 * Sends each batch of records to the file through write_whole_units, and counts it for writeback
 * only once all of it is written, since a failure ends the program first.
 */
#include "records/record_writer.hpp"

#include <algorithm>

#include "host/fatal.hpp"
#include "records/whole_units.hpp"

namespace reconv {

RecordWriter::RecordWriter(host::Handle handle, std::size_t record_size, std::string_view name) noexcept
    : handle_(handle), name_(name), record_size_(record_size), writeback_(handle) {}

std::size_t RecordWriter::records_per_transfer() const noexcept {
    // Records of 300 bytes give 3495 a transfer; one larger than the buffer divides to 0, raised
    // here to 1. The record size must not be 0.
    return std::max<std::size_t>(1, kBufferSize / record_size_);
}

void RecordWriter::write(const std::uint8_t* records, std::size_t count) noexcept {
    if (count == 0 || handle_ == host::kNoHandle) return;  // nothing, or a dry run's writer
    const std::size_t bytes = count * record_size_;
    // The file now ends where a failed transfer left it.
    if (const WriteFailure failure = write_whole_units(handle_, records, bytes, record_size_))
        end_on_write_failure(failure, {fatal::Doing::writing, name_});
    writeback_.written(bytes);
}

void RecordWriter::write_before_ending(const std::uint8_t* records, std::size_t count) noexcept {
    if (handle_ == host::kNoHandle) return;
    // The writeback is not told of these bytes: the program is about to end, so no later stretch
    // depends on its count.
    host::write_all(handle_, records, count * record_size_);
}

}  // namespace reconv
