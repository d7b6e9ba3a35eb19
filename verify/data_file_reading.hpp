// Reading the data files that reconv-verify compares, opened as the programs open a data
// file: by the directory's handle and the entry's name, only a regular file, through
// links of trusted owners only and never through the name of a file the programs write.
// A file it may not open so is never read: not one byte of it reaches a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "host/owned_handle.hpp"

namespace reconv::verify {

// One data file, opened for one reading from its start.
class OpenedDataFile {
public:
    // `name` in `directory`; where the directory itself did not open, `directory_code` is
    // its platform code, and the file shares that refusal.
    OpenedDataFile(host::Handle directory, int directory_code, std::string_view name);

    // Nothing stands under the name, or a link there leads nowhere; also a directory, which
    // the programs never take for a data file.
    bool absent() const noexcept { return absent_; }
    // Not 0 when something stands there that did not open by the programs' rules (not a
    // regular file, a link those rules refuse, no permission): the platform code.
    int refusal() const noexcept { return absent_ ? 0 : code_; }
    bool opened() const noexcept { return code_ == 0; }

    std::uint64_t size() const noexcept { return info_.size; }
    host::Handle handle() const noexcept { return file_.get(); }

private:
    host::OwnedHandle file_;
    host::FileInfo info_;
    int code_ = 0;
    bool absent_ = false;
};

// Whether both files hold the same bytes from where they stand to their ends; false also
// when either cannot be read to its end.
bool same_bytes(const OpenedDataFile& a, const OpenedDataFile& b);

// Reads fixed-size records one at a time.
class RecordStream {
public:
    RecordStream(const OpenedDataFile& file, std::size_t record_size);
    // The next whole record, or nullptr at the end or on a failed read. Valid until the next call.
    const std::uint8_t* next();

private:
    host::Handle handle_;
    std::vector<std::uint8_t> record_;
};

}  // namespace reconv::verify
