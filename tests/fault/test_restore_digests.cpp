// The way back by the digest files that --backup writes: where a data file's digest file
// is there for its kept file as kept, the restore reads the data file alone to know it
// unchanged since its conversion, and neither reads nor converts the kept files again
// (the fault library's log shows no read of the kept value file); where the digest file
// is missing, is no digest file, names other sizes or another kept file, or is not one
// this run may read as it reads the kept files, it checks as without one, and every line,
// status and file is the same either way. A data file the application changed since, or
// a kept file written since, is refused with or without its digest file, and the copy the
// restore made beside its reading is gone again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

// Converted with --backup, each file of a few pieces: the node file's digest takes
// workers beside the main thread.
// Its members public: the rows' changes reach them.
class RestoreDigests : public ::testing::Test {
public:
    void SetUp() override {
        root_ = fs::canonical(root_dir_.path()).string();
        dir_ = root_ + "/data";
        kept_ = root_ + "/kept";
        cwd_ = fs::canonical(cwd_dir_.path()).string();
        fs::create_directory(dir_);
        samples::write_sample_installation(dir_, 900, 700, 9000);
        ASSERT_EQ(test::run_process(RECONV1_PATH, {dir_}).exit_status, 0);
        old_files_ = snapshot(dir_);
    }

    // The data files converted and their old files kept anew, with `cores` for the conversion.
    void back_up(std::optional<unsigned> cores = {}) {
        fs::remove_all(kept_);
        restore(dir_, old_files_);
        test::ProcessOptions options;
        options.cores = cores;
        ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", kept_, dir_}, options).exit_status, 0);
        converted_ = snapshot(dir_);
    }

    ProgramRun restore_run(bool dry, std::optional<unsigned> cores = {}) {
        test::ProcessOptions options =
            options_under(root_, cwd_, scratch_.path(), Finding::by_current_directory, Injection{});
        options.working_directory = cwd_;
        options.cores = cores;
        std::vector<std::string> arguments{"--restore", kept_, dir_};
        if (dry) arguments.insert(arguments.begin(), "-n");
        return run_with(kConverter.path, arguments, options, scratch_.path());
    }

    std::string kept_file(std::size_t f) const { return kept_ + "/" + data_name(f); }
    std::string kept_values(std::size_t f) const { return kept_ + "/" + value_name(f); }
    std::string kept_digests(std::size_t f) const { return kept_ + "/" + digest_name(f); }

    // The reads the run made of `path`.
    static long reads_of(const ProgramRun& run, const std::string& path) {
        long reads = 0;
        for (const Call& c : run.calls) reads += c.kind == "read" && c.path == path;
        return reads;
    }

    // The lines of a restore that puts every file back, or would.
    std::vector<std::string> all_restored(bool dry) const {
        std::vector<std::string> lines = {"", "", "",
                                          std::string("The old data files ") +
                                              (dry ? "would be put back from " : "are put back from ") + kept_ + "/"};
        for (std::size_t f = 0; f < 3; ++f)
            lines.push_back(data_name(f) + (dry ? " can be restored from " : " restored from ") + kept_ + "/");
        return lines;
    }

    test::TempDir root_dir_, cwd_dir_, scratch_;
    std::string root_, dir_, kept_, cwd_;
    Snapshot old_files_, converted_;
};

// Replaces `length` bytes of the file at `path` from `at` with `with`, its other bytes kept.
void edit(const std::string& path, std::size_t at, std::size_t length, const std::string& with) {
    std::string text = test::read_text(path);
    test::write_text(path, text.replace(at, length, with));
}

// Where the second line of a digest file begins, and its fields after the name.
std::size_t second_line(const std::string& path) { return test::read_text(path).find("\r\n") + 2; }
std::size_t kept_number_at(const std::string& path, std::size_t f) {
    return second_line(path) + data_name(f).size() + 12;
}
std::size_t digest_at(const std::string& path) { return test::read_text(path).size() - 2 - 64; }

TEST_F(RestoreDigests, ReadTheDataFileAloneWhereTheyHoldAndCheckAsWithoutThemWhereNot) {
    struct Row {
        const char* name;
        std::function<void(RestoreDigests&)> change;  // made to the node file's, or the backup's
        bool by_digests;                              // the node file's kept values never read
        bool needs_root = false;
    };
    const Row rows[] = {
        {"as the backup wrote them", [](RestoreDigests&) {}, true},
        {"no digest file", [](RestoreDigests& t) { fs::remove(t.kept_digests(2)); }, false},
        {"a digest file of another version", [](RestoreDigests& t) { edit(t.kept_digests(2), 16, 1, "2"); }, false},
        {"a digest file cut short",
         [](RestoreDigests& t) { fs::resize_file(t.kept_digests(2), fs::file_size(t.kept_digests(2)) - 1); }, false},
        {"a digest file that names another new file",
         [](RestoreDigests& t) {
             const std::size_t at = digest_at(t.kept_digests(2));
             const char digit = test::read_text(t.kept_digests(2))[at];
             edit(t.kept_digests(2), at, 1, digit == '0' ? "1" : "0");
         },
         false},
        {"a digest file that names another kept file",
         [](RestoreDigests& t) {
             const std::size_t at = kept_number_at(t.kept_digests(2), 2) + 19;
             const char digit = test::read_text(t.kept_digests(2))[at];
             edit(t.kept_digests(2), at, 1, digit == '0' ? "1" : "0");
         },
         false},
        {"the digest file under the name in lower case",
         [](RestoreDigests& t) { fs::rename(t.kept_digests(2), t.kept_ + "/nodefile.sum"); }, true},
        {"a link to the digest file, moved elsewhere",
         [](RestoreDigests& t) {
             fs::rename(t.kept_digests(2), t.root_ + "/elsewhere.sum");
             fs::create_symlink(t.root_ + "/elsewhere.sum", t.kept_digests(2));
         },
         false},
        {"a FIFO under the digest file's name",
         [](RestoreDigests& t) {
             fs::remove(t.kept_digests(2));
             ASSERT_EQ(::mkfifo(t.kept_digests(2).c_str(), 0600), 0);
         },
         false},
        {"a directory under the digest file's name",
         [](RestoreDigests& t) {
             fs::remove(t.kept_digests(2));
             fs::create_directory(t.kept_digests(2));
         },
         false},
        {"another account's digest file",
         [](RestoreDigests& t) { ASSERT_EQ(::chown(t.kept_digests(2).c_str(), test::kNobodyUid, 0), 0); }, false, true},
        {"the kept file copied in its own place",
         [](RestoreDigests& t) {
             fs::copy_file(t.kept_file(2), t.root_ + "/copy");
             fs::rename(t.root_ + "/copy", t.kept_file(2));
         },
         false},
        {"the kept file written since with the same bytes",
         [](RestoreDigests& t) { samples::write_file(t.kept_file(2), test::read_bytes(t.kept_file(2))); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && ::geteuid() != 0) continue;
        back_up();
        row.change(*this);
        const Snapshot kept_before = snapshot(kept_);
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(dry ? "dry run" : "real run");
            const ProgramRun run = restore_run(dry);
            EXPECT_EQ(run.process.exit_status, 0) << run.process.out;
            const std::vector<std::string> lines = console_lines(run.process.out);
            const std::vector<std::string> expected = all_restored(dry);
            ASSERT_EQ(lines.size(), expected.size()) << run.process.out;
            EXPECT_TRUE(std::equal(lines.begin() + 3, lines.end(), expected.begin() + 3)) << run.process.out;
            EXPECT_EQ(reads_of(run, kept_values(2)) == 0, row.by_digests) << reads_of(run, kept_values(2));
            // The other files' digest files hold: theirs are never read.
            for (std::size_t f : {0u, 1u}) EXPECT_EQ(reads_of(run, kept_values(f)), 0) << value_name(f);
            EXPECT_EQ(snapshot(dir_), dry ? converted_ : old_files_);
            EXPECT_EQ(snapshot(kept_), kept_before) << "the backup is only read";
        }
    }
}

// The digest is the same whatever the cores that took it and that check it: a backup made
// on one core is restored by its digest on all, and one made on all on one.
TEST_F(RestoreDigests, HoldWhateverTheCoresOfTheBackupAndOfTheRestore) {
    for (const auto& [backup_cores, restore_cores] :
         {std::pair<std::optional<unsigned>, std::optional<unsigned>>{1u, std::nullopt},
          {std::nullopt, 1u},
          {2u, std::nullopt}}) {
        back_up(backup_cores);
        const ProgramRun run = restore_run(false, restore_cores);
        EXPECT_EQ(run.process.exit_status, 0) << run.process.out;
        for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(reads_of(run, kept_values(f)), 0) << value_name(f);
        EXPECT_EQ(snapshot(dir_), old_files_);
    }
}

// Refused with the digest file as without it: the data file the application wrote since,
// and a kept file written since (its records no longer those of the conversion). The real
// run's copy of the kept file, made beside its reading, is gone again.
TEST_F(RestoreDigests, NeverPutBackWhatChangedSince) {
    struct Row {
        const char* name;
        std::function<void(RestoreDigests&)> change;  // made to the area file, or its kept file
        bool data_file_changed;
    };
    const Row rows[] = {
        {"the application wrote a byte of the data file",
         [](RestoreDigests& t) {
             std::vector<std::uint8_t> bytes = test::read_bytes(t.dir_ + "/" + data_name(1));
             bytes[bytes.size() / 2] ^= 1;
             samples::write_file(t.dir_ + "/" + data_name(1), bytes);
         },
         true},
        {"the application appended a record",
         [](RestoreDigests& t) {
             std::vector<std::uint8_t> bytes = test::read_bytes(t.dir_ + "/" + data_name(1));
             bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + area_file().new_record_size);
             samples::write_file(t.dir_ + "/" + data_name(1), bytes);
         },
         true},
        {"a kept file written since, in a field the conversion carries",
         [](RestoreDigests& t) {
             std::vector<std::uint8_t> bytes = test::read_bytes(t.kept_file(1));
             bytes[1] ^= 1;
             samples::write_file(t.kept_file(1), bytes);
         },
         false},
        {"a kept file written since in place, its time of writing set back",
         [](RestoreDigests& t) {
             struct stat kept {};
             ASSERT_EQ(::stat(t.kept_file(1).c_str(), &kept), 0);
             std::vector<std::uint8_t> bytes = test::read_bytes(t.kept_file(1));
             bytes[1] ^= 1;
             samples::write_file(t.kept_file(1), bytes);
             const struct timespec times[2] = {kept.st_atim, kept.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, t.kept_file(1).c_str(), times, 0), 0);
         },
         false},
    };
    for (const bool with_digests : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (with_digests ? ", with its digest file" : ", without one"));
            back_up();
            if (!with_digests) fs::remove(kept_digests(1));
            row.change(*this);
            const Snapshot data_before = snapshot(dir_), kept_before = snapshot(kept_);
            for (const bool dry : {true, false}) {
                SCOPED_TRACE(dry ? "dry run" : "real run");
                const ProgramRun run = restore_run(dry);
                EXPECT_EQ(run.process.exit_status, 1);
                const std::vector<std::string> lines = console_lines(run.process.out);
                ASSERT_EQ(lines.size(), 7u) << run.process.out;
                EXPECT_EQ(lines[5], data_name(1) +
                                        " has changed since it was converted, left as it is: restoring it would lose "
                                        "that work; to go back all the same, copy " +
                                        kept_file(1) + " over it, losing every change since");
                const Snapshot data = snapshot(dir_);
                EXPECT_EQ(data.at(data_name(1)), data_before.at(data_name(1)));
                EXPECT_EQ(data.count(temp_name(1)), 0u) << "the copy is gone again";
                EXPECT_EQ(data.at(data_name(0)), (dry ? converted_ : old_files_).at(data_name(0)));
                EXPECT_EQ(snapshot(kept_), kept_before);
            }
        }
    }
}

}  // namespace
}  // namespace reconv::fault
