// Writing sample data files to disk: single files, and a whole installation of the three
// old-layout data files in one directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace reconv::samples {

// Creates or replaces the file at `path` with `bytes`; throws std::runtime_error on failure.
void write_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX into `directory` (which must exist),
// each made of that many sample records of the given seed, in large chunks so that files of
// hundreds of MiB are written quickly. Throws std::runtime_error on failure.
void write_sample_installation(const std::string& directory, std::size_t group_records, std::size_t area_records,
                               std::size_t node_records, std::uint32_t seed = 0);

}  // namespace reconv::samples
