// The durable copy back: what reconv2 --restore costs without its checks.
//
//   durable_copy_back BACKUP DIR
//
// For each data file in turn, with the host calls the restore makes for its copy and in
// its order: opens the kept data file in BACKUP, creates the temporary file in DIR, copies
// the kept file into it in transfers of 1 MiB (with the writeback hints of the converter's
// new records), gives it the kept file's owner, permissions
// and times, looks at it and syncs it, puts it in the data file's place, closes it and
// syncs the directory. It opens no value file and no digest file, and reads nothing of
// the data file it replaces, which the restore reads whole to know it unchanged since its
// conversion. The data files are replaced without a check, so it runs on a scratch copy
// only.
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
#include "records/writeback.hpp"

namespace {

using namespace reconv;
using bench::check;

constexpr std::size_t kTransfer = 1024 * 1024;

void copy_back(host::Handle backup, host::Handle dir, const DataFileKind& kind, std::uint8_t* buffer) {
    host::Handle kept = host::kNoHandle, temp = host::kNoHandle;
    host::FileInfo kept_info, data_info;
    check(
        files::open_existing(backup, kind.data_name, host::Access::read_only, kept, &kept_info, {files::Links::never}),
        "open", kind.data_name);
    // The restore's data file is open then; its entry is what the new file must not take.
    check(host::named_file_info(dir, kind.data_name, data_info), "look at", kind.data_name);
    check(files::create_new(dir, kind.temp_name, temp, {&data_info, 1}), "create", kind.temp_name);
    Writeback writeback(temp);
    for (;;) {
        std::size_t got = 0;
        check(host::read(kept, buffer, kTransfer, got), "read", kind.data_name);
        if (got != 0) check(host::write_all(temp, buffer, got), "write", kind.temp_name);
        writeback.written(got);
        if (got < kTransfer) break;
    }
    // As the restore finishes its copy: owner, bits and times, a look, the sync.
    check(files::adopt_owner_and_permissions(temp, kept_info, kept), "give the owner to", kind.temp_name);
    check(host::adopt_times(temp, kept), "give the times to", kind.temp_name);
    host::FileInfo finished;
    check(host::file_info(temp, finished), "look at", kind.temp_name);
    check(host::sync(temp), "sync", kind.temp_name);
    check(host::close(kept), "close", kind.data_name);
    check(host::rename_replace(dir, kind.temp_name, kind.data_name), "rename", kind.temp_name);
    check(host::close(temp), "close", kind.temp_name);
    check(host::sync_directory(dir), "sync directory of", kind.data_name);
}

}  // namespace

int main(int argc, char** argv) {
    bench::floor_name = "durable_copy_back";
    if (argc != 3) {
        std::fprintf(stderr, "usage: durable_copy_back BACKUP DIR\n");
        return 2;
    }
    host::Handle backup = host::kNoHandle, dir = host::kNoHandle;
    check(host::open_directory(argv[1], backup), "open directory", argv[1]);
    check(host::open_directory(argv[2], dir), "open directory", argv[2]);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kTransfer);
    for (const DataFileKind& kind : data_file_kinds()) copy_back(backup, dir, kind, buffer.get());
    return 0;
}
