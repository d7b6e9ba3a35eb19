// A want of space is one outcome, wherever it comes: a creation, a reservation, a write or a
// sync refused for a full disk (or no inode left, which the file system tells the same way)
// or a quota used up ends the run with run-time error 144 and the line that says where, in
// both programs, in the copies --backup keeps and in the copy --restore puts back; never a
// file passed over and 0 (or 1, where a restore told it as not restored). Each
// call is refused every time it is made, also when the program tries it once more after
// letting go of what it held. The files before stay converted, the one at hand as it was.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

struct Row {
    const char* what;
    bool converter;
    bool backup;       // reconv2 --backup
    const char* kind;  // of the call refused on the area file's file
    const char* name;
    int error;
    std::string said;      // the line before the fatal one; @ for the backup directory
    bool restore = false;  // reconv2 --restore, after a clean reconv2 --backup
};

const std::string kFull = "(error 144: the disk is full)", kQuota = "(error 144: the quota is used up)";
const std::string kTempLeft = "; FAREAS.TMP, incomplete, is removed by the next run";

const Row kRows[] = {
    {"the temporary file's creation, a full disk", true, false, "open", "FAREAS.TMP", ENOSPC,
     "creating FAREAS.TMP failed " + kFull + ", FAREAS.VDX left as it was"},
    {"the temporary file's creation, a quota", true, false, "open", "FAREAS.TMP", EDQUOT,
     "creating FAREAS.TMP failed " + kQuota + ", FAREAS.VDX left as it was"},
    {"its reservation, a quota", true, false, "fallocate", "FAREAS.TMP", EDQUOT,
     "reserving 5070 bytes for FAREAS.TMP failed (error 144: the quota is used up, # bytes free), FAREAS.VDX left "
     "as it was"},
    {"its write, a quota", true, false, "write", "FAREAS.TMP", EDQUOT,
     "writing FAREAS.TMP failed " + kQuota + ", FAREAS.VDX left as it was" + kTempLeft},
    {"its sync, a full disk", true, false, "fsync", "FAREAS.TMP", ENOSPC,
     "syncing FAREAS.TMP failed " + kFull + ", FAREAS.VDX left as it was" + kTempLeft},
    {"the value file's copy kept, a full disk", true, true, "write", "FAREAS.TXT", ENOSPC,
     "keeping FAREAS.VDX in @ failed " + kFull + ", FAREAS.VDX left as it was"},
    {"the value file's copy kept, a quota", true, true, "fsync", "FAREAS.TXT", EDQUOT,
     "keeping FAREAS.VDX in @ failed " + kQuota + ", FAREAS.VDX left as it was"},
    {"the value file's creation, a full disk", false, false, "open", "FAREAS.TXT", ENOSPC,
     "creating FAREAS.TXT failed " + kFull},
    {"the value file's creation, a quota", false, false, "open", "FAREAS.TXT", EDQUOT,
     "creating FAREAS.TXT failed " + kQuota},
    {"its write, a quota", false, false, "write", "FAREAS.TXT", EDQUOT,
     "writing FAREAS.TXT failed " + kQuota + "; FAREAS.TXT, incomplete, is written anew by the next run"},
    {"its sync, a full disk", false, false, "fsync", "FAREAS.TXT", ENOSPC,
     "syncing FAREAS.TXT failed " + kFull + "; FAREAS.TXT, incomplete, is written anew by the next run"},
    {"the kept file's copy's creation, a full disk", true, false, "open", "FAREAS.TMP", ENOSPC,
     "creating FAREAS.TMP failed " + kFull + ", FAREAS.VDX left as it was", true},
    {"its write, a full disk", true, false, "write", "FAREAS.TMP", ENOSPC,
     "writing FAREAS.TMP failed " + kFull + ", FAREAS.VDX left as it was" + kTempLeft, true},
    {"its write, a quota", true, false, "write", "FAREAS.TMP", EDQUOT,
     "writing FAREAS.TMP failed " + kQuota + ", FAREAS.VDX left as it was" + kTempLeft, true},
    {"its sync, a full disk", true, false, "fsync", "FAREAS.TMP", ENOSPC,
     "syncing FAREAS.TMP failed " + kFull + ", FAREAS.VDX left as it was" + kTempLeft, true},
};

TEST(WantOfSpace, EndsTheRunWhereverItComes) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.converter ? "reconv2" : "reconv1") +
                     (row.backup    ? " --backup: "
                      : row.restore ? " --restore: "
                                    : ": ") +
                     row.what);
        const test::TempDir root_dir, cwd_dir, scratch;
        const std::string root = fs::canonical(root_dir.path()).string(), dir = root + "/data", kept = root + "/kept",
                          cwd = fs::canonical(cwd_dir.path()).string();
        fs::create_directory(dir);
        samples::write_sample_installation(dir, 3, 2, 5);
        if (row.converter) {
            ASSERT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
        }
        if (row.restore) {
            ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", kept, dir}).exit_status, 0);
        }
        const Snapshot before = snapshot(dir);

        std::vector<std::string> arguments;
        if (row.backup) arguments = {"--backup", kept};
        if (row.restore) arguments = {"--restore", kept};
        arguments.push_back(dir);
        test::ProcessOptions options =
            options_under(root, cwd, scratch.path(), Finding::by_current_directory,
                          {row.kind, kEveryCall, "errno:" + std::to_string(row.error), row.name});
        options.working_directory = cwd;
        const ProgramRun run =
            run_with(row.converter ? kConverter.path : kScanner.path, arguments, options, scratch.path());

        EXPECT_EQ(run.process.exit_status, 144) << run.process.out;
        EXPECT_TRUE(is_fatal_line(run.process.err, 144, row.converter)) << run.process.err;
        const std::vector<std::string> lines = console_lines(run.process.out);
        ASSERT_FALSE(lines.empty());
        std::string said = row.said;
        if (const auto at = said.find('@'); at != std::string::npos) said.replace(at, 1, kept + "/");
        if (const auto hash = said.find('#'); hash != std::string::npos) {
            EXPECT_TRUE(testing::internal::RE::FullMatch(
                lines.back(), testing::internal::RE("reserving 5070 bytes for FAREAS\\.TMP failed \\(error 144: "
                                                    "the quota is used up, [0-9]+ bytes free\\), FAREAS\\.VDX left "
                                                    "as it was")))
                << lines.back();
        } else {
            EXPECT_EQ(lines.back(), said);
        }
        // The group file is done, the area file as it was, the node file not looked at.
        EXPECT_EQ(lines[lines.size() - 2], row.restore     ? "GRPFILE.VDX restored from " + kept + "/"
                                           : row.converter ? "GRPFILE.VDX successfully converted"
                                                           : "GRPFILE.VDX scanned correctly");
        const Snapshot after = snapshot(dir);
        EXPECT_EQ(after.at("FAREAS.VDX"), before.at("FAREAS.VDX"));
        EXPECT_EQ(after.at("NODEFILE.VDX"), before.at("NODEFILE.VDX"));
        if (row.converter) {
            EXPECT_EQ(after.at("NODEFILE.TXT"), before.at("NODEFILE.TXT"));
        } else {
            EXPECT_EQ(after.count("NODEFILE.TXT"), 0u);
        }
        if (row.backup) {
            EXPECT_FALSE(fs::exists(kept + "/FAREAS.VDX")) << "nothing of the file is kept";
            EXPECT_FALSE(fs::exists(kept + "/FAREAS.TXT"));
            EXPECT_FALSE(fs::exists(dir + "/FAREAS.TMP")) << "its empty temporary file is gone";
        }
    }
}

}  // namespace
}  // namespace reconv::fault
