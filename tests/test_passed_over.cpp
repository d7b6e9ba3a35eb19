// A data file the programs cannot work on is passed over, never in silence: the line
// names the file, the host's code and its text, and the program goes on with the next
// file. What was on disk stays as it was.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::vector<std::uint8_t>>;

Files files_in(const std::string& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename()] = test::read_bytes(entry.path());
    return files;
}

enum class Setting { unwritable_directory, read_only_mount };

struct Row {
    const char* name;
    bool converter;
    Setting setting;
    std::string line;  // for each data file, with NAME standing for its name
};

std::string each_file(const std::string& line) {
    std::string lines;
    for (const DataFileKind& kind : data_file_kinds()) {
        std::string one = line;
        const std::string stem(kind.data_name.substr(0, kind.data_name.find('.')));
        for (std::size_t at; (at = one.find("NAME")) != std::string::npos;) one.replace(at, 4, stem);
        lines += one + "\n";
    }
    return lines;
}

// A directory mounted read-only on top of itself, as a read-only mount of the disk, while
// it lives. `refused` says why the host would not make it.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string& dir) : dir_(dir) {
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            refused = std::string("the host refuses a bind mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            refused = std::string("the host refuses to make a bind mount read-only: ") + std::strerror(errno);
    }
    ~ReadOnlyMount() {
        if (mounted_) ::umount(dir_.c_str());
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    std::string refused;

private:
    std::string dir_;
    bool mounted_ = false;
};

const Row kRows[] = {
    {"the converter in a directory it may not write", true, Setting::unwritable_directory,
     "NAME.TMP cannot be created (error 5: access denied), NAME.VDX passed over"},
    {"the scanner on a read-only mount", false, Setting::read_only_mount,
     "NAME.VDX cannot be opened for reading and writing (error 19: write-protected disk), passed over"},
    {"the converter on a read-only mount", true, Setting::read_only_mount,
     "NAME.VDX cannot be opened for reading and writing (error 19: write-protected disk), passed over"},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class PassedOver : public testing::TestWithParam<Row> {};

TEST_P(PassedOver, WithItsReasonAndNothingChanged) {
    const Row& row = GetParam();
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to mount, or to drop to an account that may not write";
    test::TempDir root;
    const std::string dir = root.file("data");
    fs::create_directory(dir);
    ::chmod(root.path().c_str(), 0755);
    samples::write_sample_installation(dir, 3, 2, 4);
    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}};
    options.working_directory = root.path();
    if (row.converter) {
        ASSERT_EQ(test::run_process(RECONV1_PATH, {}, options).exit_status, 0);
    }
    const Files before = files_in(dir);

    std::optional<ReadOnlyMount> mount;
    if (row.setting == Setting::read_only_mount) {
        mount.emplace(dir);
        if (!mount->refused.empty()) {
            GTEST_SKIP() << mount->refused;
        }
    } else {
        // As an account that owns nothing here, in a directory it may not write.
        for (const auto& entry : fs::directory_iterator(dir)) ::chmod(entry.path().c_str(), 0666);
        ::chmod(dir.c_str(), 0755);
        options.run_as_uid = test::kNobodyUid;
    }
    const test::ProcessResult result = test::run_process(row.converter ? RECONV2_PATH : RECONV1_PATH, {}, options);
    mount.reset();

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, (row.converter ? test::kConverterBanner : test::kScannerBanner) + each_file(row.line));
    EXPECT_TRUE(files_in(dir) == before) << "every file as it was, and no new one";
}

INSTANTIATE_TEST_SUITE_P(Rows, PassedOver, testing::ValuesIn(kRows), test::row_name<Row>);

}  // namespace
}  // namespace reconv
