// Reading the data files that reconv-verify compares, by path: only an ordinary file
// (links followed) counts as present, as for the programs, and records come one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace reconv::verify {

// The size of the ordinary file at `path`; nothing when there is none.
std::optional<std::uintmax_t> regular_file_size(const std::string& path);

// Whether both files hold the same bytes; false also when either cannot be read to its end.
bool same_bytes(const std::string& a_path, const std::string& b_path);

// Reads fixed-size records one at a time.
class RecordStream {
public:
    RecordStream(const std::string& path, std::size_t record_size);
    bool is_open() const { return stream_.is_open(); }
    // The next whole record, or nullptr at the end or on a failed read. Valid until the next call.
    const std::uint8_t* next();

private:
    std::ifstream stream_;
    std::vector<std::uint8_t> record_;
};

}  // namespace reconv::verify
