// Power cuts on real file systems. A small installation lies on an ext4 or xfs image;
// each program is stopped right after its Nth call that changes the disk, for every N of
// a clean run, and the file system is shut down there without flushing its log, as a
// power cut would leave it. Mounted again (the log replayed), every data file must hold
// its old bytes or its complete new ones, no file may have been reported scanned or
// converted whose new content is gone, and a second migration must finish the job.
#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/mounted_image.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

struct FileSystem {
    const char* type;
    std::uint64_t image_bytes;  // xfs is made no smaller than 300 MiB; the image holds what is written
};

const FileSystem kFileSystems[] = {{"ext4", 32ull << 20}, {"xfs", 300ull << 20}};

// Test names and traces show the file system by its name.
void PrintTo(const FileSystem& f, std::ostream* out) { *out << f.type; }

// The names of the entries that differ between two snapshots, one a line.
std::string differences(const Snapshot& got, const Snapshot& expected) {
    std::string found;
    for (const auto& [name, bytes] : expected) {
        const auto it = got.find(name);
        if (it == got.end()) found += name + " missing\n";
        else if (it->second != bytes) found += name + " differs\n";
    }
    for (const auto& [name, bytes] : got)
        if (expected.count(name) == 0) found += name + " left over\n";
    return found;
}

class PowerCut : public ::testing::TestWithParam<FileSystem> {
protected:
    void SetUp() override {
        const std::string type = GetParam().type;
        if (const std::string why = test::MountedImage::unavailable(type); !why.empty())
            GTEST_SKIP() << "power cuts on " << type << " need root, loop devices, mkfs." << type
                         << " and xfs_io: " << why;
        fs::create_directory(scratch_.file("cwd"));
        fs::create_directory(scratch_.file("reference"));
        cwd_ = scratch_.file("cwd");
        ASSERT_NO_FATAL_FAILURE(migrate_reference(scratch_.file("reference")));

        image_ = std::make_unique<test::MountedImage>(type, scratch_.path(), GetParam().image_bytes);
        if (image_->host_refused())
            GTEST_SKIP() << "power cuts on " << type << " need a mounted image: " << image_->error();
        ASSERT_TRUE(image_->mounted()) << image_->error();
        // One trial cut shows that the kernel takes the shutdown call for this file system,
        // and that it loses what was not synced, as a power cut would, and keeps what was.
        const std::string kept = image_->mount_point() + "/synced", lost = image_->mount_point() + "/not-synced";
        test::write_text(kept, "synced");
        ASSERT_TRUE(image_->sync());
        test::write_text(lost, "never synced");
        if (const std::string why = image_->shut_down(); !why.empty())
            GTEST_SKIP() << "power cuts on " << type << " need the shutdown call, which is refused: " << why;
        ASSERT_EQ(image_->remount(), "");
        EXPECT_TRUE(test::file_exists(kept));
        EXPECT_FALSE(test::file_exists(lost)) << "the shutdown wrote out what a power cut loses";
        fs::remove(kept);
        dir_ = image_->mount_point() + "/veldor";
        fs::create_directory(dir_);
    }

    // A clean migration of the installation off the image: what each program starts from
    // and what it must make.
    void migrate_reference(const std::string& dir) {
        samples::write_sample_installation(dir, 3, 3, 5);
        old_ = snapshot(dir);
        ASSERT_EQ(migrate(kScanner, dir), 0);
        scanned_ = snapshot(dir);
        ASSERT_EQ(migrate(kConverter, dir), 0);
        converted_ = snapshot(dir);
    }

    int migrate(const Program& p, const std::string& dir) const {
        test::ProcessOptions options;
        options.environment = {{"VELDOR", dir}};
        options.working_directory = cwd_;
        const test::ProcessResult run = test::run_process(p.path, {}, options);
        EXPECT_EQ(run.err, "") << p.name;
        return run.exit_status;
    }

    // The data directory holds `files`, all of them on the device.
    bool put(const Snapshot& files) {
        restore(dir_, files);
        return image_->sync();
    }

    // Cuts the power after each change of a clean run of `p` in turn, and reports the cuts.
    void cut_after_every_change(const Program& p) {
        const Snapshot& start = p.converter ? scanned_ : old_;
        const Snapshot& made = p.converter ? converted_ : scanned_;
        ASSERT_TRUE(put(start));
        const ProgramRun clean = run_under(p.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
        EXPECT_EQ(clean.process.exit_status, 0) << clean.process.err;
        EXPECT_EQ(differences(snapshot(dir_), made), "") << "a clean run on " << GetParam().type;
        std::vector<const Call*> changes;
        for (const Call& c : clean.calls)
            if (c.change != 0) changes.push_back(&c);

        for (const Call* change : changes) {
            SCOPED_TRACE(std::string(GetParam().type) + ": " + p.name + " stopped after change #" +
                         std::to_string(change->change) + " (" + change->kind + " " + change->path + ")");
            ASSERT_TRUE(put(start));
            test::RunningProcess running(
                p.path, {},
                options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, {"change", change->change, "stop"}));
            EXPECT_TRUE(running.wait_until_stopped()) << "the program ended before its change";
            const std::string refused = image_->shut_down();
            const test::ProcessResult cut = running.kill_and_finish();
            EXPECT_EQ(cut.signal, SIGKILL);
            EXPECT_EQ(refused, "");
            if (const std::string why = image_->remount(); !why.empty()) {
                ADD_FAILURE() << "no longer mounts: " << why;
                ASSERT_EQ(image_->reformat(), "");
                fs::create_directory(dir_);
                continue;
            }
            EXPECT_EQ(invariant_faults(snapshot(dir_), start, made, console_lines(cut.out), p.converter), "")
                << "reported before the cut:\n"
                << cut.out;

            // What is left migrates as any installation does: the scan again where it was cut
            // short, then the conversion, which passes over the files already converted.
            if (!p.converter) {
                EXPECT_EQ(migrate(kScanner, dir_), 0);
            }
            EXPECT_EQ(migrate(kConverter, dir_), 0);
            EXPECT_EQ(differences(snapshot(dir_), converted_), "") << "after a second migration";
        }
        report_figure(std::string(GetParam().type) + " power cuts of " + p.name, static_cast<long>(changes.size()));
    }

    test::TempDir scratch_;
    std::unique_ptr<test::MountedImage> image_;  // goes before the scratch directory that holds it
    std::string cwd_, dir_;
    Snapshot old_, scanned_, converted_;
};

TEST_P(PowerCut, AfterEveryChangeOfTheScanner) { cut_after_every_change(kScanner); }

TEST_P(PowerCut, AfterEveryChangeOfTheConverter) { cut_after_every_change(kConverter); }

INSTANTIATE_TEST_SUITE_P(RealFileSystems, PowerCut, ::testing::ValuesIn(kFileSystems),
                         [](const auto& info) { return std::string(info.param.type); });

}  // namespace
}  // namespace reconv::fault
