// The scanner reads a data file ahead of the value-file lines it writes, while its workers
// write the numbers of the chunks read as text. Over a node file of many reads and many
// transfers of the value-file writer, each read of the node file and each write of its
// value file is failed in turn, on one core (no worker), on two and on all: every run must
// end as a loop of one record at a time ends, with the same lines, the same status and a
// value file of the same bytes. A failed read leaves the whole blocks of the lines of the
// records read before it, a failed transfer the transfers before it; the records read
// ahead of either leave nothing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "records/record_reader.hpp"
#include "samples/installation.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"
#include "valuefile/value_file_writer.hpp"

namespace reconv::fault {
namespace {

constexpr std::size_t kNodeFile = 2;
constexpr std::size_t kNodes = 24000;  // nine reads of the node file, a dozen transfers of its lines

class ScannerReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        samples::write_sample_installation(dir_, 1, 1, kNodes);
        old_ = snapshot(dir_);
        const ProgramRun clean = run({});
        ASSERT_EQ(clean.process.exit_status, 0) << clean.process.err;
        const Snapshot scanned = snapshot(dir_);
        const std::vector<std::uint8_t>& text = scanned.at(value_name(kNodeFile));
        lines_ = std::string(text.begin(), text.end());
        for (const Call& call : clean.calls) {
            reads_ += call.kind == "read" && base_name(call.path) == data_name(kNodeFile);
            writes_ += call.kind == "write" && base_name(call.path) == value_name(kNodeFile);
        }
    }

    ProgramRun run(const Injection& injection, unsigned cores = 0) {
        restore(dir_, old_);
        test::ProcessOptions options = options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, injection);
        if (cores != 0) options.cores = cores;
        return run_with(kScanner.path, {}, options, scratch_.path());
    }

    // The bytes of the lines of the first `records` records.
    std::size_t lines_of(std::size_t records) const {
        std::size_t at = 0;
        for (std::size_t r = 0; r < records; ++r) at = lines_.find("\r\n", at) + 2;
        return at;
    }

    // Runs the scanner with `injection` on one core, two and all; each run must end with
    // `failure`'s run-time error after the same lines, the last of them saying `what` failed,
    // and leave the node file's value file holding exactly the first `left` bytes of its lines.
    void expect_alike_on_every_core_count(const Injection& injection, const Failure& failure, const std::string& what,
                                          std::size_t left) {
        const unsigned error = failure.runtime_error;
        std::vector<std::string> first_lines;
        for (const unsigned cores : {1u, 2u, 0u}) {
            SCOPED_TRACE(cores == 0 ? std::string("all cores") : std::to_string(cores) + " core(s)");
            const ProgramRun broken = run(injection, cores);
            EXPECT_EQ(broken.process.exit_status, static_cast<int>(error));
            EXPECT_TRUE(is_fatal_line(broken.process.err, error, false)) << broken.process.err;
            const std::vector<std::string> lines = console_lines(broken.process.out);
            if (first_lines.empty()) first_lines = lines;
            EXPECT_EQ(lines, first_lines);
            const Snapshot after = snapshot(dir_);
            const std::vector<std::uint8_t>& values = after.at(value_name(kNodeFile));
            EXPECT_EQ(values.size(), left);
            EXPECT_TRUE(std::equal(values.begin(), values.end(), lines_.begin())) << "the lines differ";
            EXPECT_EQ(after.at(data_name(kNodeFile)), old_.at(data_name(kNodeFile))) << "the data file is only read";
        }
        ASSERT_EQ(first_lines.size(), 6u);
        EXPECT_TRUE(first_lines[5].starts_with(what + " failed " + failure.shown)) << first_lines[5];
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    Snapshot old_;
    std::string lines_;  // the node file's value file, whole
    long reads_ = 0, writes_ = 0;
};

TEST_F(ScannerReadAhead, AFailedReadLeavesTheBlocksOfTheRecordsBeforeIt) {
    ASSERT_GE(reads_, 9);
    const std::size_t per_read = RecordReader::records_per_read(node_file().old_record_size);
    long runs = 0;
    for (long nth = 1; nth <= reads_; ++nth) {
        for (const Failure& failure : failures_for("read")) {
            SCOPED_TRACE("read #" + std::to_string(nth) + " of the node file: " + failure.action);
            const std::size_t before = lines_of(static_cast<std::size_t>(nth - 1) * per_read);
            const std::size_t block = ValueFileWriter::kBufferSize;
            expect_alike_on_every_core_count({"read", nth, failure.action, data_name(kNodeFile)}, failure,
                                             "reading " + data_name(kNodeFile), before / block * block);
            ++runs;
        }
    }
    report_figure("scans over many reads with a read failed", runs);
}

TEST_F(ScannerReadAhead, AFailedTransferLeavesTheTransfersBeforeIt) {
    ASSERT_GE(writes_, 12);
    long runs = 0;
    for (long nth = 1; nth <= writes_; ++nth) {
        for (const Failure& failure : failures_for("write")) {
            if (failure.action == "short") continue;  // half a transfer at a block's edge lets the rest go through
            SCOPED_TRACE("write #" + std::to_string(nth) + " of the node file's values: " + failure.action);
            const std::size_t before = static_cast<std::size_t>(nth - 1) * ValueFileWriter::kBufferSize;
            expect_alike_on_every_core_count({"write", nth, failure.action, value_name(kNodeFile)}, failure,
                                             "writing " + value_name(kNodeFile), before);
            ++runs;
        }
    }
    report_figure("scans over many transfers with a transfer failed", runs);
}

}  // namespace
}  // namespace reconv::fault
