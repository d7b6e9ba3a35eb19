// Shows the decimal values of a data file's first records, as the old layout holds them
// (8-byte doubles) or the new one (6-byte reals, decoded exactly), for a look at what a
// migration did. Usage: show_records old|new DIR [COUNT]
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "numbers/real6.hpp"
#include "records/data_files.hpp"
#include "records/double_le.hpp"

namespace {

std::string shortest(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace reconv;
    if (argc < 3 || (std::string(argv[1]) != "old" && std::string(argv[1]) != "new")) {
        std::fprintf(stderr, "usage: show_records old|new DIR [COUNT]\n");
        return 2;
    }
    const bool old_layout = std::string(argv[1]) == "old";
    const std::size_t count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 3;
    for (const DataFileKind& kind : data_file_kinds()) {
        std::ifstream in(std::string(argv[2]) + "/" + std::string(kind.data_name), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        const std::size_t size = old_layout ? kind.old_record_size : kind.new_record_size;
        std::printf("%s (%zu bytes, %zu records of %zu)\n", std::string(kind.data_name).c_str(), bytes.size(),
                    bytes.size() / size, size);
        for (std::size_t r = 0; r < count && (r + 1) * size <= bytes.size(); ++r) {
            std::printf("  record %zu:", r + 1);
            for (std::size_t c = 0; c < kind.columns; ++c) {
                const unsigned char* at = bytes.data() + r * size;
                const double value = old_layout ? load_double_le(at + kind.old_decimal_offsets[c])
                                                : real6_to_double(at + kind.new_decimal_offsets[c]);
                std::printf(" %s", shortest(value).c_str());
            }
            std::printf("\n");
        }
    }
    return 0;
}
