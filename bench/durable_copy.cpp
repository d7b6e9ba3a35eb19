// The durable-copy floor: what reconv2 costs without its own work.
//
//   durable_copy DIR
//
// For each data file in turn, with the host calls the converter makes and in its order:
// opens the data file, creates its temporary file, reads the old records in the
// converter's read transfers, writes as many bytes as the new records would take through
// a buffer of the record writer's size (with its writeback hints), gives the temporary
// file the data file's owner and permissions, syncs and closes it, puts it in the data
// file's place and syncs the directory. No value file, no parsing, no record building:
// each read's first bytes stand for its new records. The data files are replaced by
// meaningless content, so it runs on a scratch copy only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/host.hpp"
#include "records/data_files.hpp"
#include "records/record_writer.hpp"

namespace {

using namespace reconv;

// The converter's record loop reads this many old-record bytes at a time, in whole records.
constexpr std::size_t kReadBytes = 128 * 1024;

[[noreturn]] void fail(const char* what, std::string_view name, int code) {
    std::fprintf(stderr, "durable_copy: %s %.*s failed with code %d\n", what, static_cast<int>(name.size()),
                 name.data(), code);
    std::exit(1);
}

void check(int code, const char* what, std::string_view name) {
    if (code != 0) fail(what, name, code);
}

// The record writer's transfers: a full buffer of whole new records is written only when
// more come, and every 4 MiB written is handed to the device at once.
class Writer {
public:
    Writer(host::Handle file, std::size_t record_size, std::string_view name)
        : file_(file),
          name_(name),
          capacity_(std::max<std::size_t>(1, RecordWriter::kBufferSize / record_size) * record_size),
          buffer_(new std::uint8_t[capacity_]) {}

    void append(const std::uint8_t* bytes, std::size_t size) {
        while (size > 0) {
            if (used_ == capacity_) flush();
            const std::size_t part = std::min(size, capacity_ - used_);
            std::memcpy(buffer_.get() + used_, bytes, part);
            used_ += part;
            bytes += part;
            size -= part;
        }
    }

    void flush() {
        if (used_ == 0) return;
        std::size_t written = 0;
        check(host::write(file_, buffer_.get(), used_, written), "write to", name_);
        if (written != used_) fail("short write to", name_, 0);
        written_ += used_;
        used_ = 0;
        if (written_ - writeback_start_ >= RecordWriter::kWritebackStretch) {
            host::start_writeback(file_, writeback_start_, written_ - writeback_start_);
            writeback_start_ = written_;
        }
    }

private:
    host::Handle file_;
    std::string_view name_;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t writeback_start_ = 0;
};

void copy_durably(host::Handle dir, const DataFileKind& kind) {
    host::Handle data = host::kNoHandle, temp = host::kNoHandle;
    host::FileInfo data_info;
    check(host::open_existing(dir, kind.data_name, host::Access::read_write, data, &data_info), "open", kind.data_name);
    check(host::create_new(dir, kind.temp_name, temp, {&data_info, 1}), "create", kind.temp_name);

    const std::size_t read_size = std::max<std::size_t>(1, kReadBytes / kind.old_record_size) * kind.old_record_size;
    const auto records = std::make_unique<std::uint8_t[]>(read_size);
    Writer writer(temp, kind.new_record_size, kind.temp_name);
    for (;;) {
        std::size_t got = 0;
        check(host::read(data, records.get(), read_size, got), "read", kind.data_name);
        const std::size_t count = got / kind.old_record_size;
        writer.append(records.get(), count * kind.new_record_size);
        if (got < read_size) break;
    }
    check(host::close(data), "close", kind.data_name);

    writer.flush();
    check(host::adopt_owner_and_permissions(temp, data_info), "adopt owner for", kind.temp_name);
    check(host::sync(temp), "sync", kind.temp_name);
    check(host::close(temp), "close", kind.temp_name);
    check(host::rename_replace(dir, kind.temp_name, kind.data_name), "rename", kind.temp_name);
    check(host::sync_directory(dir), "sync directory of", kind.data_name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: durable_copy DIR\n");
        return 2;
    }
    host::Handle dir = host::kNoHandle;
    check(host::open_directory(argv[1], dir), "open directory", argv[1]);
    // The directory stays open to the end, as the converter's does.
    for (const DataFileKind& kind : data_file_kinds()) copy_durably(dir, kind);
    return 0;
}
