#include "verify/data_file_reading.hpp"

#include <algorithm>

#include "files/entry_kind.hpp"
#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"

namespace reconv::verify {

namespace {

// Reads until `size` bytes or the end; false on a failed read.
bool read_block(host::Handle file, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
    return host::read(file, buffer, size, got) == 0;
}

}  // namespace

OpenedDataFile::OpenedDataFile(host::Handle directory, int directory_code, std::string_view name) {
    code_ = directory_code != 0 ? directory_code
                                : files::open_existing(directory, name, host::Access::read_only, file_.receive(),
                                                       &info_, kDataFileRules);
    if (files::nothing_there(code_)) absent_ = true;
    // A directory under the name is no data file, as for the programs; it is looked at
    // itself, not through a link.
    else if (code_ != 0 && directory_code == 0 &&
             files::entry_type(directory, name, false) == files::EntryType::directory)
        absent_ = true;
}

bool same_bytes(const OpenedDataFile& a, const OpenedDataFile& b) {
    if (!a.opened() || !b.opened()) return false;
    std::vector<std::uint8_t> a_block(64 * 1024);
    std::vector<std::uint8_t> b_block(a_block.size());
    for (;;) {
        std::size_t a_got = 0, b_got = 0;
        if (!read_block(a.handle(), a_block.data(), a_block.size(), a_got) ||
            !read_block(b.handle(), b_block.data(), b_block.size(), b_got))
            return false;
        if (a_got != b_got ||
            !std::equal(a_block.begin(), a_block.begin() + static_cast<std::ptrdiff_t>(a_got), b_block.begin()))
            return false;
        if (a_got < a_block.size()) return true;  // both at their ends
    }
}

RecordStream::RecordStream(const OpenedDataFile& file, std::size_t record_size)
    : handle_(file.handle()), record_(record_size) {}

const std::uint8_t* RecordStream::next() {
    if (handle_ == host::kNoHandle) return nullptr;
    std::size_t got = 0;
    if (!read_block(handle_, record_.data(), record_.size(), got) || got != record_.size()) return nullptr;
    return record_.data();
}

}  // namespace reconv::verify
