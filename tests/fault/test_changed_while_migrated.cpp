// A data file that another program changes while it is migrated (the application left
// running, against the rules) is never replaced by a copy that lacks the change, and a
// temporary file swapped for another just before the rename is never reported converted,
// nor restored on the way back. The fault library holds the program at the chosen call
// while the test plays the other program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/quoting.hpp"
#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/sample_records.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The finished temporary file `temp`, held open by the program, rewritten in place by
// another with its time of writing put back.
void rewrite_in_place(const std::string& temp) {
    struct stat before {};
    ASSERT_EQ(::stat(temp.c_str(), &before), 0);
    Bytes bytes = test::read_bytes(temp);
    ASSERT_FALSE(bytes.empty());
    bytes[0] ^= 0xFF;
    const int fd = ::open(temp.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), 1, 0), 1);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}
// `temp` removed and made anew by another with the same bytes and time; the handle the
// program holds keeps its number from the new one.
void make_anew(const std::string& temp) {
    struct stat before {};
    ASSERT_EQ(::stat(temp.c_str(), &before), 0);
    const Bytes bytes = test::read_bytes(temp);
    fs::remove(temp);
    samples::write_file(temp, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(temp.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the held file's number went to the new one";
}

// Where the new file is rewritten or made anew while the program waits: at the sync of
// its finished content, or at its rename, which then takes the other file.
struct Swap {
    const char* name;
    const char* held;
    void (*meanwhile)(const std::string& temp);
    bool renamed;  // the rename took the other file: the data file holds it now
};
const Swap kSwaps[] = {
    {"rewritten in place, its time put back", "fsync", rewrite_in_place, false},
    {"made anew with the same bytes and time", "rename", make_anew, true},
};

// The line after the rename that put another's file in the data file's place: its old
// records are gone, or kept in `kept_in` where it is not empty.
std::string taken_by_another(const std::string& kept_in = {}) {
    return "GRPFILE.VDX now holds a file this run did not write; its old records " +
           (kept_in.empty() ? std::string("are gone") : "are kept in " + kept_in);
}

// The line before the run-time error 32 that such a swap ends the program with.
std::string swap_line(const Swap& swap, const std::string& kept_in) {
    if (swap.renamed) return taken_by_another(kept_in);
    return "renaming GRPFILE.TMP failed (error 32: sharing violation), GRPFILE.VDX left as it was; GRPFILE.TMP, "
           "complete but not in place, is removed by the next run";
}

class ChangedWhileMigrated : public ::testing::Test {
protected:
    void SetUp() override {
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        samples::write_sample_installation(dir_, 3, 2, 40);
        old_ = snapshot(dir_);
        ASSERT_EQ(run_under(RECONV1_PATH, dir_, cwd_, scratch_.path(), Finding::by_variable, {}).process.exit_status,
                  0);
        scanned_ = snapshot(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs `program` with `arguments`, held before the `nth` call of `kind`, where
    // `meanwhile` acts; then lets it go on to its end.
    test::ProcessResult run_held(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& kind, long nth, const std::function<void()>& meanwhile) {
        const std::string gate = scratch_.file("gate");
        fs::remove(gate);
        fs::remove(gate + ".reached");
        test::RunningProcess running(
            program, arguments,
            options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, {kind, nth, "hold:" + gate}));
        EXPECT_TRUE(running.wait_until([&] { return test::file_exists(gate + ".reached"); }));
        meanwhile();
        test::write_text(gate, "");
        return running.finish();
    }
    test::ProcessResult run_held(const std::string& program, const std::string& kind, long nth,
                                 const std::function<void()>& meanwhile) {
        return run_held(program, {}, kind, nth, meanwhile);
    }

    // The counted number of the first call of `kind` on `name` in a clean run of `program`
    // with `arguments`.
    long nth_on(const std::string& program, const std::vector<std::string>& arguments, const Snapshot& start,
                const std::string& kind, const std::string& name) {
        restore(dir_, start);
        const ProgramRun clean =
            run_with(program, arguments, options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, Injection{}),
                     scratch_.path());
        for (const Call& call : clean.calls)
            if (call.kind == kind && call.path.ends_with("/" + name)) return call.nth;
        ADD_FAILURE() << "no " << kind << " on " << name;
        return 0;
    }
    long nth_on(const std::string& program, const Snapshot& start, const std::string& kind, const std::string& name) {
        return nth_on(program, {}, start, kind, name);
    }

    // Runs reconv2 with `arguments` from `start` with each swap of the group file's new file:
    // it ends with run-time error 32 after `line` lines, the data file as it was where the
    // rename did not take the other file, else holding the other file, its old records
    // kept in `kept_in` where that is given.
    void expect_every_swap_refused(const std::vector<std::string>& arguments, const Snapshot& start, std::size_t line,
                                   const std::string& kept_in = {}) {
        const std::string temp = path(std::string(group_file().temp_name));
        for (const Swap& swap : kSwaps) {
            SCOPED_TRACE(swap.name);
            const long nth = nth_on(RECONV2_PATH, arguments, start, swap.held, std::string(group_file().temp_name));
            restore(dir_, start);
            const test::ProcessResult result =
                run_held(RECONV2_PATH, arguments, swap.held, nth, [&] { swap.meanwhile(temp); });
            EXPECT_EQ(result.exit_status, 32);
            EXPECT_TRUE(is_fatal_line(result.err, 32, true)) << result.err;
            const std::vector<std::string> lines = console_lines(result.out);
            ASSERT_EQ(lines.size(), line + 1) << result.out;
            EXPECT_EQ(lines[line], swap_line(swap, kept_in));
            if (!swap.renamed) {
                EXPECT_TRUE(test::read_bytes(path(data_name(0))) == start.at(data_name(0)));
            }
        }
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    Snapshot old_, scanned_;
};

// While the converter syncs its temporary file, the application appends records to the
// data file, or rewrites one in place: the data file is left as the application made it.
TEST_F(ChangedWhileMigrated, TheConverterLeavesADataFileChangedMeanwhile) {
    const DataFileKind& kind = node_file();
    const std::string data = std::string(kind.data_name);
    const Bytes more = samples::sample_file(kind, 3, 99);
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> change;
    };
    const Row rows[] = {
        {"records appended",
         [&](const std::string& p) {
             Bytes bytes = test::read_bytes(p);
             bytes.insert(bytes.end(), more.begin(), more.end());
             samples::write_file(p, bytes);
         }},
        {"a record rewritten in place",
         [&](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, more.data(), kind.old_record_size, 7 * static_cast<off_t>(kind.old_record_size)),
                       static_cast<ssize_t>(kind.old_record_size));
             ::close(fd);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const long nth = nth_on(RECONV2_PATH, scanned_, "fsync", std::string(kind.temp_name));
        restore(dir_, scanned_);
        Bytes changed;
        const test::ProcessResult result = run_held(RECONV2_PATH, "fsync", nth, [&] {
            row.change(path(data));
            changed = test::read_bytes(path(data));
        });
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::vector<std::string> lines = console_lines(result.out);
        ASSERT_EQ(lines.size(), 6u) << result.out;
        EXPECT_EQ(lines[5],
                  data + " changed while it was converted, left as it was; stop the application and run RECONV1 again");
        EXPECT_TRUE(test::read_bytes(path(data)) == changed) << "the application's change stays";
        EXPECT_FALSE(test::file_exists(path(std::string(kind.temp_name))));
    }
}

// While the scanner writes its value file, the application appends records: the value
// file, which holds the values of no one moment, is removed.
TEST_F(ChangedWhileMigrated, TheScannerDropsTheValuesOfADataFileChangedMeanwhile) {
    const DataFileKind& kind = node_file();
    const long nth = nth_on(RECONV1_PATH, old_, "fsync", std::string(kind.value_name));
    restore(dir_, old_);
    const test::ProcessResult result = run_held(RECONV1_PATH, "fsync", nth, [&] {
        Bytes bytes = test::read_bytes(path(std::string(kind.data_name)));
        const Bytes more = samples::sample_file(kind, 2, 98);
        bytes.insert(bytes.end(), more.begin(), more.end());
        samples::write_file(path(std::string(kind.data_name)), bytes);
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = console_lines(result.out);
    ASSERT_EQ(lines.size(), 6u) << result.out;
    EXPECT_EQ(lines[5], std::string(kind.data_name) + " changed while it was scanned, run RECONV1 again");
    EXPECT_FALSE(test::file_exists(path(std::string(kind.value_name))));
}

// Between the check of the temporary file by name and the rename, another file takes its
// name: the rename puts that one under the data file's name, and the converter says what
// the data file holds now and where its old records are, and ends with run-time error 32
// instead of reporting the file converted. With --backup they are kept there, and the
// line, made in place on the way to the run-time error, quotes the backup's name as any
// other line does: here one of another's choosing, with a line end and an escape in it.
TEST_F(ChangedWhileMigrated, ATemporaryFileSwappedBeforeTheRenameIsNoConversion) {
    const std::string kept = root_.file("kept\nGRPFILE.VDX successfully converted\033[2J");
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "--backup" : "no backup");
        fs::remove_all(kept);
        const std::vector<std::string> arguments =
            backup ? std::vector<std::string>{"--backup", kept} : std::vector<std::string>{};
        const long nth = nth_on(RECONV2_PATH, arguments, scanned_, "rename", std::string(group_file().temp_name));
        restore(dir_, scanned_);
        fs::remove_all(kept);
        const test::ProcessResult result = run_held(RECONV2_PATH, arguments, "rename", nth, [&] {
            const std::string temp = path(std::string(group_file().temp_name));
            fs::remove(temp);
            test::write_text(temp, "another file");
        });
        EXPECT_EQ(result.exit_status, 32);
        EXPECT_TRUE(is_fatal_line(result.err, 32, true)) << result.err;
        const std::vector<std::string> lines = console_lines(result.out);
        const std::size_t last = backup ? 4 : 3;  // --backup says where after the banner
        ASSERT_EQ(lines.size(), last + 1) << result.out;
        EXPECT_EQ(lines[last], taken_by_another(backup ? quoting::shown(kept + "/") : ""));
        EXPECT_EQ(test::read_text(path(data_name(0))), "another file") << "what the line says is there";
        if (backup) {
            EXPECT_TRUE(test::read_bytes(kept + "/" + data_name(0)) == scanned_.at(data_name(0)))
                << "the old records where the line says";
        }
    }
}

// The finished temporary file, held open, rewritten in place by another program while it
// is synced, with its time of writing put back; or removed while the rename waits and made
// anew with the same bytes and time: neither is the file this run wrote, and neither is
// reported converted. The held handle keeps the file's number from the one made anew.
TEST_F(ChangedWhileMigrated, ATemporaryFileRewrittenOrMadeAnewIsNoConversion) {
    expect_every_swap_refused({}, scanned_, 3);
}

// A temporary file that is not to be kept (its value file does not fit) goes only while its
// name still holds it: another program's file that took the name meanwhile stays.
TEST_F(ChangedWhileMigrated, ADiscardedFileIsRemovedOnlyWhileItsNameHoldsIt) {
    const DataFileKind& kind = node_file();
    const std::string values = path(std::string(kind.value_name)), temp = path(std::string(kind.temp_name));
    const std::string text = test::read_text(values);
    test::write_text(values, text.substr(0, text.rfind("\r\n", text.size() - 3) + 2));  // a line short
    const Snapshot misfit = snapshot(dir_);
    restore(dir_, misfit);
    const ProgramRun clean = run_under(RECONV2_PATH, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    // The last look at the name is the one before its removal.
    long last = 0;
    for (const Call& call : clean.calls)
        if (call.kind == "stat" && call.path == temp) last = call.nth;
    ASSERT_FALSE(test::file_exists(temp));
    restore(dir_, misfit);
    const test::ProcessResult result = run_held(RECONV2_PATH, "stat", last, [&] {
        fs::remove(temp);
        test::write_text(temp, "another file");
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = console_lines(result.out);
    ASSERT_EQ(lines.size(), 6u) << result.out;
    EXPECT_EQ(lines[5],
              "NODEFILE.TXT ends after 39 lines for 40 records; run RECONV1 to write the whole file anew (an edited "
              "one is kept as NODEFILE.TXT.edited)");
    EXPECT_EQ(test::read_text(temp), "another file");
    EXPECT_TRUE(test::read_bytes(path(std::string(kind.data_name))) == misfit.at(std::string(kind.data_name)));
}

// The way back puts a kept file in place as the converter puts its new one: its temporary
// file rewritten in place while it syncs, or made anew while its rename waits, is never
// reported restored. Before that, the converted file stays under the data file's name.
TEST_F(ChangedWhileMigrated, ARestoresTemporaryFileRewrittenOrMadeAnewIsNoRestore) {
    const std::string kept = root_.file("kept");
    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", kept, dir_}).exit_status, 0);
    expect_every_swap_refused({"--restore", kept, dir_}, snapshot(dir_), 4, kept + "/");
}

}  // namespace
}  // namespace reconv::fault
