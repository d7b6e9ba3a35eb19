// A migration interrupted by a break signal is finished by the gate and the real run
// (`reconv2 -n DIR && reconv2 DIR`): the files converted before the signal are in the new
// layout already and counted as done, the rest are converted, and the whole installation
// then matches what it was converted from.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

std::string in_new_layout(std::size_t f) { return data_name(f) + " is in the new layout already, left as it is\n"; }

std::string can_be_converted(std::size_t f, std::size_t records) {
    return data_name(f) + " can be converted, " + std::to_string(records) + " records\n";
}

std::string converted(std::size_t f) { return data_name(f) + " successfully converted\n"; }

// Enough node records for the new file to be written in more than one transfer.
constexpr std::size_t kRecords[3] = {4, 6, 6000};

TEST(ResumedMigration, TheGateAndTheRealRunFinishAnInterruptedOne) {
    struct Row {
        const char* what;
        Injection interrupt;
        std::size_t converted_before;  // the data files the interrupted run converted
    };
    const std::string signal = "signal:" + std::to_string(SIGINT);
    const Row rows[] = {
        {"at a file boundary: after the group file's rename", {"rename", 1, signal}, 1},
        {"in the middle of the node file's new records", {"write", 1, signal, "NODEFILE.TMP"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir root, scratch, backup;
        const ScratchDirectories dirs(root.path());
        samples::write_sample_installation(dirs.dir, kRecords[0], kRecords[1], kRecords[2]);
        fs::copy(dirs.dir, backup.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_EQ(
            run_under(kScanner.path, dirs.dir, dirs.cwd, scratch.path(), Finding::by_variable, {}).process.exit_status,
            0);

        const ProgramRun interrupted =
            run_under(kConverter.path, dirs.dir, dirs.cwd, scratch.path(), Finding::by_variable, row.interrupt);
        EXPECT_NE(interrupted.process.exit_status, 0) << interrupted.process.out;
        std::string told = test::kConverterBanner;
        for (std::size_t f = 0; f < row.converted_before; ++f) told += converted(f);
        EXPECT_TRUE(interrupted.process.out.starts_with(told)) << interrupted.process.out;
        const DataFileKind& next = data_file_kinds()[row.converted_before];
        EXPECT_EQ(fs::file_size(dirs.dir + "/" + std::string(next.data_name)),
                  kRecords[row.converted_before] * next.old_record_size)
            << "the file at work when the signal came is left as it was";

        std::string lines;
        for (std::size_t f = 0; f < 3; ++f)
            lines += f < row.converted_before ? in_new_layout(f) : can_be_converted(f, kRecords[f]);
        const test::ProcessResult gate = test::run_process(kConverter.path, {"-n", dirs.dir}, {});
        EXPECT_EQ(gate.out, test::kConverterBanner + lines);
        EXPECT_EQ(gate.exit_status, 0);

        lines.clear();
        for (std::size_t f = 0; f < 3; ++f) lines += f < row.converted_before ? in_new_layout(f) : converted(f);
        const test::ProcessResult real = test::run_process(kConverter.path, {dirs.dir}, {});
        EXPECT_EQ(real.out, test::kConverterBanner + lines);
        EXPECT_EQ(real.exit_status, 0) << real.err;
        for (const char* temp : {"GRPFILE.TMP", "FAREAS.TMP", "NODEFILE.TMP"})
            EXPECT_FALSE(fs::exists(dirs.dir + "/" + temp)) << temp;

        const test::ProcessResult verify = test::run_process(RECONV_VERIFY_PATH, {backup.path(), dirs.dir}, {});
        EXPECT_EQ(verify.exit_status, 0) << verify.out << verify.err;
    }
}

}  // namespace
}  // namespace reconv::fault
