/*
 * Looks up, compares and reads data files by path, reporting file errors through return values.
 */
#include "verify/data_file_reading.hpp"

#include <algorithm>
#include <filesystem>

namespace reconv::verify {

namespace fs = std::filesystem;

std::optional<std::uintmax_t> regular_file_size(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

bool same_bytes(const std::string& a_path, const std::string& b_path) {
    std::ifstream a(a_path, std::ios::binary);
    std::ifstream b(b_path, std::ios::binary);
    if (!a.is_open() || !b.is_open()) return false;
    std::vector<char> a_block(64 * 1024);
    std::vector<char> b_block(a_block.size());
    for (;;) {
        a.read(a_block.data(), static_cast<std::streamsize>(a_block.size()));
        b.read(b_block.data(), static_cast<std::streamsize>(b_block.size()));
        const std::streamsize got = a.gcount();
        // The counts are compared first, so that only bytes both reads delivered are looked at,
        // not leftovers of the previous block.
        if (got != b.gcount() || !std::equal(a_block.begin(), a_block.begin() + got, b_block.begin())) return false;
        // Two equal files of exactly 65536 bytes reach their end only on the second read, which
        // gets 0 bytes. A failed read gets 0 bytes without eof, which makes the result false.
        if (got == 0 || a.eof() || b.eof()) return a.eof() && b.eof();
    }
}

RecordStream::RecordStream(const std::string& path, std::size_t record_size)
    : stream_(path, std::ios::binary), record_(record_size) {}

const std::uint8_t* RecordStream::next() {
    stream_.read(reinterpret_cast<char*>(record_.data()), static_cast<std::streamsize>(record_.size()));
    // A partial record counts as the end: with 100-byte records in a 250-byte file, the third call
    // returns nullptr.
    return stream_.gcount() == static_cast<std::streamsize>(record_.size()) ? record_.data() : nullptr;
}

}  // namespace reconv::verify
