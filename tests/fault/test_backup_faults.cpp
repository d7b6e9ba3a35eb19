// Every file call of a `reconv2 --backup BACKUP DIR` run and of a `reconv2 --restore
// BACKUP DIR` run, failed in turn, as the plain converter's are: the watched directory
// holds both the data directory and the backup, so that the calls on either count. After
// each run every data file's name holds its old bytes or its complete new ones; the old
// records are under that name or in the backup, never only in a temporary file; the
// restore leaves the old or the converted file under the name, never neither; a fatal
// run's last line says what failed where; and no outcome line tells of what is not on disk.
// Then the hard link refused outright: the old file is kept as a copy, and the run goes on.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

// Every kind the plain sweep fails, and the backup's own: the second link, the new
// directory, the copy's times.
const char* const kKinds[] = {"open",        "read",    "write",     "fsync",    "close",    "unlink",
                              "rename",      "stat",    "fstat",     "fchown",   "fchmod",   "flock",
                              "link",        "mkdir",   "truncate",  "getxattr", "setxattr", "listxattr",
                              "removexattr", "utimens", "fallocate", "statvfs"};

enum class Use { backup, restore };

class BackupFaults : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::canonical(root_dir_.path()).string();
        dir_ = root_ + "/data";
        kept_ = root_ + "/kept";
        cwd_ = fs::canonical(cwd_dir_.path()).string();
        fs::create_directory(dir_);
        samples::write_sample_installation(dir_, 3, 2, 40);
        ASSERT_EQ(test::run_process(RECONV1_PATH, {dir_}).exit_status, 0);
        old_files_ = snapshot(dir_);
        const ProgramRun clean = run(Use::backup, {});
        ASSERT_EQ(clean.process.exit_status, 0) << clean.process.err;
        converted_ = snapshot(dir_);
        kept_clean_ = snapshot(kept_);
    }

    std::vector<std::string> arguments(Use use) const {
        return {use == Use::backup ? "--backup" : "--restore", kept_, dir_};
    }

    ProgramRun run(Use use, const Injection& injection) {
        return run_with(kConverter.path, arguments(use), options({injection}), scratch_.path());
    }
    test::ProcessOptions options(const std::vector<Injection>& injections) const {
        test::ProcessOptions options =
            options_under(root_, cwd_, scratch_.path(), Finding::by_current_directory, injections);
        options.working_directory = cwd_;
        return options;
    }
    // Runs --backup, held at the call that `held` acts on ("hold:" and the gate are added)
    // until `meanwhile` has acted; `also` is a second call to act on.
    ProgramRun run_held(const Injection& held, const std::function<void()>& meanwhile, const Injection& also = {}) {
        const std::string gate = scratch_.file("gate");
        fs::remove(gate);
        fs::remove(gate + ".reached");
        std::vector<Injection> injections{{held.kind, held.nth, "hold:" + gate, held.name}};
        if (!also.kind.empty()) injections.push_back(also);
        test::RunningProcess running(kConverter.path, arguments(Use::backup), options(injections));
        EXPECT_TRUE(running.wait_until([&] { return test::file_exists(gate + ".reached"); }));
        meanwhile();
        test::write_text(gate, "");
        return {running.finish(), logged_calls(scratch_.path()), {}};
    }
    // The counted number of the first call of a clean --backup run, from the one at `from`
    // on, that `wanted` picks; 0 where there is none. `at` receives its index.
    long nth_of(const std::vector<Call>& calls, std::size_t from, const std::function<bool(const Call&)>& wanted,
                std::size_t* at = nullptr) const {
        for (std::size_t i = from; i < calls.size(); ++i) {
            if (!wanted(calls[i])) continue;
            if (at != nullptr) *at = i;
            return calls[i].nth;
        }
        return 0;
    }

    // Where a run of `use` starts: the old files and no backup directory yet, or the
    // converted files and the backup a clean run has just made of them, whose digest files
    // name the kept files as they are (`kept_start_`).
    void set_start(Use use) {
        fs::remove_all(kept_);
        restore(dir_, old_files_);
        if (use == Use::restore) {
            ASSERT_EQ(run(Use::backup, {}).process.exit_status, 0);
            ASSERT_EQ(snapshot(dir_), converted_);
            kept_start_ = snapshot(kept_);
        }
    }

    Snapshot kept_now() const { return fs::exists(kept_) ? snapshot(kept_) : Snapshot{}; }

    // The line a fatal run may end with after `calls[index]` failed.
    std::vector<std::string> where_lines(Use use, const std::vector<Call>& calls, std::size_t index,
                                         const Failure& failure, int file) const {
        const Call& call = calls[index];
        const std::size_t f = static_cast<std::size_t>(file);
        // The restore reads the data file against its digest file beside the copy, on a
        // reader of its own where it has pieces enough: a failed read is raised once the copy
        // is made, before it is whole, wherever the reads stood among the copy's calls.
        if (use == Use::restore && call.kind == "read" && call.path == dir_ + "/" + data_name(f))
            return {"reading " + data_name(f) + " failed " + failure.shown + ", " + data_name(f) + " left as it was; " +
                    temp_name(f) + ", incomplete, is removed by the next run"};
        std::size_t renamed = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == "rename" && calls[i].path2 == dir_ + "/" + data_name(f)) renamed = i;
        // Keeping the old files in the backup directory, from the first call on a name there to
        // its sync: a want of space ends the run, nothing of the file kept and nothing replaced.
        std::size_t first_kept = calls.size(), last_kept = 0;
        for (std::size_t i = 0; i < calls.size() && i < renamed; ++i) {
            const bool there = calls[i].path.starts_with(kept_) || calls[i].path2.starts_with(kept_ + "/");
            if (there && first_kept == calls.size() && file_of(calls[i]) == file) first_kept = i;
            if (there && first_kept < calls.size()) last_kept = i;
        }
        if (use == Use::backup && failure.runtime_error == 144 && first_kept <= index && index <= last_kept)
            return {"keeping " + data_name(f) + " in " + kept_ + "/ failed " + failure.shown + ", " + data_name(f) +
                    " left as it was"};
        std::vector<std::string> names = {call.path == dir_ ? "the data directory" : base_name(call.path)};
        if (call.kind == "getxattr" || call.kind == "stat") names.push_back(temp_name(f));
        // The conversion's temporary file is built from the value file, the restore's from the kept file.
        return where_it_failed(calls, index, f, renamed, true, use == Use::backup ? value_name(f) : data_name(f), names,
                               failure, use == Use::restore);
    }

    void check(Use use, const std::vector<Call>& calls, std::size_t index, const std::vector<std::string>& clean_lines,
               const Failure& failure, const ProgramRun& run) const {
        const std::size_t first_console = static_cast<std::size_t>(
            std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.kind == "console"; }) -
            calls.begin());
        constexpr std::size_t kHead = 4;  // the banner's three lines and the one that names the backup
        const std::vector<std::string> lines = console_lines(run.process.out);
        const Snapshot data = snapshot(dir_), kept = kept_now();
        if (run.process.out.empty()) {
            // Refused before the banner, with one line, nothing changed but a new, empty backup directory.
            EXPECT_LT(index, first_console) << "refused after the banner";
            EXPECT_NE(run.process.exit_status, 0);
            EXPECT_TRUE(run.process.err.starts_with("reconv2: ") &&
                        std::count(run.process.err.begin(), run.process.err.end(), '\n') == 1)
                << run.process.err;
            EXPECT_EQ(data, use == Use::backup ? old_files_ : converted_);
            EXPECT_EQ(kept, use == Use::backup ? Snapshot{} : kept_start_);
            return;
        }
        ASSERT_GE(lines.size(), kHead) << run.process.out;
        EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + kHead, clean_lines.begin())) << run.process.out;
        int file = -1;
        for (std::size_t i = index + 1; i-- > 0 && file < 0;) file = file_of(calls[i]);
        if (!run.process.err.empty()) {
            // Fatal: the clean run's lines up to the file whose call failed, then where it failed.
            EXPECT_EQ(run.process.exit_status, static_cast<int>(failure.runtime_error));
            EXPECT_TRUE(is_fatal_line(run.process.err, failure.runtime_error, true)) << run.process.err;
            ASSERT_GE(file, 0) << "fatal before any file";
            ASSERT_EQ(lines.size(), kHead + static_cast<std::size_t>(file) + 1) << run.process.out;
            EXPECT_TRUE(std::equal(lines.begin(), lines.end() - 1, clean_lines.begin())) << run.process.out;
            if (calls[index].kind == "fallocate" && failure.runtime_error == 144) {
                ADD_FAILURE() << "a want of space once ends the run: " << lines.back();
            } else if (calls[index].kind == "fallocate") {
                // The new file's space refused: its empty temporary file goes, and the line tells
                // the bytes needed and those free at that moment.
                const std::size_t f = static_cast<std::size_t>(file);
                const std::string pattern = "reserving [0-9]+ bytes for " + temp_name(f) + " failed \\(" +
                                            failure.shown.substr(1, failure.shown.size() - 2) +
                                            ", [0-9]+ bytes free\\), " + data_name(f) + " left as it was";
                EXPECT_TRUE(testing::internal::RE::FullMatch(lines.back(), testing::internal::RE(pattern)))
                    << "what it said: " << lines.back() << "\nexpected: " << pattern;
                EXPECT_EQ(data.count(temp_name(f)), 0u) << "the temporary file that held nothing is gone";
            } else {
                const std::vector<std::string> expected = where_lines(use, calls, index, failure, file);
                EXPECT_NE(std::find(expected.begin(), expected.end(), lines.back()), expected.end())
                    << "what it said: " << lines.back() << "\nexpected, e.g.: " << expected.front();
            }
        } else {
            // Ended by itself: each file told, the one whose call failed passed over or told as it was.
            ASSERT_EQ(lines.size(), clean_lines.size()) << run.process.out;
            bool all_done = true;
            for (std::size_t i = kHead; i < lines.size(); ++i) {
                if (lines[i] == clean_lines[i]) continue;
                all_done = false;
                EXPECT_EQ(static_cast<int>(i - kHead), file) << "another file's line changed: " << lines[i];
                const bool passed_over = use == Use::backup
                                             ? lines[i].ends_with(" passed over") || lines[i].ends_with(", run RECONV1")
                                             : lines[i].ends_with(", left as it is");
                EXPECT_TRUE(passed_over) << lines[i];
            }
            // Both ways tell a script whether every file was kept and converted, or put back.
            EXPECT_EQ(run.process.exit_status, all_done ? 0 : 1);
        }
        if (use == Use::backup) {
            EXPECT_EQ(backup_faults(data, kept, old_files_, converted_, kept_clean_, lines, true), "");
        } else {
            EXPECT_EQ(restore_faults(data, kept, old_files_, converted_, kept_start_, lines), "");
        }
        for (const Call& c : run.calls) EXPECT_NE(c.kind, "outside") << "touched outside: " << c.path;
        EXPECT_TRUE(fs::is_empty(cwd_));
    }

    long fail_every_call(Use use) {
        set_start(use);
        const ProgramRun clean = run(use, {});
        EXPECT_EQ(clean.process.exit_status, 0) << clean.process.err;
        EXPECT_EQ(snapshot(dir_), use == Use::backup ? converted_ : old_files_);
        const std::vector<std::string> clean_lines = console_lines(clean.process.out);
        EXPECT_EQ(clean_lines.size(), 7u);
        if (clean_lines.size() != 7) return 0;
        long runs = 0;
        for (const char* kind : kKinds) {
            for (std::size_t index = 0; index < clean.calls.size(); ++index) {
                const Call& call = clean.calls[index];
                if (call.kind != kind || call.nth == 0) continue;
                for (const Failure& failure : failures_for(kind)) {
                    SCOPED_TRACE(std::string(use == Use::backup ? "--backup: " : "--restore: ") + kind + " #" +
                                 std::to_string(call.nth) + " (" + call.path + ") " + failure.action);
                    set_start(use);
                    const ProgramRun failed = run(use, {kind, call.nth, failure.action});
                    ++runs;
                    check(use, clean.calls, index, clean_lines, failure, failed);
                }
            }
        }
        return runs;
    }

    test::TempDir root_dir_, cwd_dir_, scratch_;
    std::string root_, dir_, kept_, cwd_;
    Snapshot old_files_, converted_, kept_clean_, kept_start_;
};

TEST_F(BackupFaults, BackupSurvivesEveryFailedCall) {
    report_figure("reconv2 --backup calls failed", fail_every_call(Use::backup));
}

TEST_F(BackupFaults, RestoreSurvivesEveryFailedCall) {
    report_figure("reconv2 --restore calls failed", fail_every_call(Use::restore));
}

// The look at the data file's name right after the restore's rename, and the close of the
// copy's handle held through it, failed: the rename is done, and the line says that the
// data file holds its kept old records, never that the rename failed.
TEST_F(BackupFaults, AFailedLookAfterTheRestoresRenameTellsTheKeptRecordsStand) {
    set_start(Use::restore);
    const ProgramRun clean = run(Use::restore, {});
    struct Row {
        const char* kind;
        std::string name;  // the last call of the kind on it is the one after the rename
        const char* doing;
    };
    const Row rows[] = {{"stat", dir_ + "/" + data_name(0), "checking"},
                        {"close", dir_ + "/" + temp_name(0), "closing"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        long last = 0;
        for (const Call& c : clean.calls)
            if (c.kind == row.kind && c.path == row.name) last = c.nth;
        ASSERT_NE(last, 0);
        set_start(Use::restore);
        const ProgramRun failed = run(Use::restore, {row.kind, last, "errno:" + std::to_string(EIO)});
        EXPECT_EQ(failed.process.exit_status, 31);
        EXPECT_TRUE(is_fatal_line(failed.process.err, 31, true)) << failed.process.err;
        const std::vector<std::string> lines = console_lines(failed.process.out);
        ASSERT_EQ(lines.size(), 5u) << failed.process.out;
        EXPECT_EQ(lines[4], data_name(0) + " holds its kept old records; " + row.doing +
                                " it after the rename failed (error 31: general failure)");
        EXPECT_EQ(snapshot(dir_).at(data_name(0)), old_files_.at(data_name(0)));
    }
}

// A break signal while the kept node file is copied back: the restore's own temporary file
// goes, the converted file stays under its name, the line says so, and the signal ends
// the program as it would have.
TEST_F(BackupFaults, ABreakSignalDuringARestoreRemovesItsTemporaryFile) {
    set_start(Use::restore);
    const ProgramRun broken = run(Use::restore, {"write", 1, "signal:" + std::to_string(SIGTERM), temp_name(2)});
    EXPECT_EQ(broken.process.signal, SIGTERM);
    const std::vector<std::string> lines = console_lines(broken.process.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "interrupted: " + data_name(2) + " left as it was");
    const Snapshot data = snapshot(dir_);
    EXPECT_EQ(data.count(temp_name(2)), 0u) << "the unfinished copy is gone";
    EXPECT_EQ(data.at(data_name(2)), converted_.at(data_name(2)));
    EXPECT_EQ(snapshot(kept_), kept_start_);
}

// A link the file system or the kernel refuses (another account's file under protected
// links, another file system) leaves the durable copy: owner, bits and times kept, and
// the migration completes; the way back from that copy works as from the link.
TEST_F(BackupFaults, ARefusedLinkFallsBackToTheDurableCopy) {
    for (const int error : {EPERM, EXDEV}) {
        SCOPED_TRACE("link fails with errno " + std::to_string(error));
        set_start(Use::backup);
        struct stat old_stat[3]{};
        for (std::size_t f = 0; f < 3; ++f) {
            const std::string path = dir_ + "/" + data_name(f);
            ::chown(path.c_str(), test::kNobodyUid, test::kNobodyUid);
            ::chmod(path.c_str(), 0604);
            const timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            ::stat(path.c_str(), &old_stat[f]);
        }
        const ProgramRun kept = run(Use::backup, {"link", kEveryCall, "errno:" + std::to_string(error)});
        EXPECT_EQ(kept.process.exit_status, 0) << kept.process.err;
        const std::vector<std::string> lines = console_lines(kept.process.out);
        ASSERT_EQ(lines.size(), 7u) << kept.process.out;
        for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(lines[4 + f], data_name(f) + " successfully converted");
        EXPECT_EQ(snapshot(dir_), converted_);
        EXPECT_EQ(kept_alike(snapshot(kept_)), kept_alike(kept_clean_));
        long links = 0;
        for (const Call& c : kept.calls) links += c.kind == "link" ? 1 : 0;
        EXPECT_EQ(links, 3) << "each data file's link tried, and refused";
        for (std::size_t f = 0; f < 3; ++f) {
            struct stat copy {};
            ASSERT_EQ(::stat((kept_ + "/" + data_name(f)).c_str(), &copy), 0);
            EXPECT_NE(copy.st_ino, old_stat[f].st_ino) << "a copy, not the old file itself";
            EXPECT_EQ(copy.st_uid, test::kNobodyUid);
            EXPECT_EQ(copy.st_gid, test::kNobodyUid);
            EXPECT_EQ(copy.st_mode & 07777, 0604u);
            EXPECT_EQ(copy.st_mtim.tv_sec, old_stat[f].st_mtim.tv_sec);
            EXPECT_EQ(copy.st_mtim.tv_nsec, old_stat[f].st_mtim.tv_nsec);
        }
        const ProgramRun back = run(Use::restore, {});
        EXPECT_EQ(back.process.exit_status, 0) << back.process.out;
        EXPECT_EQ(snapshot(dir_), old_files_);
    }
}

// A value file that grows after its conversion read it, before its copy is opened or while
// the copy is made (3 GiB, full of holes), is never kept: the conversion's values are of
// no one moment, the data file is passed over, and nothing of it lies in the backup, of
// which not a block more is taken.
TEST_F(BackupFaults, AValueFileThatGrowsBetweenTheCheckAndTheCopyIsNeverKept) {
    set_start(Use::backup);
    const std::vector<Call> calls = run(Use::backup, {}).calls;
    const std::string values = dir_ + "/" + value_name(1), temp = dir_ + "/" + temp_name(1);
    std::size_t synced = 0, created = 0;
    ASSERT_NE(nth_of(
                  calls, 0, [&](const Call& c) { return c.kind == "fsync" && c.path == temp; }, &synced),
              0);
    ASSERT_NE(nth_of(
                  calls, 0,
                  [&](const Call& c) {
                      return c.kind == "open" && c.path == kept_ + "/" + value_name(1) && (c.flags & O_CREAT) != 0;
                  },
                  &created),
              0);
    struct Row {
        const char* name;
        Injection grown;
    };
    const Row rows[] = {
        {"before the copy opens it",
         {"open", nth_of(calls, synced, [&](const Call& c) { return c.kind == "open" && c.path == values; })}},
        {"while it is copied",
         {"read", nth_of(calls, created, [&](const Call& c) { return c.kind == "read" && c.path == values; })}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.grown.nth, 0);
        set_start(Use::backup);
        const ProgramRun grown = run(Use::backup, {row.grown.kind, row.grown.nth, "resize:3221225472"});
        EXPECT_EQ(grown.process.exit_status, 1);
        const std::vector<std::string> lines = console_lines(grown.process.out);
        ASSERT_EQ(lines.size(), 7u) << grown.process.out;
        EXPECT_EQ(lines[5], value_name(1) + " changed while it was read, " + data_name(1) +
                                " left as it was; run RECONV2 again once nothing writes it");
        const Snapshot kept = snapshot(kept_);
        EXPECT_EQ(kept.count(data_name(1)) + kept.count(value_name(1)) + kept.count(digest_name(1)), 0u)
            << "nothing of it in the backup";
        for (const std::size_t f : {0u, 2u}) EXPECT_EQ(kept.at(data_name(f)), old_files_.at(data_name(f)));
        // The grown value file back to its size before the data directory is read whole:
        // its 3 GiB of nothing would take the snapshot far longer than the run.
        fs::resize_file(values, old_files_.at(value_name(1)).size());
        const Snapshot data = snapshot(dir_);
        EXPECT_EQ(data.at(data_name(1)), old_files_.at(data_name(1)));
        EXPECT_EQ(data.count(temp_name(1)), 0u);
    }
}

// A data file changed by another program after its old files were kept, while the rename
// waits, is not replaced, and what was kept of it goes from the backup again, durably;
// where that removal fails, a line says what stays and what to do.
TEST_F(BackupFaults, ADataFileChangedAfterItWasKeptTakesItsKeptFilesBack) {
    set_start(Use::backup);
    const std::vector<Call> calls = run(Use::backup, {}).calls;
    const std::string data = dir_ + "/" + data_name(0);
    const auto is_backup = [&](const std::string& path) { return path == kept_ || path == kept_ + "/"; };
    // The backup's sync after the group file's files were kept, the last call before the
    // check of the data file that comes before its rename.
    std::size_t renamed = 0;
    ASSERT_NE(nth_of(
                  calls, 0, [&](const Call& c) { return c.kind == "rename" && c.path2 == data; }, &renamed),
              0);
    long kept_synced = 0;
    for (std::size_t i = 0; i < renamed; ++i)
        if (calls[i].kind == "fsync" && is_backup(calls[i].path)) kept_synced = calls[i].nth;
    ASSERT_NE(kept_synced, 0);
    const auto append_a_record = [&] {
        std::vector<std::uint8_t> bytes = test::read_bytes(data);
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 2565);
        samples::write_file(data, bytes);
    };
    for (const bool removal_fails : {false, true}) {
        SCOPED_TRACE(removal_fails ? "the removal from the backup fails" : "the removal goes through");
        set_start(Use::backup);
        const Injection unlink_fails =
            removal_fails ? Injection{"unlink", 1, "errno:" + std::to_string(EIO), data_name(0)} : Injection{};
        const ProgramRun changed = run_held({"fsync", kept_synced}, append_a_record, unlink_fails);
        EXPECT_EQ(changed.process.exit_status, 1);
        std::vector<std::string> lines = console_lines(changed.process.out);
        ASSERT_GE(lines.size(), 5u) << changed.process.out;
        EXPECT_EQ(lines[4], data_name(0) +
                                " changed while it was converted, left as it was; stop the application and run "
                                "RECONV1 again");
        const Snapshot kept = snapshot(kept_);
        if (removal_fails) {
            ASSERT_EQ(lines.size(), 8u) << changed.process.out;
            EXPECT_EQ(lines[5], "removing what " + kept_ + "/ kept of " + data_name(0) +
                                    " failed (error 31: general failure): remove " + kept_ + "/" + data_name(0) + ", " +
                                    kept_ + "/" + value_name(0) + " and " + kept_ + "/" + digest_name(0) + " by hand");
        } else {
            ASSERT_EQ(lines.size(), 7u) << changed.process.out;
            EXPECT_EQ(kept.count(data_name(0)) + kept.count(value_name(0)) + kept.count(digest_name(0)), 0u)
                << "nothing of it in the backup";
            long synced_after = 0;
            for (const Call& c : changed.calls)
                if (c.kind == "fsync" && is_backup(c.path)) ++synced_after;
            EXPECT_EQ(synced_after, 4) << "the backup's sync after each file's keeping, and after the removal";
        }
        EXPECT_EQ(kept.count(data_name(1)), 1u);
        EXPECT_EQ(snapshot(dir_).count(temp_name(0)), 0u);
    }
}

// A look at the backup directory that the file system fails (not a name that is not
// there) is told with its cause and code, and the program ends with its run-time error,
// nothing touched, as for the data directory.
TEST_F(BackupFaults, AFailedLookAtTheBackupDirectoryIsToldWithItsCause) {
    for (const Use use : {Use::backup, Use::restore}) {
        set_start(use);
        if (use == Use::backup) fs::create_directory(kept_);
        const std::vector<Call> calls = run(use, {}).calls;
        const long nth = nth_of(calls, 0, [&](const Call& c) { return c.kind == "open" && c.path == kept_; });
        ASSERT_NE(nth, 0);
        for (const auto& [error, cause] :
             {std::pair{EIO, "(error 31: general failure)"}, std::pair{EACCES, "(error 5: access denied)"}}) {
            SCOPED_TRACE(std::string(use == Use::backup ? "--backup, " : "--restore, ") + std::strerror(error));
            set_start(use);
            if (use == Use::backup) fs::create_directory(kept_);
            const Snapshot data = snapshot(dir_), kept = snapshot(kept_);
            const ProgramRun failed = run(use, {"open", nth, "errno:" + std::to_string(error)});
            EXPECT_EQ(failed.process.exit_status, error == EACCES ? 5 : 31);
            EXPECT_EQ(failed.process.out, "");
            EXPECT_EQ(failed.process.err,
                      "reconv2: cannot tell whether '" + kept_ + "' is a directory " + std::string(cause) + "\n");
            EXPECT_EQ(snapshot(dir_), data);
            EXPECT_EQ(snapshot(kept_), kept);
        }
    }
}

}  // namespace
}  // namespace reconv::fault
