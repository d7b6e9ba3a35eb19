// The plain-read floor: what a dry run of reconv2 costs without its own work.
//
//   plain_read DIR
//
// For each data file in turn: opens the data file and its value file, reads the old
// records one chunk of the converter's record loop at a time (as many records as one
// transfer of the record writer takes) and the value file in the line reader's blocks of
// 64 KiB, and closes both. It parses nothing, builds no record and writes nothing, so it
// changes nothing in DIR.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "bench/floor_check.hpp"
#include "files/file_rules.hpp"
#include "host/host.hpp"
#include "records/data_files.hpp"
#include "records/record_writer.hpp"

namespace {

using namespace reconv;
using bench::check;

// Reads the whole of `file` in reads of `size` bytes into `buffer`.
void read_through(host::Handle file, std::uint8_t* buffer, std::size_t size, std::string_view name) {
    for (;;) {
        std::size_t got = 0;
        check(host::read(file, buffer, size, got), "read", name);
        if (got < size) return;
    }
}

void read_plainly(host::Handle dir, const DataFileKind& kind) {
    constexpr std::size_t kValueBlock = 64 * 1024;
    host::Handle data = host::kNoHandle, values = host::kNoHandle;
    check(files::open_existing(dir, kind.data_name, host::Access::read_only, data), "open", kind.data_name);
    check(files::open_existing(dir, kind.value_name, host::Access::read_only, values), "open", kind.value_name);
    const std::size_t records_per_chunk = RecordWriter::kBufferSize / kind.new_record_size;
    const std::size_t read_size = records_per_chunk * kind.old_record_size;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(read_size);
    read_through(data, buffer.get(), read_size, kind.data_name);
    read_through(values, buffer.get(), kValueBlock, kind.value_name);
    check(host::close(values), "close", kind.value_name);
    check(host::close(data), "close", kind.data_name);
}

}  // namespace

int main(int argc, char** argv) {
    bench::floor_name = "plain_read";
    if (argc != 2) {
        std::fprintf(stderr, "usage: plain_read DIR\n");
        return 2;
    }
    host::Handle dir = host::kNoHandle;
    check(host::open_directory(argv[1], dir), "open directory", argv[1]);
    for (const DataFileKind& kind : data_file_kinds()) read_plainly(dir, kind);
    return 0;
}
