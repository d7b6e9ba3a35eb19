// make_sample DIR [GROUPS AREAS NODES [SEED]]
// Writes a deterministic sample installation of old-layout data files into DIR (created
// if missing): GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX with the given record counts,
// their records chosen by SEED (0 by default, the bundled sample's). A directory that
// already holds a data file, in any letter case, is refused: it may be a real
// installation, and its data would be lost.
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/ascii_case.hpp"
#include "records/data_files.hpp"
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

// The first entry of `directory` that stands under a data file's name in any letter case
// (whatever it is: a file, a link, a directory); nothing when there is none or no directory.
std::optional<std::string> data_file_in(const std::filesystem::path& directory) {
    std::error_code error;
    if (!std::filesystem::exists(directory, error)) return std::nullopt;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        for (const reconv::DataFileKind& kind : reconv::data_file_kinds())
            if (reconv::equal_ignoring_case(name, kind.data_name)) return name;
    }
    // A directory that cannot be listed might hold one.
    if (error) throw std::filesystem::filesystem_error("cannot list the directory", directory, error);
    return std::nullopt;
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
        if (const std::optional<std::string> found = data_file_in(argv[1])) {
            std::fprintf(stderr,
                         "make_sample: %s already holds %s; nothing written, a sample goes into a directory "
                         "without data files\n",
                         argv[1], found->c_str());
            return 2;
        }
        std::filesystem::create_directories(argv[1]);
        reconv::samples::write_sample_installation(argv[1], groups, areas, nodes, static_cast<std::uint32_t>(seed));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample: %s\n", error.what());
        return 1;
    }
    return 0;
}
