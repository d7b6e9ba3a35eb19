// The durable-copy floor: what reconv2 costs without its own work.
//
//   durable_copy DIR
//
// For each data file in turn, with the host calls the converter makes and in its order:
// opens the data file, creates its temporary file, reads the old records one chunk of the
// converter's record loop at a time (as many records as one transfer of the record writer
// takes), writes as many bytes as the chunk's new records take through the record writer
// itself, from the front of the same buffer (with its writeback hints), gives the
// temporary file the data file's owner and permissions, syncs and closes it, puts it in
// the data file's place and syncs the directory. No value file, no parsing, no record
// building, and no second handle on the old file: the rename lets it go, as it did before
// the converter had its helper for that. The data files are replaced by meaningless
// content, so it runs on a scratch copy only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "bench/floor_check.hpp"
#include "files/file_rules.hpp"
#include "files/owner_and_permissions.hpp"
#include "host/host.hpp"
#include "records/data_files.hpp"
#include "records/record_writer.hpp"

namespace {

using namespace reconv;
using bench::check;

void copy_durably(host::Handle dir, const DataFileKind& kind) {
    host::Handle data = host::kNoHandle, temp = host::kNoHandle;
    host::FileInfo data_info;
    check(files::open_existing(dir, kind.data_name, host::Access::read_write, data, &data_info), "open",
          kind.data_name);
    check(files::create_new(dir, kind.temp_name, temp, {&data_info, 1}), "create", kind.temp_name);

    RecordWriter writer(temp, kind.new_record_size, kind.temp_name);
    const std::size_t read_size = writer.records_per_transfer() * kind.old_record_size;
    const auto records = std::make_unique_for_overwrite<std::uint8_t[]>(read_size);
    for (;;) {
        std::size_t got = 0;
        check(host::read(data, records.get(), read_size, got), "read", kind.data_name);
        writer.write(records.get(), got / kind.old_record_size);
        if (got < read_size) break;
    }
    check(host::close(data), "close", kind.data_name);

    // As the converter finishes its new file: owner and bits, a look, the sync.
    check(files::adopt_owner_and_permissions(temp, data_info), "give the owner to", kind.temp_name);
    host::FileInfo finished;
    check(host::file_info(temp, finished), "look at", kind.temp_name);
    check(host::sync(temp), "sync", kind.temp_name);
    check(host::rename_replace(dir, kind.temp_name, kind.data_name), "rename", kind.temp_name);
    check(host::close(temp), "close", kind.temp_name);
    check(host::sync_directory(dir), "sync directory of", kind.data_name);
}

}  // namespace

int main(int argc, char** argv) {
    bench::floor_name = "durable_copy";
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
