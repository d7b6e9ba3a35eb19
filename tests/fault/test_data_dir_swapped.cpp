// The data directory swapped for another account's link while a program opens it: the
// fault library holds the program at its open of the directory, the test puts a link of
// the application's account in its place, leading to a third account's installation,
// and lets the open go on. What opens must be what was walked to: the link is met as a
// link and refused, and the installation it leads to stays as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

TEST(DataDirSwapped, ALinkPutInTheDirectorysPlaceWhileItOpensIsRefused) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, who runs the programs over other accounts' files";
    test::TempDir root, scratch;
    const ScratchDirectories dirs(root.path());
    samples::write_sample_installation(dirs.dir, 3, 2, 4);
    // The third account's installation, which the link will lead to.
    const std::string victim = root.file("victim");
    fs::create_directory(victim);
    samples::write_sample_installation(victim, 3, 2, 4);
    ::chown(victim.c_str(), 1000, 1000);
    const Snapshot before = snapshot(victim);

    // The open of the directory itself is the first open counted on it.
    for (const char* program : {RECONV1_PATH, RECONV2_PATH}) {
        SCOPED_TRACE(program);
        const std::string gate = scratch.file("gate");
        fs::remove(gate);
        fs::remove(gate + ".reached");
        test::RunningProcess running(
            program, {},
            options_under(dirs.dir, dirs.cwd, scratch.path(), Finding::by_variable, {"open", 1, "hold:" + gate}));
        ASSERT_TRUE(running.wait_until([&] { return test::file_exists(gate + ".reached"); }));
        fs::rename(dirs.dir, dirs.dir + ".away");
        fs::create_symlink(victim, dirs.dir);
        ::lchown(dirs.dir.c_str(), test::kNobodyUid, test::kNobodyUid);
        test::write_text(gate, "");
        const test::ProcessResult result = running.finish();
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, fs::path(program).filename().string() + ": '" + dirs.dir + "/': the link '" + dirs.dir +
                                  "' is another account's, not followed\n");
        EXPECT_EQ(snapshot(victim), before);
        fs::remove(dirs.dir);
        fs::rename(dirs.dir + ".away", dirs.dir);
    }
}

}  // namespace
}  // namespace reconv::fault
