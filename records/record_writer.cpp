#include "records/record_writer.hpp"

#include <algorithm>
#include <utility>

#include "files/owner_and_permissions.hpp"
#include "host/fatal.hpp"
#include "records/whole_units.hpp"

namespace reconv {

RecordWriter::RecordWriter(host::Handle handle, std::size_t record_size, std::string_view name) noexcept
    : handle_(handle), name_(name), record_size_(record_size) {}

std::size_t RecordWriter::records_per_transfer() const noexcept {
    return std::max<std::size_t>(1, kBufferSize / record_size_);
}

void RecordWriter::write(const std::uint8_t* records, std::size_t count) noexcept {
    if (count == 0 || handle_ == host::kNoHandle) return;  // nothing, or a dry run's writer
    const std::size_t bytes = count * record_size_;
    // The file now ends where a failed transfer left it.
    if (const WriteFailure failure = write_whole_units(handle_, records, bytes, record_size_))
        end_on_write_failure(failure, {fatal::Doing::writing, name_});
    written_ += bytes;
    start_writeback();
}

void RecordWriter::write_before_ending(const std::uint8_t* records, std::size_t count) noexcept {
    if (handle_ == host::kNoHandle) return;
    host::write_all(handle_, records, count * record_size_);
}

void RecordWriter::start_writeback() noexcept {
    // Left alone, the host keeps the whole new file in its cache and writes it only when
    // finish() syncs it, so the program would sit idle for all of it at the end. Asking for
    // each finished stretch to go to disk now lets the device work while records are
    // built. Only a hint: the sync at finish() still decides, and reports any failure.
    if (written_ - writeback_start_ < kWritebackStretch) return;
    host::start_writeback(handle_, writeback_start_, written_ - writeback_start_);
    writeback_start_ = written_;
}

host::FileInfo RecordWriter::finish(const host::FileInfo& like, host::Handle like_file) {
    fatal::io_check(files::adopt_owner_and_permissions(handle_, like, like_file), {fatal::Doing::creating, name_});
    host::FileInfo finished;
    fatal::io_check(host::file_info(handle_, finished), {fatal::Doing::writing, name_});
    fatal::io_check(host::sync(handle_), {fatal::Doing::syncing, name_});
    return finished;
}

host::Handle RecordWriter::release() noexcept { return std::exchange(handle_, host::kNoHandle); }

void RecordWriter::abandon() {
    fatal::io_check(host::close(handle_), {fatal::Doing::closing, name_});
    handle_ = host::kNoHandle;
}

}  // namespace reconv
