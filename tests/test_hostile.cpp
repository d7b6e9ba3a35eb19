// Both programs as processes in environments that work against them: unusual directory
// names, odd VELDOR values, data files that are links, huge sparse files, and data files
// that another process cuts or extends while they are read.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/sample_records.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kScanner = fs::absolute(RECONV1_PATH).string();
const std::string kConverter = fs::absolute(RECONV2_PATH).string();

std::string name(std::size_t file, std::string_view DataFileKind::*which) {
    return std::string(data_file_kinds()[file].*which);
}

struct Outcome {
    test::ProcessResult scan, convert;
};

// Runs the scanner, then the converter, with `veldor` (unset when null) in `cwd`.
Outcome migrate(const std::string& cwd, const char* veldor) {
    test::ProcessOptions options;
    options.working_directory = cwd;
    if (veldor != nullptr) options.environment.push_back({"VELDOR", veldor});
    return {test::run_process(kScanner, {}, options), test::run_process(kConverter, {}, options)};
}

// What a migration of the small sample installation leaves in a plain directory.
struct Reference {
    Reference() {
        fs::create_directory(root.file("data"));
        samples::write_sample_installation(root.file("data"), 3, 5, 7);
        for (std::size_t f = 0; f < 3; ++f)
            old_files[f] = test::read_bytes(root.file("data/" + name(f, &DataFileKind::data_name)));
        const Outcome run = migrate(root.path(), root.file("data").c_str());
        EXPECT_EQ(run.convert.exit_status, 0);
        for (std::size_t f = 0; f < 3; ++f) {
            new_files[f] = test::read_bytes(root.file("data/" + name(f, &DataFileKind::data_name)));
            values[f] = test::read_bytes(root.file("data/" + name(f, &DataFileKind::value_name)));
        }
    }
    test::TempDir root;
    Bytes old_files[3], new_files[3], values[3];
};

const Reference& reference() {
    static const Reference r;
    return r;
}

void expect_migrated(const std::string& dir, const Outcome& run) {
    EXPECT_EQ(run.scan.exit_status, 0) << run.scan.err;
    EXPECT_EQ(run.convert.exit_status, 0) << run.convert.err;
    for (std::size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(test::read_bytes(dir + "/" + name(f, &DataFileKind::data_name)), reference().new_files[f]) << dir;
        EXPECT_EQ(test::read_bytes(dir + "/" + name(f, &DataFileKind::value_name)), reference().values[f]) << dir;
    }
}

void expect_untouched(const std::string& dir) {
    for (std::size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(test::read_bytes(dir + "/" + name(f, &DataFileKind::data_name)), reference().old_files[f]) << dir;
        EXPECT_FALSE(test::file_exists(dir + "/" + name(f, &DataFileKind::value_name)));
        EXPECT_FALSE(test::file_exists(dir + "/" + name(f, &DataFileKind::temp_name)));
    }
}

std::vector<std::string> not_found_lines(const std::string& data_dir) {
    std::vector<std::string> lines;
    for (std::size_t f = 0; f < 3; ++f)
        lines.push_back("Unable to find " + data_dir + name(f, &DataFileKind::data_name));
    return lines;
}

bool ends_with_lines(const std::string& out, const std::vector<std::string>& lines) {
    std::string tail;
    for (const auto& line : lines) tail += line + "\n";
    return out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Hostile, DirectoryNamesWithSpacesOtherBytesAndOverlongPaths) {
    test::TempDir root;
    // Spaces, UTF-8 and a Latin-1 byte that is no UTF-8 at all, nested past 255 characters.
    std::string dir = root.path() + "/with spaces/caf\xc3\xa9 \xe9t\xe9";
    while (dir.size() <= 300) dir += "/" + std::string(60, 'x') + " y";
    fs::create_directories(dir);
    samples::write_sample_installation(dir, 3, 5, 7);
    expect_migrated(dir, migrate(root.path(), dir.c_str()));

    const std::string by_cwd = dir + "/found as the current directory";
    fs::create_directory(by_cwd);
    samples::write_sample_installation(by_cwd, 3, 5, 7);
    expect_migrated(by_cwd, migrate(by_cwd, nullptr));
}

TEST(Hostile, VeldorWithWildcardsEmptyOrThousandsOfCharacters) {
    test::TempDir root;
    // A directory whose name holds the wildcard itself, beside one the pattern also matches:
    // the value names the first, character for character.
    for (const char* sub : {"d*", "dx", "cwd"}) fs::create_directory(root.file(sub));
    samples::write_sample_installation(root.file("d*"), 3, 5, 7);
    samples::write_sample_installation(root.file("dx"), 3, 5, 7);
    expect_migrated(root.file("d*"), migrate(root.file("cwd"), root.file("d*").c_str()));
    expect_untouched(root.file("dx"));

    // A pattern that only a directory of another name matches: the files are looked for
    // under the pattern as it stands, found nowhere, and nothing is created.
    fs::create_directory(root.file("data"));
    samples::write_sample_installation(root.file("data"), 3, 5, 7);
    const Outcome pattern = migrate(root.file("cwd"), root.file("da?a").c_str());
    EXPECT_TRUE(ends_with_lines(pattern.scan.out, not_found_lines(root.file("da?a") + "/"))) << pattern.scan.out;
    EXPECT_TRUE(ends_with_lines(pattern.convert.out, not_found_lines(root.file("da?a") + "/"))) << pattern.convert.out;
    expect_untouched(root.file("data"));
    EXPECT_FALSE(test::file_exists(root.file("da?a")));

    // Empty: as if not set, the current directory is used.
    {
        test::TempDir cwd;
        samples::write_sample_installation(cwd.path(), 3, 5, 7);
        expect_migrated(cwd.path(), migrate(cwd.path(), ""));
    }
    // Thousands of characters naming nothing: an error, not the installation in the
    // current directory, which stays as it was.
    {
        const std::string missing = root.path() + "/" + std::string(5000, 'v');
        test::TempDir cwd;
        samples::write_sample_installation(cwd.path(), 3, 5, 7);
        const Outcome refused = migrate(cwd.path(), missing.c_str());
        for (const auto* run : {&refused.scan, &refused.convert}) {
            EXPECT_EQ(run->exit_status, 2);
            EXPECT_EQ(run->out, "");
            EXPECT_TRUE(run->err.ends_with(": VELDOR='" + missing + "' names no file or directory\n")) << run->err;
        }
        expect_untouched(cwd.path());
    }

    // Thousands of characters naming a directory that exists, past the host's limit for a
    // path in one call: used whole.
    fs::create_directory(root.file("deep"));
    const std::string deep = test::make_deep_directory(root.file("deep"), 5000);
    // This test reaches its files relative to the deep directory, as the programs do.
    const fs::path saved = fs::current_path();
    ASSERT_TRUE(test::change_directory(deep));
    samples::write_sample_installation(".", 3, 5, 7);
    expect_migrated(".", migrate(root.file("cwd"), deep.c_str()));
    fs::current_path(saved);
}

TEST(Hostile, DataFileThatIsASymbolicLink) {
    test::TempDir root;
    fs::create_directory(root.file("data"));
    fs::create_directory(root.file("elsewhere"));
    samples::write_sample_installation(root.file("data"), 3, 5, 7);
    fs::rename(root.file("data/GRPFILE.VDX"), root.file("elsewhere/groups.bin"));
    fs::create_symlink("../elsewhere/groups.bin", root.file("data/GRPFILE.VDX"));
    expect_migrated(root.file("data"), migrate(root.path(), root.file("data").c_str()));
    // The new file takes the link's place; the old data stays whole where the link pointed.
    EXPECT_FALSE(fs::is_symlink(root.file("data/GRPFILE.VDX")));
    EXPECT_EQ(test::read_bytes(root.file("elsewhere/groups.bin")), reference().old_files[0]);

    // A link that points nowhere is a data file that is not there.
    fs::remove(root.file("data/FAREAS.VDX"));
    fs::create_symlink("../elsewhere/missing", root.file("data/FAREAS.VDX"));
    const Outcome broken = migrate(root.path(), root.file("data").c_str());
    EXPECT_NE(broken.convert.out.find("Unable to find " + root.file("data") + "/FAREAS.VDX\n"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(root.file("data/FAREAS.VDX")));
}

// A data file that is a link to the name of its own value file or temporary file is never
// read through it: it is passed over with its reason, and the data stays where it is.
TEST(Hostile, DataFileLinkedToTheNameOfAFileTheProgramCreates) {
    test::TempDir dir;
    samples::write_sample_installation(dir.path(), 3, 5, 7);
    fs::rename(dir.file("GRPFILE.VDX"), dir.file("GRPFILE.TXT"));
    fs::create_symlink("GRPFILE.TXT", dir.file("GRPFILE.VDX"));
    const test::ProcessResult scan = test::run_process(kScanner, {dir.path()}, {});
    EXPECT_EQ(scan.exit_status, 0);
    EXPECT_NE(
        scan.out.find("GRPFILE.VDX cannot be opened for reading and writing (error 5: access denied), passed over\n"),
        std::string::npos)
        << scan.out;
    EXPECT_EQ(test::read_bytes(dir.file("GRPFILE.TXT")), reference().old_files[0]);

    test::TempDir other;
    samples::write_sample_installation(other.path(), 3, 5, 7);
    ASSERT_EQ(test::run_process(kScanner, {other.path()}, {}).exit_status, 0);
    fs::rename(other.file("FAREAS.VDX"), other.file("FAREAS.TMP"));
    fs::create_symlink("FAREAS.TMP", other.file("FAREAS.VDX"));
    const test::ProcessResult convert = test::run_process(kConverter, {other.path()}, {});
    EXPECT_EQ(convert.exit_status, 0);
    EXPECT_NE(
        convert.out.find("FAREAS.VDX cannot be opened for reading and writing (error 5: access denied), passed over\n"),
        std::string::npos)
        << convert.out;
    EXPECT_EQ(test::read_bytes(other.file("FAREAS.TMP")), reference().old_files[1]) << "passed over, data kept";
}

// A sparse group file a little over 2 GiB: past any 32-bit size, read and written in
// constant memory.
TEST(Hostile, SparseFileOfTwoGibibytes) {
    test::TempDir root;
    const std::size_t records = (std::size_t{1} << 31) / group_file().old_record_size + 1;
    const std::string path = root.file("GRPFILE.VDX");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, static_cast<off_t>(records * group_file().old_record_size)) == 0;
        ::close(fd);
        if (!sized) GTEST_SKIP() << "this file system does not take a 2 GiB file";
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (st.st_blocks * 512 > 1 << 20) GTEST_SKIP() << "this file system does not support sparse files";

    const Outcome run = migrate(root.path(), root.path().c_str());
    EXPECT_EQ(run.scan.exit_status, 0);
    EXPECT_NE(run.scan.out.find("GRPFILE.VDX scanned correctly"), std::string::npos);
    const std::string values = test::read_text(root.file("GRPFILE.TXT"));
    EXPECT_EQ(values.size(), records * std::string("0.00,0.00\r\n").size());
    EXPECT_EQ(values.substr(values.size() - 22), "0.00,0.00\r\n0.00,0.00\r\n");
    EXPECT_EQ(run.convert.exit_status, 0);
    EXPECT_NE(run.convert.out.find("GRPFILE.VDX successfully converted"), std::string::npos);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), records * group_file().new_record_size);

    // Both children together never held more than a few MiB.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 64L * 1024) << "kilobytes";
}

// Another process truncates or extends the data file, through a descriptor it holds,
// while the program reads it. Whatever the moment, the value file reported scanned holds
// exactly the lines of a whole-record prefix of what was there, and the converted file
// exactly the new records of such a prefix.
TEST(Hostile, DataFileCutOrExtendedWhileItIsRead) {
    const DataFileKind& kind = group_file();
    constexpr std::size_t kRecords = 8000;  // 20 MiB
    test::TempDir clean_dir;
    samples::write_sample_installation(clean_dir.path(), kRecords, 0, 0);
    const Bytes old_file = test::read_bytes(clean_dir.file("GRPFILE.VDX"));
    test::ProcessOptions options;
    options.environment = {{"VELDOR", clean_dir.path()}};
    ASSERT_EQ(test::run_process(kScanner, {}, options).exit_status, 0);
    const std::string clean_values = test::read_text(clean_dir.file("GRPFILE.TXT"));
    ASSERT_EQ(test::run_process(kConverter, {}, options).exit_status, 0);
    const Bytes clean_new = test::read_bytes(clean_dir.file("GRPFILE.VDX"));
    // The lines of the file with the records that the other process appends.
    const Bytes more = samples::sample_file(kind, 50, 7);
    Bytes longer = old_file;
    longer.insert(longer.end(), more.begin(), more.end());
    samples::write_file(clean_dir.file("GRPFILE.VDX"), longer);
    ASSERT_EQ(test::run_process(kScanner, {}, options).exit_status, 0);
    const std::string longer_values = test::read_text(clean_dir.file("GRPFILE.TXT"));

    auto is_line_prefix = [](const std::string& text, const std::string& of) {
        return of.compare(0, text.size(), text) == 0 && (text.empty() || text.ends_with("\r\n"));
    };
    const std::size_t cut = kRecords / 3 * kind.old_record_size + 100;  // inside a record
    long runs = 0;
    for (const bool extend : {false, true}) {
        for (const int delay_ms : {0, 2, 10, 40}) {
            SCOPED_TRACE((extend ? "extended after " : "cut after ") + std::to_string(delay_ms) + " ms");
            test::TempDir dir;
            options.environment = {{"VELDOR", dir.path()}};
            for (const std::string& program : {kScanner, kConverter}) {
                const bool converter = program == kConverter;
                if (converter) test::write_text(dir.file("GRPFILE.TXT"), clean_values);
                samples::write_file(dir.file("GRPFILE.VDX"), old_file);
                const int holder = ::open(dir.file("GRPFILE.VDX").c_str(), O_RDWR);
                ASSERT_GE(holder, 0);
                std::thread other([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                    if (extend) {
                        (void)::pwrite(holder, more.data(), more.size(), static_cast<off_t>(old_file.size()));
                    } else {
                        (void)::ftruncate(holder, static_cast<off_t>(cut));
                    }
                });
                const test::ProcessResult run = test::run_process(program, {}, options);
                other.join();
                ::close(holder);
                ++runs;
                EXPECT_EQ(run.exit_status, 0) << run.err;
                const std::string done =
                    converter ? "GRPFILE.VDX successfully converted" : "GRPFILE.VDX scanned correctly";
                const bool misfit =
                    run.out.find("GRPFILE.TXT ") != std::string::npos &&
                    run.out.find(
                        "run RECONV1 to write the whole file anew (an edited one is kept as GRPFILE.TXT.edited)\n") !=
                        std::string::npos;
                const bool changed = run.out.find("GRPFILE.VDX changed while it was ") != std::string::npos;
                if (changed) {
                    // Changed while read: nothing of this run is kept, the data file is what
                    // the other process made of it.
                    EXPECT_FALSE(test::file_exists(dir.file("GRPFILE.TMP")));
                    EXPECT_EQ(test::file_exists(dir.file("GRPFILE.TXT")), converter);
                    const std::size_t size = test::read_bytes(dir.file("GRPFILE.VDX")).size();
                    EXPECT_TRUE(size == (extend ? longer.size() : cut)) << size;
                } else if (converter && misfit) {
                    // The records read no longer match the value file's lines: nothing is
                    // replaced, and the data file is what the other process made of it.
                    EXPECT_FALSE(test::file_exists(dir.file("GRPFILE.TMP")));
                    const std::size_t size = test::read_bytes(dir.file("GRPFILE.VDX")).size();
                    EXPECT_TRUE(size == (extend ? longer.size() : cut)) << size;
                } else if (run.out.find(done) == std::string::npos) {
                    // Changed before the size check: refused as a whole, nothing written.
                    EXPECT_NE(run.out.find("GRPFILE.VDX format incorrect"), std::string::npos) << run.out;
                    EXPECT_FALSE(test::file_exists(dir.file("GRPFILE.TMP")));
                    EXPECT_EQ(test::file_exists(dir.file("GRPFILE.TXT")), converter);
                } else if (!converter) {
                    const std::string values = test::read_text(dir.file("GRPFILE.TXT"));
                    // The file never held fewer bytes than the cut, nor other bytes than these.
                    EXPECT_TRUE(is_line_prefix(values, extend ? longer_values : clean_values));
                    const std::size_t lines = static_cast<std::size_t>(std::count(values.begin(), values.end(), '\n'));
                    EXPECT_GE(lines, extend ? kRecords : cut / kind.old_record_size);
                } else {
                    // Converted: every record read had its line, so it is the whole file.
                    EXPECT_TRUE(test::read_bytes(dir.file("GRPFILE.VDX")) == clean_new);
                }
            }
        }
    }
    std::printf("[robustness] runs over a file cut or extended while read: %ld\n", runs);
}

}  // namespace
}  // namespace reconv
