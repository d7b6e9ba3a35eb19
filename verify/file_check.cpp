#include "verify/file_check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "verify/record_check.hpp"

namespace reconv::verify {

namespace {

namespace fs = std::filesystem;

std::string in_dir(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + std::string(name);
}

// Only an ordinary file (links followed) counts as present, as for the programs.
std::optional<std::uintmax_t> regular_file_size(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

std::string records(std::uintmax_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

// Reads fixed-size records one at a time.
class RecordStream {
public:
    RecordStream(const std::string& path, std::size_t record_size)
        : stream_(path, std::ios::binary), record_(record_size) {}
    bool is_open() const { return stream_.is_open(); }
    const std::uint8_t* next() {
        stream_.read(reinterpret_cast<char*>(record_.data()), static_cast<std::streamsize>(record_.size()));
        return stream_.gcount() == static_cast<std::streamsize>(record_.size()) ? record_.data() : nullptr;
    }

private:
    std::ifstream stream_;
    std::vector<std::uint8_t> record_;
};

// Whether both files hold the same bytes; false also when either cannot be read to its end.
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
        if (got != b.gcount() || !std::equal(a_block.begin(), a_block.begin() + got, b_block.begin())) return false;
        if (got == 0 || a.eof() || b.eof()) return a.eof() && b.eof();
    }
}

}  // namespace

FileReport check_file(const std::string& old_dir, const std::string& new_dir, const DataFileKind& kind) {
    const std::string name(kind.data_name);
    const std::string old_path = in_dir(old_dir, kind.data_name);
    const std::string new_path = in_dir(new_dir, kind.data_name);
    const std::optional<std::uintmax_t> old_size = regular_file_size(old_path);
    const std::optional<std::uintmax_t> new_size = regular_file_size(new_path);

    if (!old_size && !new_size) return {Verdict::absent, name + ": in neither directory, nothing to check"};
    if (!old_size) return {Verdict::mismatch, name + ": missing from the old directory, but present in the new one"};
    if (!new_size) return {Verdict::mismatch, name + ": missing from the new directory"};

    if (*old_size % kind.old_record_size != 0) {
        return {Verdict::mismatch, name + ": the old file's " + std::to_string(*old_size) +
                                       " bytes are not a whole number of " + std::to_string(kind.old_record_size) +
                                       "-byte records, so it was never converted"};
    }
    // A new file still in the old layout: the migration never converted it.
    const std::string not_converted = ": still in the old layout, never converted";
    if (*new_size == *old_size && *new_size != 0 && same_bytes(old_path, new_path)) {
        return {Verdict::mismatch, name + ": the new file is byte for byte the old one" + not_converted};
    }
    if (*new_size % kind.old_record_size == 0 && *new_size % kind.new_record_size != 0) {
        return {Verdict::mismatch, name + ": the new file's " + std::to_string(*new_size) + " bytes are " +
                                       records(*new_size / kind.old_record_size) + " of " +
                                       std::to_string(kind.old_record_size) + " bytes, not a whole number of " +
                                       std::to_string(kind.new_record_size) + "-byte records" + not_converted};
    }
    if (*new_size % kind.new_record_size != 0) {
        return {Verdict::mismatch, name + ": the new file's " + std::to_string(*new_size) +
                                       " bytes are not a whole number of " + std::to_string(kind.new_record_size) +
                                       "-byte records"};
    }
    const std::uintmax_t count = *old_size / kind.old_record_size;
    const std::uintmax_t new_count = *new_size / kind.new_record_size;
    if (count != new_count) {
        return {Verdict::mismatch,
                name + ": " + records(count) + " in the old file, " + std::to_string(new_count) + " in the new one"};
    }

    RecordStream old_records(old_path, kind.old_record_size);
    RecordStream new_records(new_path, kind.new_record_size);
    if (!old_records.is_open() || !new_records.is_open()) {
        const std::string& path = old_records.is_open() ? new_path : old_path;
        return {Verdict::unreadable, name + ": cannot read " + path + ": " + std::strerror(errno)};
    }
    for (std::uintmax_t record = 1; record <= count; ++record) {
        const std::uint8_t* old_record = old_records.next();
        const std::uint8_t* new_record = new_records.next();
        if (old_record == nullptr || new_record == nullptr) {
            return {Verdict::unreadable, name + ": reading record " + std::to_string(record) + " failed"};
        }
        if (const std::optional<Mismatch> wrong = check_record(kind, old_record, new_record)) {
            return {Verdict::mismatch, name + ": record " + std::to_string(record) + " of " + std::to_string(count) +
                                           " differs at new offset " + std::to_string(wrong->new_offset) + ", " +
                                           wrong->field + ": expected " + wrong->expected + ", found " + wrong->found};
        }
    }
    return {Verdict::match, name + ": " + records(count) + " checked, all match"};
}

}  // namespace reconv::verify
