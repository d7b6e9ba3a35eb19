// Both programs as processes in conditions a user's system can put them in: a file-size
// limit that stops a write at an edge or inside a block or record, and standard error
// closed when a fatal error comes.
#include <algorithm>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "valuefile/value_file_writer.hpp"

namespace reconv {
namespace {

using test::ProcessResult;
using test::TempDir;
namespace fs = std::filesystem;

const std::string kScanned = "GRPFILE.VDX scanned correctly\nFAREAS.VDX scanned correctly\n";
const std::string kConverted = "GRPFILE.VDX successfully converted\nFAREAS.VDX successfully converted\n";

ProcessResult run(bool converter, const std::string& dir, const std::string& shell_redirection = "",
                  std::optional<std::uint64_t> file_size_limit = std::nullopt) {
    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}, {"PATH", "/usr/bin:/bin"}};
    options.file_size_limit = file_size_limit;
    const std::string program = converter ? RECONV2_PATH : RECONV1_PATH;
    if (shell_redirection.empty()) return test::run_process(program, {}, options);
    return test::run_process("/bin/sh", {"-c", "exec \"$0\" " + shell_redirection, program}, options);
}

// The child's soft file-size limit is lowered before it starts; the test's own stays.
ProcessResult run_with_file_size_limit(bool converter, const std::string& dir, std::uint64_t limit) {
    return run(converter, dir, "", limit);
}

bool is_fatal_line(const std::string& err, int number, bool converter) {
    const std::string pattern =
        "Runtime error " + std::to_string(number) + " at [0-9A-F]{8}" + (converter ? " TID=[0-9]+" : "") + "\\.\r\n";
    return testing::internal::RE::FullMatch(err, testing::internal::RE(pattern));
}

// A value file or temporary file that meets the limit: a transfer that stops at the edge
// of a 128-byte block or of a record leaves the next one to the host, which refuses it
// (disk full, 144); only a block or record written in part is a short write (101). Either
// way the line shows the run-time error and names the limit, which the next attempt meets.
TEST(FileSizeLimit, EndsLikeAFullDiskAtEveryEdge) {
    struct Row {
        const char* what;
        bool converter;
        std::uint64_t limit;
        int status;
        const char* said;  // the line before the run-time error
    };
    const std::uint64_t node = node_file().new_record_size;
    const std::uint64_t buffer = ValueFileWriter::kBufferSize, block = ValueFileWriter::kBlockSize;
    const Row rows[] = {
        {"value file at the end of a full buffer", false, buffer, 144,
         "writing NODEFILE.TXT failed (error 144: a file size limit is reached); NODEFILE.TXT, incomplete, is "
         "written anew by the next run"},
        {"value file at a block's edge", false, buffer - 3 * block, 144,
         "writing NODEFILE.TXT failed (error 144: a file size limit is reached); NODEFILE.TXT, incomplete, is "
         "written anew by the next run"},
        {"value file inside a block", false, buffer - 3 * block + 50, 101,
         "writing NODEFILE.TXT failed (error 101: a file size limit is reached); NODEFILE.TXT, incomplete, is "
         "written anew by the next run"},
        {"temporary file at a record's edge", true, 10 * node, 144,
         "writing NODEFILE.TMP failed (error 144: a file size limit is reached), NODEFILE.VDX left as it was; "
         "NODEFILE.TMP, incomplete, is removed by the next run"},
        {"temporary file inside a record", true, 10 * node + 100, 101,
         "writing NODEFILE.TMP failed (error 101: a file size limit is reached), NODEFILE.VDX left as it was; "
         "NODEFILE.TMP, incomplete, is removed by the next run"},
    };

    // Only node records, so the limit meets the node file's value file or temporary file.
    TempDir clean;
    samples::write_sample_installation(clean.path(), 0, 0, 2000);
    const std::vector<std::uint8_t> old_nodes = test::read_bytes(clean.file("NODEFILE.VDX"));
    ASSERT_EQ(run(false, clean.path()).exit_status, 0);
    const std::string values = test::read_text(clean.file("NODEFILE.TXT"));
    ASSERT_GT(values.size(), buffer + block) << "the node values fill more than one buffer";
    TempDir scanned;
    fs::copy(clean.path(), scanned.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(run(true, clean.path()).exit_status, 0);
    const std::vector<std::uint8_t> new_nodes = test::read_bytes(clean.file("NODEFILE.VDX"));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        fs::copy(scanned.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (!row.converter) fs::remove(dir.file("NODEFILE.TXT"));
        const ProcessResult result = run_with_file_size_limit(row.converter, dir.path(), row.limit);

        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, row.status);
        EXPECT_TRUE(is_fatal_line(result.err, row.status, row.converter)) << result.err;
        EXPECT_TRUE(result.out.ends_with("\n\n" + (row.converter ? kConverted : kScanned) + row.said + "\n"))
            << result.out;
        if (row.converter) {
            const std::vector<std::uint8_t> left = test::read_bytes(dir.file("NODEFILE.TMP"));
            EXPECT_EQ(left.size(), row.limit) << "everything the host took stays";
            EXPECT_TRUE(std::equal(left.begin(), left.end(), new_nodes.begin()));
            EXPECT_TRUE(test::read_bytes(dir.file("NODEFILE.VDX")) == old_nodes) << "the old node file stays";
        } else {
            const std::string left = test::read_text(dir.file("NODEFILE.TXT"));
            EXPECT_EQ(left.size(), row.limit) << "everything the host took stays";
            EXPECT_EQ(values.compare(0, left.size(), left), 0);
        }
    }
}

// With standard error closed at start, the first file opened would take its place: the
// fatal line must not land in a data file.
TEST(ClosedStandardError, FatalLineNeverLandsInADataFile) {
    struct Row {
        const char* what;
        bool converter;
        void (*arrange)(const TempDir& dir);
        int status;
        const char* open_file;
    };
    const Row rows[] = {
        {"scanner refused its value file", false,
         [](const TempDir& dir) { fs::create_directory(dir.file("GRPFILE.TXT")); }, 5, "GRPFILE.VDX"},
        {"converter meets a value too large", true,
         [](const TempDir& dir) {
             test::write_text(dir.file("NODEFILE.TXT"), "0.00,0.00,0.00,0.00,1" + std::string(39, '0') + "\r\n");
         },
         205, "NODEFILE.VDX"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        samples::write_sample_installation(dir.path(), 1, 1, 3);
        if (row.converter) {
            ASSERT_EQ(run(false, dir.path()).exit_status, 0);
        }
        row.arrange(dir);
        const std::vector<std::uint8_t> before = test::read_bytes(dir.file(row.open_file));

        const ProcessResult result = run(row.converter, dir.path(), "2>&-");
        EXPECT_EQ(result.exit_status, row.status);
        EXPECT_TRUE(test::read_bytes(dir.file(row.open_file)) == before) << row.open_file << " changed";
    }
}

}  // namespace
}  // namespace reconv
