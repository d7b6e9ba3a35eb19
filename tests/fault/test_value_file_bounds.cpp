// How much of a value file the converter reads when it cannot fit. One larger than its
// records' lines can be (255 characters and CR LF each) is refused from its size alone,
// before a byte of it or of its data file is read, however large or sparse it is; a line
// far longer than 255 characters in a large file is refused once the first block shows
// it, and nothing behind it is read. The fault library's log counts the reads.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/host_files.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

// The reads logged on the file `name`, and the bytes they gave.
struct Reads {
    long calls = 0;
    long bytes = 0;
};
Reads reads_of(const ProgramRun& run, const std::string& name) {
    Reads reads;
    for (const Call& call : run.calls)
        if (call.kind == "read" && fs::path(call.path).filename() == name) {
            ++reads.calls;
            reads.bytes += call.result;
        }
    return reads;
}

// An installation of `groups` group records, 2 areas and 5 nodes, scanned.
struct Scanned {
    explicit Scanned(std::size_t groups, std::size_t nodes = 5) : scratch(root.path()) {
        samples::write_sample_installation(scratch.dir, groups, 2, nodes);
        const ProgramRun scan =
            run_under(kScanner.path, scratch.dir, scratch.cwd, logs.path(), Finding::by_variable, {});
        EXPECT_EQ(scan.process.exit_status, 0) << scan.process.err;
    }
    std::string file(const std::string& name) const { return scratch.dir + "/" + name; }
    ProgramRun convert() const {
        return run_under(kConverter.path, scratch.dir, scratch.cwd, logs.path(), Finding::by_variable, {});
    }

    test::TempDir root, logs;
    ScratchDirectories scratch;
};

std::string rescan_or(const std::string& line, const std::string& edit) {
    return line + "; " + edit + ", or run RECONV1 to write the whole file anew (an edited one is kept as " +
           line.substr(0, line.find(' ')) + ".edited)";
}

// A group line of exactly 255 characters: its first value with leading zeros.
const std::string kLongestLine = std::string(246, '0') + "1.00,2.00\r\n";

TEST(ValueFileBounds, AFileLargerThanItsRecordsLinesCanBeIsNeverRead) {
    constexpr std::uint64_t kSparse = std::uint64_t{16} << 30;
    struct Row {
        const char* what;
        std::size_t records;
        std::string content;
        std::uint64_t sparse_size;  // instead of `content`: a file of this size with nothing written
        std::string line;           // the group file's line
    };
    const std::string three_longest = kLongestLine + kLongestLine + kLongestLine;
    const std::string too_large = "GRPFILE.TXT is 772 bytes, more than the lines of 3 records can be (771 bytes)";
    const Row rows[] = {
        {"exactly as large as the lines of its records can be", 3, three_longest, 0,
         "GRPFILE.VDX successfully converted"},
        {"one byte more: an end-of-file mark, which the lines alone would let pass", 3, three_longest + "\x1A", 0,
         rescan_or(too_large, "remove what does not belong to their lines")},
        {"a sparse file of 16 GiB", 3, "", kSparse,
         rescan_or("GRPFILE.TXT is 17179869184 bytes, more than the lines of 3 records can be (771 bytes)",
                   "remove what does not belong to their lines")},
        {"an empty data file's empty value file", 0, "", 0, "GRPFILE.VDX successfully converted"},
        {"an empty data file's value file of one end-of-file mark", 0, "\x1A", 0,
         rescan_or("GRPFILE.TXT is 1 byte, more than the lines of 0 records can be (0 bytes)", "empty it")},
        {"an empty data file's sparse value file", 0, "", kSparse,
         rescan_or("GRPFILE.TXT is 17179869184 bytes, more than the lines of 0 records can be (0 bytes)", "empty it")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Scanned installation(row.records);
        const std::string values = installation.file("GRPFILE.TXT");
        test::write_text(values, row.content);
        if (row.sparse_size != 0) fs::resize_file(values, row.sparse_size);
        const std::vector<std::uint8_t> old_data = test::read_bytes(installation.file("GRPFILE.VDX"));

        const ProgramRun run = installation.convert();
        EXPECT_EQ(run.process.exit_status, 0) << run.process.err;
        EXPECT_EQ(run.process.out, test::kConverterBanner + row.line +
                                       "\nFAREAS.VDX successfully converted\nNODEFILE.VDX successfully converted\n");
        EXPECT_EQ(fs::file_size(values), row.sparse_size != 0 ? row.sparse_size : row.content.size());
        if (row.line.ends_with("successfully converted")) continue;
        EXPECT_EQ(reads_of(run, "GRPFILE.TXT").calls, 0) << "no byte of the value file is read";
        EXPECT_EQ(reads_of(run, "GRPFILE.VDX").calls, 0) << "nor of its data file";
        EXPECT_TRUE(test::read_bytes(installation.file("GRPFILE.VDX")) == old_data) << "the data file stays as it was";
        EXPECT_FALSE(test::file_exists(installation.file("GRPFILE.TMP")));
    }
}

// A line of 3 MiB in the node file's value file, which stays within what its 20,000
// records' lines can be: the first block read shows it too long, and neither the rest
// of the value file nor a second chunk of the data file is read.
TEST(ValueFileBounds, ALineFarTooLongEndsTheReadingAtOnce) {
    const Scanned installation(2, 20000);
    const std::string path = installation.file("NODEFILE.TXT");
    std::string values = test::read_text(path);
    const std::size_t second = values.find("\r\n") + 2;
    values.replace(second, values.find("\r\n", second) - second, std::string(3 << 20, '7'));
    ASSERT_LE(values.size(), 20000u * 257u) << "the size alone lets it pass";
    test::write_text(path, values);

    const ProgramRun run = installation.convert();
    EXPECT_EQ(run.process.exit_status, 0) << run.process.err;
    EXPECT_EQ(run.process.out,
              test::kConverterBanner + "GRPFILE.VDX successfully converted\n" + "FAREAS.VDX successfully converted\n" +
                  rescan_or("NODEFILE.TXT line 2 is longer than 255 characters", "correct the line") + "\n");
    const Reads value_reads = reads_of(run, "NODEFILE.TXT"), data_reads = reads_of(run, "NODEFILE.VDX");
    EXPECT_EQ(value_reads.calls, 1) << value_reads.bytes << " bytes";
    EXPECT_LE(value_reads.bytes, 64 * 1024);
    EXPECT_EQ(data_reads.calls, 1) << "one chunk of records, of " << data_reads.bytes << " bytes";
    EXPECT_FALSE(test::file_exists(installation.file("NODEFILE.TMP")));
}

}  // namespace
}  // namespace reconv::fault
