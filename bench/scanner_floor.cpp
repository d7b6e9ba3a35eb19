// The scanner's floor: what reconv1 costs without its own work.
//
//   scanner_floor DIR GROUP_BYTES AREA_BYTES NODE_BYTES
//
// For each data file in turn, with the host calls the scanner makes and in its order:
// opens the data file, makes its value file anew, reads the old records in the reads the
// scanner makes (as many whole records as one read of the record reader takes), hands the
// value-file writer text of the given size spread over the reads as the records are, so
// that its transfers are the scanner's, gives the value file the data file's owner and
// permissions, syncs and closes it, and syncs the directory. No number is written as
// text: the bytes are blanks. The value files are replaced by meaningless content, so it
// runs on a scratch copy only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "bench/floor_check.hpp"
#include "files/file_rules.hpp"
#include "files/owner_and_permissions.hpp"
#include "host/host.hpp"
#include "records/data_files.hpp"
#include "records/record_reader.hpp"
#include "valuefile/value_file_writer.hpp"

namespace {

using namespace reconv;
using bench::check;

void scan_without_numbers(host::Handle dir, const DataFileKind& kind, std::uint64_t text_bytes) {
    host::Handle data = host::kNoHandle, values = host::kNoHandle;
    host::FileInfo data_info;
    check(files::open_existing(dir, kind.data_name, host::Access::read_write, data, &data_info), "open",
          kind.data_name);
    check(files::create_new(dir, kind.value_name, values, {&data_info, 1}, true), "create", kind.value_name);
    const std::uint64_t records = data_info.size / kind.old_record_size;

    ValueFileWriter writer(values, kind.value_name);
    const std::size_t read_size = RecordReader::records_per_read(kind.old_record_size) * kind.old_record_size;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(read_size);
    // Blanks to hand on, a read's worth at a time.
    const std::size_t text_most = ValueFileWriter::kBufferSize;
    const auto text = std::make_unique<char[]>(text_most);
    std::memset(text.get(), ' ', text_most);
    std::uint64_t read = 0, handed = 0;
    while (read < records) {
        const std::uint64_t left = (records - read) * kind.old_record_size;
        const std::size_t wanted = left < read_size ? static_cast<std::size_t>(left) : read_size;
        std::size_t got = 0;
        check(host::read(data, buffer.get(), wanted, got), "read", kind.data_name);
        read += got / kind.old_record_size;
        for (const std::uint64_t due = text_bytes * read / records; handed < due;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(due - handed, text_most));
            writer.write_lines({text.get(), piece});
            handed += piece;
        }
        if (got < wanted) break;
    }
    writer.finish();
    // As the scanner finishes its value file: owner, bits and access list, the sync, the close.
    check(files::adopt_owner_and_permissions(values, data_info, data), "give the owner to", kind.value_name);
    check(host::sync(values), "sync", kind.value_name);
    check(host::close(values), "close", kind.value_name);
    check(host::close(data), "close", kind.data_name);
    check(host::sync_directory(dir), "sync directory of", kind.data_name);
}

}  // namespace

int main(int argc, char** argv) {
    bench::floor_name = "scanner_floor";
    if (argc != 5) {
        std::fprintf(stderr, "usage: scanner_floor DIR GROUP_BYTES AREA_BYTES NODE_BYTES\n");
        return 2;
    }
    host::Handle dir = host::kNoHandle;
    check(host::open_directory(argv[1], dir), "open directory", argv[1]);
    // The directory stays open to the end, as the scanner's does.
    for (std::size_t f = 0; f < data_file_kinds().size(); ++f)
        scan_without_numbers(dir, data_file_kinds()[f], std::strtoull(argv[2 + f], nullptr, 10));
    return 0;
}
