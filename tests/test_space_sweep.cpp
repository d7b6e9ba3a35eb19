// The dry run's 0 is a promise on every file system: on small ext4, xfs, btrfs (mixed block
// groups, as small ones have them) and tmpfs file systems, swept over the free space
// around what a migration needs, the dry run and the real run side by side, as an account
// without privileges (root's reserve plays no part). Where the dry run says 0, the real
// run converts every file; where the real run cannot, it ends with run-time error 144 and
// the line that says where, each data file holding its old content or its new one, never
// a file passed over and 0. With --backup the same, the backup on the data directory's file
// system and on one of its own. Each sweep prints how much more room the dry run asks
// than the real run took: the margin of the README's table.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/mounted_image.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
const char* const kDataFiles[] = {"GRPFILE.VDX", "FAREAS.VDX", "NODEFILE.VDX"};

// A file system of the test's own: a loop-mounted image, or a tmpfs.
class SweptFileSystem {
public:
    SweptFileSystem(const std::string& type, std::uint64_t size, const std::string& scratch) {
        if (type != "tmpfs") {
            if (std::string why = test::MountedImage::unavailable(type); !why.empty()) {
                skipped_ = why;
                return;
            }
            image_ = std::make_unique<test::MountedImage>(type, scratch, size);
            if (!image_->mounted()) (image_->host_refused() ? skipped_ : failed_) = image_->error();
            mount_point_ = image_->mount_point();
            return;
        }
        if (!test::running_as_root()) {
            skipped_ = "needs root to mount a tmpfs";
            return;
        }
        mount_point_ = scratch + "/tmpfs.mnt";
        fs::create_directory(mount_point_);
        if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0) {
            skipped_ = std::string("the host refuses a tmpfs: ") + std::strerror(errno);
            return;
        }
        tmpfs_mounted_ = true;
    }
    ~SweptFileSystem() {
        if (tmpfs_mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    }
    SweptFileSystem(const SweptFileSystem&) = delete;
    SweptFileSystem& operator=(const SweptFileSystem&) = delete;

    const std::string& skipped() const { return skipped_; }
    const std::string& failed() const { return failed_; }
    const std::string& path() const { return mount_point_; }

    // Has the file system commit what it holds, so that its free count tells what is free
    // (btrfs shows freed blocks only then).
    void commit() const {
        const int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::syncfs(fd);
        ::close(fd);
    }
    // What an account without privileges may fill.
    std::uint64_t free_bytes() const {
        struct statvfs st {};
        if (::statvfs(mount_point_.c_str(), &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }
    std::uint64_t block_size() const {
        struct statvfs st {};
        return ::statvfs(mount_point_.c_str(), &st) == 0 ? st.f_frsize : 4096;
    }

    void empty_filler() const {
        ::truncate((mount_point_ + "/filler").c_str(), 0);
        commit();
    }

    // Grows or shrinks a filler file of its own until the free count is `target` (to the
    // block, where the file system lets it come so close); returns what it is then.
    std::uint64_t leave_free(std::uint64_t target) const {
        const std::string filler = mount_point_ + "/filler";
        const int fd = ::open(filler.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return free_bytes();
        const std::uint64_t bs = block_size();
        for (int round = 0; round < 16; ++round) {
            commit();
            const std::uint64_t free = free_bytes();
            if (free >= target && free < target + bs) break;
            struct stat st {};
            ::fstat(fd, &st);
            const auto size = static_cast<std::uint64_t>(st.st_size);
            if (free > target) {
                if (::fallocate(fd, 0, static_cast<off_t>(size), static_cast<off_t>(free - target)) != 0) break;
            } else {
                const std::uint64_t less = target - free;
                if (size == 0) break;
                if (::ftruncate(fd, static_cast<off_t>(size > less ? size - less : 0)) != 0) break;
            }
        }
        ::close(fd);
        commit();
        return free_bytes();
    }

private:
    std::unique_ptr<test::MountedImage> image_;
    std::string mount_point_, skipped_, failed_;
    bool tmpfs_mounted_ = false;
};

enum class Backup { none, beside, elsewhere };

struct Setting {
    const char* name;
    const char* type;  // the swept file system: the data directory's, or the backup's elsewhere
    std::uint64_t size;
    Backup backup;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

const Setting kSettings[] = {
    {"ext4", "ext4", 24 * kMiB, Backup::none},
    {"xfs", "xfs", 64 * kMiB, Backup::none},
    {"btrfs", "btrfs", 128 * kMiB, Backup::none},
    {"tmpfs", "tmpfs", 8 * kMiB, Backup::none},
    {"ext4_backup_beside", "ext4", 24 * kMiB, Backup::beside},
    {"xfs_backup_beside", "xfs", 64 * kMiB, Backup::beside},
    {"btrfs_backup_beside", "btrfs", 128 * kMiB, Backup::beside},
    {"tmpfs_backup_beside", "tmpfs", 8 * kMiB, Backup::beside},
    {"xfs_backup_elsewhere", "xfs", 64 * kMiB, Backup::elsewhere},
    {"tmpfs_backup_elsewhere", "tmpfs", 8 * kMiB, Backup::elsewhere},
};

struct RunResult {
    int status = -1;
    std::string out, err;
};

class SpaceSweep : public testing::TestWithParam<Setting> {
protected:
    void SetUp() override {
        const Setting& setting = GetParam();
        // The installation as reconv1 left it, made once outside the swept file system.
        const std::string pristine = scratch_.file("pristine");
        fs::create_directory(pristine);
        samples::write_sample_installation(pristine, 10, 20, 100);
        ASSERT_EQ(test::run_process(RECONV1_PATH, {pristine}).exit_status, 0);
        for (const auto& entry : fs::directory_iterator(pristine))
            files_[entry.path().filename()] = test::read_bytes(entry.path());

        swept_ = std::make_unique<SweptFileSystem>(setting.type, setting.size, scratch_.path());
        if (setting.backup == Backup::elsewhere && swept_->skipped().empty() && swept_->failed().empty())
            home_ = std::make_unique<SweptFileSystem>("tmpfs", 16 * kMiB, home_dir_.path());
        const SweptFileSystem& data_fs = home_ ? *home_ : *swept_;
        data_ = data_fs.path() + "/data";
        if (setting.backup == Backup::beside) backup_ = swept_->path() + "/backup";
        if (setting.backup == Backup::elsewhere) backup_ = swept_->path() + "/backup";
    }

    std::string skipped() const {
        if (!swept_->skipped().empty()) return swept_->skipped();
        if (home_ && !home_->skipped().empty()) return home_->skipped();
        return {};
    }

    // A fresh copy of the installation, the account's own, and no backup but an empty one
    // where it lies elsewhere; then the swept file system left with `free` bytes.
    std::uint64_t start_with(std::uint64_t free) {
        swept_->empty_filler();
        fs::remove_all(data_);
        fs::create_directory(data_);
        for (const auto& [name, bytes] : files_) {
            samples::write_file(data_ + "/" + name, bytes);
            EXPECT_EQ(::chown((data_ + "/" + name).c_str(), test::kNobodyUid, test::kNobodyUid), 0);
        }
        EXPECT_EQ(::chown(data_.c_str(), test::kNobodyUid, test::kNobodyUid), 0);
        if (!backup_.empty()) {
            fs::remove_all(backup_);
            EXPECT_EQ(::chown(swept_->path().c_str(), test::kNobodyUid, test::kNobodyUid), 0);
            if (GetParam().backup == Backup::elsewhere) {
                fs::create_directory(backup_);
                EXPECT_EQ(::chown(backup_.c_str(), test::kNobodyUid, test::kNobodyUid), 0);
            }
        }
        if (home_) home_->commit();
        return swept_->leave_free(free);
    }

    RunResult reconv2(bool dry) const {
        std::vector<std::string> arguments;
        if (dry) arguments.push_back("-n");
        if (!backup_.empty()) arguments.insert(arguments.end(), {"--backup", backup_});
        arguments.push_back(data_);
        test::ProcessOptions options;
        options.environment = {{"PATH", "/usr/bin:/bin"}};
        options.run_as_uid = test::kNobodyUid;
        options.alarm_seconds = 120;
        const test::ProcessResult result = test::run_process(RECONV2_PATH, arguments, options);
        return {result.exit_status, result.out, result.err};
    }

    // The real run's outcome holds what it says: every file converted and 0, or a full disk
    // told where it came, each data file old or new, nothing passed over; or, with the
    // backup to be made beside the data, its directory not made for want of room, before
    // the banner, nothing touched. Whether it converted every file.
    bool check_real_run(const RunResult& real, std::uint64_t free) const {
        SCOPED_TRACE("the real run with " + std::to_string(free) + " bytes free");
        EXPECT_EQ(real.out.find("passed over"), std::string::npos) << real.out;
        std::size_t converted = 0;
        for (const char* name : kDataFiles) {
            const std::vector<std::uint8_t> now = test::read_bytes(data_ + "/" + name);
            const std::string line = std::string(name) + " successfully converted\n";
            const bool told = real.out.find(line) != std::string::npos;
            converted += told;
            if (!told) EXPECT_EQ(now, files_.at(name)) << name << " is neither old nor told converted";
            else EXPECT_NE(now, files_.at(name)) << name;
        }
        if (real.status == 0) {
            EXPECT_EQ(converted, 3u) << real.out;
            EXPECT_EQ(real.err, "");
            return converted == 3;
        }
        if (real.status == 2 && real.out.empty()) {
            EXPECT_EQ(real.err.rfind("reconv2: cannot create the directory '" + backup_ + "'", 0), 0u) << real.err;
            return false;
        }
        EXPECT_EQ(real.status, 144) << real.out << real.err;
        EXPECT_TRUE(testing::internal::RE::FullMatch(
            real.err, testing::internal::RE("Runtime error 144 at [0-9A-F]{8} TID=[0-9]+\\.\r\n")))
            << real.err;
        EXPECT_NE(real.out.find("(error 144: the disk is full"), std::string::npos) << real.out;
        return false;
    }

    test::TempDir scratch_, home_dir_;
    std::unique_ptr<SweptFileSystem> swept_, home_;
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::string data_, backup_;
};

TEST_P(SpaceSweep, TheDryRunsZeroIsNeverFollowedByAFailure) {
    if (const std::string why = skipped(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(swept_->failed(), "");
    const std::uint64_t bs = swept_->block_size();

    // The dry run and then the real run, with about `target` bytes free: where the dry run
    // says 0, the real run converts every file. Gives the free count, and whether the real
    // run converted every file.
    const auto side_by_side = [&](std::uint64_t target) {
        const std::uint64_t free = start_with(target);
        const RunResult dry = reconv2(true);
        EXPECT_TRUE(dry.status == 0 || dry.status == 1) << dry.out << dry.err;
        if (dry.status != 0) {
            EXPECT_NE(dry.out.find("a real run ends here with run-time error 144"), std::string::npos) << dry.out;
        }
        const bool converted = check_real_run(reconv2(false), free);
        if (dry.status == 0) {
            EXPECT_TRUE(converted) << "the dry run said 0 with " << free << " bytes free";
        }
        return std::pair{free, converted};
    };

    // The smallest free count from which the dry run says 0, found by halving.
    std::uint64_t refused = 0;
    std::uint64_t promised = start_with(swept_->free_bytes());
    ASSERT_EQ(reconv2(true).status, 0) << "the dry run says no with all of the file system free";
    while (promised - refused > bs) {
        const std::uint64_t free = start_with(refused + (promised - refused) / 2);
        if (free >= promised || free <= refused) break;  // the file system comes no closer
        (reconv2(true).status == 0 ? promised : refused) = free;
    }
    // There and a little above, the real run converts every file.
    for (const std::uint64_t above : {std::uint64_t{0}, bs, 8 * bs}) side_by_side(promised + above);

    // The smallest from which the real run converts every file, found by halving below the
    // promise, each trial the dry run and the real run side by side.
    std::uint64_t failed = 0, converted_from = promised;
    while (converted_from - failed > bs) {
        const auto [free, converted] = side_by_side(failed + (converted_from - failed) / 2);
        if (free >= converted_from || free <= failed) break;
        (converted ? converted_from : failed) = free;
    }
    std::cout << "[ margin   ] " << GetParam().name << ": the dry run says 0 from " << promised
              << " bytes free, the real run converts every file from " << converted_from << " (blocks of " << bs
              << " bytes): " << (promised - converted_from) / bs << " blocks more" << std::endl;
    RecordProperty("margin_bytes", std::to_string(promised - converted_from));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SpaceSweep, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reconv
