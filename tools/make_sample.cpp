// make_sample DIR [GROUPS AREAS NODES [SEED]]
// Writes a deterministic sample installation of old-layout data files into DIR (created
// if missing): GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX with the given record counts,
// their records chosen by SEED (0 by default, the bundled sample's).
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "samples/installation.hpp"

namespace {

constexpr std::size_t kDefaultGroups = 12;
constexpr std::size_t kDefaultAreas = 40;
constexpr std::size_t kDefaultNodes = 60;

bool parse_count(std::string_view text, std::size_t& count) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    return !text.empty() && error == std::errc{} && stop == end;
}

int usage(std::FILE* to = stderr, int status = 2) {
    std::fputs("usage: make_sample DIR [GROUPS AREAS NODES [SEED]]\n", to);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // An option is never taken for a directory to write into.
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h"))
        return usage(stdout, 0);
    if ((argc != 2 && argc != 5 && argc != 6) || argv[1][0] == '-') return usage();
    std::size_t groups = kDefaultGroups;
    std::size_t areas = kDefaultAreas;
    std::size_t nodes = kDefaultNodes;
    std::size_t seed = 0;
    if (argc >= 5 && !(parse_count(argv[2], groups) && parse_count(argv[3], areas) && parse_count(argv[4], nodes))) {
        return usage();
    }
    if (argc == 6 && (!parse_count(argv[5], seed) || seed > 0xFFFFFFFFu)) return usage();
    try {
        std::filesystem::create_directories(argv[1]);
        reconv::samples::write_sample_installation(argv[1], groups, areas, nodes, static_cast<std::uint32_t>(seed));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample: %s\n", error.what());
        return 1;
    }
    return 0;
}
