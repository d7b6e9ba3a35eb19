#include "records/record_writer.hpp"

#include <algorithm>
#include <cstring>

#include "host/fatal.hpp"
#include "records/whole_units.hpp"

namespace reconv {

RecordWriter::RecordWriter(host::Handle handle, std::size_t record_size, std::string_view name)
    : handle_(handle),
      name_(name),
      record_size_(record_size),
      capacity_(std::max<std::size_t>(1, kBufferSize / record_size) * record_size),
      buffer_(std::make_unique<std::uint8_t[]>(capacity_)) {
    fatal::set_exit_hook(&RecordWriter::write_out_on_exit, this);
}

RecordWriter::~RecordWriter() { fatal::set_exit_hook(nullptr, nullptr); }

void RecordWriter::append(const std::uint8_t* records, std::size_t count) {
    if (handle_ == host::kNoHandle) return;  // a dry run's writer: nothing is kept
    std::size_t bytes = count * record_size_;
    while (bytes > 0) {
        if (used_ == capacity_) flush();
        const std::size_t part = std::min(bytes, capacity_ - used_);
        std::memcpy(buffer_.get() + used_, records, part);
        used_ += part;
        records += part;
        bytes -= part;
    }
}

void RecordWriter::flush() {
    if (used_ == 0) return;
    if (const WriteFailure failure = write_whole_units(handle_, buffer_.get(), used_, record_size_)) {
        // The file now ends where the failed transfer left it; nothing is written again.
        fatal::set_exit_hook(nullptr, nullptr);
        end_on_write_failure(failure, {fatal::Doing::writing, name_});
    }
    written_ += used_;
    used_ = 0;
    start_writeback();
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
    flush();
    fatal::set_exit_hook(nullptr, nullptr);
    fatal::io_check(host::adopt_owner_and_permissions(handle_, like, like_file), {fatal::Doing::creating, name_});
    host::FileInfo finished;
    fatal::io_check(host::file_info(handle_, finished), {fatal::Doing::writing, name_});
    fatal::io_check(host::sync(handle_), {fatal::Doing::syncing, name_});
    fatal::io_check(host::close(handle_), {fatal::Doing::closing, name_});
    handle_ = host::kNoHandle;
    return finished;
}

void RecordWriter::abandon() {
    fatal::set_exit_hook(nullptr, nullptr);
    used_ = 0;
    fatal::io_check(host::close(handle_), {fatal::Doing::closing, name_});
    handle_ = host::kNoHandle;
}

void RecordWriter::write_out_on_exit(void* context) noexcept {
    auto* self = static_cast<RecordWriter*>(context);
    // Whatever the host refuses stays unwritten: the program is ending anyway, and the
    // message tells why.
    host::write_all(self->handle_, self->buffer_.get(), self->used_);
}

}  // namespace reconv
