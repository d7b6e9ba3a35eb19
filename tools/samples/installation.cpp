/*
 * Writes byte buffers and generated sample records to disk along one path: create opens the file,
 * put writes to it and finish closes it. A step that fails throws with the path and the errno
 * text. Sample files are built chunk by chunk in one reused buffer, so memory stays bounded
 * however many records are asked for. A failure part way leaves the files already written in
 * place.
 */
#include "samples/installation.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "records/data_files.hpp"
#include "samples/sample_records.hpp"

namespace reconv::samples {

namespace {

[[noreturn]] void fail(const char* what, const std::string& path) {
    throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// Closes the file when an exception unwinds. The result of fclose is lost here, so the normal path
// ends in finish.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File create(const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) fail("cannot create", path);
    return file;
}

void put(std::FILE* file, std::span<const std::uint8_t> bytes, const std::string& path) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        fail("cannot write", path);
    }
}

void finish(File file, const std::string& path) {
    // Buffered bytes may reach the disk only at fclose, so a failure here is a failed write.
    // release() keeps the deleter from closing the file again.
    if (std::fclose(file.release()) != 0) fail("cannot close", path);
}

constexpr std::size_t kChunkBytes = 8u << 20;

void write_sample_file(const std::string& path, const DataFileKind& kind, std::size_t records, std::uint32_t seed) {
    File file = create(path);
    // At least one record, even if it were larger than a chunk. Records of 200 bytes would give
    // 8388608 / 200 = 41943 per chunk.
    const std::size_t per_chunk = std::max<std::size_t>(1, kChunkBytes / kind.old_record_size);
    std::vector<std::uint8_t> chunk(std::min(per_chunk, records) * kind.old_record_size);
    for (std::size_t first = 0; first < records; first += per_chunk) {
        const std::size_t count = std::min(per_chunk, records - first);
        const std::span<std::uint8_t> bytes = std::span(chunk).first(count * kind.old_record_size);
        for (std::size_t i = 0; i < count; ++i) {
            // The index counts from the start of the file, not of the chunk, so the chunk size
            // does not affect the bytes written.
            fill_sample_record(bytes.subspan(i * kind.old_record_size, kind.old_record_size), kind,
                               static_cast<std::uint32_t>(first + i), seed);
        }
        put(file.get(), bytes, path);
    }
    finish(std::move(file), path);
}

}  // namespace

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    File file = create(path);
    put(file.get(), bytes, path);
    finish(std::move(file), path);
}

void write_sample_installation(const std::string& directory, std::size_t group_records, std::size_t area_records,
                               std::size_t node_records, std::uint32_t seed) {
    // An empty directory stays empty, which makes the names relative to the current one; "out"
    // becomes "out/".
    const std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    write_sample_file(prefix + std::string(group_file().data_name), group_file(), group_records, seed);
    write_sample_file(prefix + std::string(area_file().data_name), area_file(), area_records, seed);
    write_sample_file(prefix + std::string(node_file().data_name), node_file(), node_records, seed);
}

}  // namespace reconv::samples
