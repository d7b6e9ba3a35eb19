// What the programs tell when the file system fails them where a file's outcome is
// decided: a look-up that fails is no missing file, a directory's sync that fails is no
// success, a file system that stores no owners or no access lists is no reason to stop,
// and a break signal at the last look at the data file, the rename or the sync never
// parts the file from its line.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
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

std::string done(const Program& p, std::size_t f) {
    return data_name(f) + (p.converter ? " successfully converted" : " scanned correctly");
}

std::string errno_action(int error) { return "errno:" + std::to_string(error); }

// A small installation, scanned, in a scratch directory; runs either program over it.
class Outcomes : public ::testing::Test {
protected:
    void SetUp() override {
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        samples::write_sample_installation(dir_, 3, 2, 5);
        old_ = snapshot(dir_);
        ASSERT_EQ(run(kScanner).process.exit_status, 0);
        scanned_ = snapshot(dir_);
        ASSERT_EQ(run(kConverter).process.exit_status, 0);
        converted_ = snapshot(dir_);
    }

    // The state each program starts from, and what a clean run of it leaves.
    const Snapshot& start(const Program& p) const { return p.converter ? scanned_ : old_; }
    const Snapshot& clean(const Program& p) const { return p.converter ? converted_ : scanned_; }

    ProgramRun run(const Program& p, const Injection& injection = {}) {
        return run_under(p.path, dir_, cwd_, scratch_.path(), Finding::by_variable, injection);
    }

    // The counted number, among the calls of its kind, of the first call of a clean run of
    // `p` that `is` picks.
    long nth_call(const Program& p, const std::function<bool(const Call&)>& is) {
        restore(dir_, start(p));
        const ProgramRun clean_run = run(p);
        for (const Call& call : clean_run.calls)
            if (is(call)) return call.nth;
        ADD_FAILURE() << "no such call in a clean run of " << p.name;
        return 0;
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    Snapshot old_, scanned_, converted_;
};

// The search for a data file that the file system fails (EIO after a shutdown, a FUSE
// mount gone: ENOTCONN) ends the program with its run-time error and says so; it never
// reports the file as missing and goes on.
TEST_F(Outcomes, ALookUpThatFailsIsNoMissingFile) {
    for (const Program& p : {kScanner, kConverter}) {
        for (const int error : {EIO, ENOTCONN}) {
            SCOPED_TRACE(std::string(p.name) + " " + std::strerror(error));
            const long nth = nth_call(p, [](const Call& c) {
                return c.kind == "stat" && c.path.ends_with("/" + data_name(0)) && (c.flags & AT_SYMLINK_NOFOLLOW) == 0;
            });
            restore(dir_, start(p));
            const ProgramRun failed = run(p, {"stat", nth, errno_action(error)});
            EXPECT_EQ(failed.process.exit_status, 31);
            EXPECT_TRUE(is_fatal_line(failed.process.err, 31, p.converter)) << failed.process.err;
            const std::string said = "opening GRPFILE.VDX failed (error 31: general failure)" +
                                     std::string(p.converter ? ", GRPFILE.VDX left as it was" : "");
            EXPECT_EQ(console_lines(failed.process.out).back(), said) << failed.process.out;
            EXPECT_EQ(failed.process.out.find("Unable to find"), std::string::npos);
            EXPECT_TRUE(snapshot(dir_) == start(p)) << "nothing changed";
        }
    }
}

// The look at the data directory that the file system fails (EIO, ENOTCONN) tells nothing
// of the directory: one line before the banner names the cause, the status is its
// run-time error, never "there is no directory", and nothing is touched. The directory
// named on the command line and the one VELDOR names alike. The look is the walk's step
// into the directory, and where that fails, a look at what stands there: a file system
// that fails both tells nothing; one that fails the step alone shows a directory that
// cannot be read.
TEST_F(Outcomes, AFailedLookAtTheDataDirectoryIsToldAsItself) {
    struct Way {
        const char* name;
        std::vector<std::string> arguments;
        std::string why;  // behind "reconv1: "
    };
    const Way ways[] = {
        {"named on the command line", {dir_}, "cannot tell whether '" + dir_ + "' is a directory "},
        {"named by VELDOR", {}, "cannot tell what VELDOR='" + dir_ + "' names "},
    };
    const auto run_with = [&](const Program& p, const Way& way, const std::vector<Injection>& injections) {
        return test::run_process(p.path, way.arguments,
                                 options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, injections));
    };
    for (const Program& p : {kScanner, kConverter}) {
        for (const Way& way : ways) {
            restore(dir_, start(p));
            run_with(p, way, {});
            long nth = 0;
            for (const Call& call : logged_calls(scratch_.path()))
                if (nth == 0 && call.kind == "open" && call.path == dir_ + "/") nth = call.nth;
            ASSERT_NE(nth, 0) << "no step into the directory " << way.name;
            for (const auto& [error, cause] :
                 {std::pair{EIO, "(error 31: general failure)"}, std::pair{ENOTCONN, "(error 31: general failure)"},
                  std::pair{EACCES, "(error 5: access denied)"}}) {
                for (const bool look_fails : {true, false}) {
                    SCOPED_TRACE(std::string(p.name) + ", " + way.name + ", " + std::strerror(error) +
                                 (look_fails ? ", the look too" : ", the step alone"));
                    restore(dir_, start(p));
                    std::vector<Injection> failures{{"open", nth, errno_action(error)}};
                    if (look_fails) failures.push_back({"stat", 1, errno_action(error)});
                    const test::ProcessResult failed = run_with(p, way, failures);
                    EXPECT_EQ(failed.exit_status, error == EACCES ? 5 : 31);
                    EXPECT_EQ(failed.out, "");
                    EXPECT_EQ(failed.err,
                              std::string(p.name) + ": " +
                                  (look_fails ? way.why + cause : "cannot read the data directory '" + dir_ + "/'") +
                                  "\n");
                    EXPECT_TRUE(snapshot(dir_) == start(p)) << "nothing changed";
                }
            }
        }
    }
}

// A value file whose open the file system fails for another cause than a name not there
// or a refusal (EIO, ENOTCONN) ends the converter with that cause's run-time error and
// its line, as the look-up of a data file does; it is never told as a value file not found.
TEST_F(Outcomes, AValueFileOpenThatFailsIsNoMissingFile) {
    for (const int error : {EIO, ENOTCONN}) {
        SCOPED_TRACE(std::strerror(error));
        const long nth = nth_call(
            kConverter, [](const Call& c) { return c.kind == "open" && c.path.ends_with("/" + value_name(0)); });
        restore(dir_, scanned_);
        const ProgramRun failed = run(kConverter, {"open", nth, errno_action(error)});
        EXPECT_EQ(failed.process.exit_status, 31);
        EXPECT_TRUE(is_fatal_line(failed.process.err, 31, true)) << failed.process.err;
        EXPECT_EQ(console_lines(failed.process.out).back(),
                  "opening GRPFILE.TXT failed (error 31: general failure), GRPFILE.VDX left as it was; GRPFILE.TMP, "
                  "incomplete, is removed by the next run")
            << failed.process.out;
        EXPECT_EQ(failed.process.out.find("Unable to find"), std::string::npos);
        Snapshot after = snapshot(dir_);
        after.erase(temp_name(0));  // the empty temporary file of the opens, as where one fails
        EXPECT_TRUE(after == scanned_) << "the data file as it was";
    }
}

// The look at the data file's name right after the rename, failed: the rename is done, and
// the line says that the data file holds the new records, never that the rename failed.
TEST_F(Outcomes, AFailedLookAfterTheRenameTellsTheNewRecordsStand) {
    const long nth = nth_call(kConverter, [](const Call& c) {
        return c.kind == "stat" && c.path.ends_with("/" + data_name(0)) && (c.flags & AT_SYMLINK_NOFOLLOW) != 0;
    });
    // The first such look is the open's walk along links; the one after the rename is the last.
    restore(dir_, scanned_);
    const ProgramRun clean_run = run(kConverter);
    long last = 0;
    for (const Call& c : clean_run.calls)
        if (c.kind == "stat" && c.path.ends_with("/" + data_name(0))) last = c.nth;
    ASSERT_GT(last, nth);
    restore(dir_, scanned_);
    const ProgramRun failed = run(kConverter, {"stat", last, errno_action(EIO)});
    EXPECT_EQ(failed.process.exit_status, 31);
    EXPECT_TRUE(is_fatal_line(failed.process.err, 31, true)) << failed.process.err;
    const std::vector<std::string> lines = console_lines(failed.process.out);
    ASSERT_EQ(lines.size(), 4u) << failed.process.out;
    EXPECT_EQ(lines[3],
              "GRPFILE.VDX holds the new records; checking it after the rename failed (error 31: general "
              "failure)");
    EXPECT_TRUE(snapshot(dir_).at(data_name(0)) == converted_.at(data_name(0)));
}

// A directory's sync that fails after the value file is complete, or after the rename:
// the new name may not survive a power cut, so no outcome line; the run-time error and
// the line before it say what failed.
TEST_F(Outcomes, AFailedDirectorySyncIsNoSuccess) {
    for (const Program& p : {kScanner, kConverter}) {
        SCOPED_TRACE(p.name);
        const long nth = nth_call(p, [](const Call& c) { return c.kind == "fsync" && c.path.ends_with("/"); });
        restore(dir_, start(p));
        const ProgramRun failed = run(p, {"fsync", nth, errno_action(EIO)});
        EXPECT_EQ(failed.process.exit_status, 31);
        EXPECT_TRUE(is_fatal_line(failed.process.err, 31, p.converter)) << failed.process.err;
        const std::vector<std::string> lines = console_lines(failed.process.out);
        ASSERT_EQ(lines.size(), 4u) << failed.process.out;
        EXPECT_EQ(lines[3], "syncing the data directory failed (error 31: general failure)");
        EXPECT_EQ(invariant_faults(snapshot(dir_), start(p), clean(p), lines, p.converter), "");
    }
}

// A file system that stores no owners (FAT through FUSE, some network mounts) refuses
// every change of owner or mode with ENOSYS or ENOTSUP: the migration goes on as where
// the owner cannot be kept, the group's bits cleared.
TEST_F(Outcomes, AFileSystemWithoutOwnersStillMigrates) {
    for (const Program& p : {kScanner, kConverter}) {
        for (const char* kind : {"fchown", "fchmod"}) {
            for (const int error : {ENOSYS, ENOTSUP}) {
                SCOPED_TRACE(std::string(p.name) + " " + kind + " " + std::strerror(error));
                restore(dir_, start(p));
                const ProgramRun run_without = run(p, {kind, kEveryCall, errno_action(error)});
                EXPECT_EQ(run_without.process.exit_status, 0) << run_without.process.err;
                EXPECT_EQ(run_without.process.err, "");
                const std::vector<std::string> lines = console_lines(run_without.process.out);
                ASSERT_EQ(lines.size(), 6u) << run_without.process.out;
                for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(lines[3 + f], done(p, f));
                EXPECT_TRUE(snapshot(dir_) == clean(p)) << "every file as a clean run makes it";
            }
        }
    }
}

// A break signal (Ctrl-C, a terminal gone, a kill) that comes at the rename or at the
// directory's sync waits for the file's line: the file and its line agree, then the
// signal ends the program as it would have.
TEST_F(Outcomes, ABreakSignalAtTheLastStepWaitsForTheLine) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default action would write one
    struct Row {
        const Program* program;
        const char* kind;
        std::function<bool(const Call&)> is;
    };
    const Row rows[] = {
        {&kConverter, "rename", [](const Call& c) { return c.kind == "rename"; }},
        {&kConverter, "fsync", [](const Call& c) { return c.kind == "fsync" && c.path.ends_with("/"); }},
        {&kScanner, "fsync", [](const Call& c) { return c.kind == "fsync" && c.path.ends_with("/"); }},
        {&kScanner, "write", [](const Call& c) { return c.kind == "write" && c.path.ends_with(value_name(0)); }},
    };
    for (const Row& row : rows) {
        const Program& p = *row.program;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(p.name) + " at its first " + row.kind + ", " + strsignal(signal));
            const long nth = nth_call(p, row.is);
            restore(dir_, start(p));
            const ProgramRun signalled = run(p, {row.kind, nth, "signal:" + std::to_string(signal)});
            EXPECT_EQ(signalled.process.signal, signal);
            const std::vector<std::string> lines = console_lines(signalled.process.out);
            ASSERT_EQ(lines.size(), 4u) << signalled.process.out;
            EXPECT_EQ(lines[3], done(p, 0));
            const Snapshot after = snapshot(dir_);
            const std::string file = p.converter ? data_name(0) : value_name(0);
            EXPECT_TRUE(after.at(file) == clean(p).at(file)) << file << " as the line says";
            EXPECT_EQ(invariant_faults(after, start(p), clean(p), lines, p.converter), "");
        }
    }
}

// The converter's last look at the data file, by its handle once the temporary file is
// synced, already waits with a break signal: the file is replaced and its line written,
// then the signal ends the program.
TEST_F(Outcomes, ABreakSignalAtTheConvertersLastLookAtTheDataFileWaitsForTheLine) {
    restore(dir_, start(kConverter));
    const ProgramRun clean_run = run(kConverter);
    long nth = 0;
    bool synced = false;
    for (const Call& c : clean_run.calls) {
        if (c.kind == "fsync" && c.path.ends_with("/" + temp_name(0))) synced = true;
        if (synced && c.kind == "fstat" && c.path.ends_with("/" + data_name(0))) {
            nth = c.nth;
            break;
        }
    }
    ASSERT_NE(nth, 0) << "no look at the data file after the temporary file's sync";
    restore(dir_, start(kConverter));
    const ProgramRun signalled = run(kConverter, {"fstat", nth, "signal:" + std::to_string(SIGTERM)});
    EXPECT_EQ(signalled.process.signal, SIGTERM);
    const std::vector<std::string> lines = console_lines(signalled.process.out);
    ASSERT_EQ(lines.size(), 4u) << signalled.process.out;
    EXPECT_EQ(lines[3], done(kConverter, 0));
    const Snapshot after = snapshot(dir_);
    EXPECT_TRUE(after.at(data_name(0)) == clean(kConverter).at(data_name(0))) << data_name(0) << " as the line says";
    EXPECT_EQ(invariant_faults(after, start(kConverter), clean(kConverter), lines, true), "");
}

// A POSIX access list of one named user and a mask, as the host stores it: a version
// word, then entries of a tag, permission bits and an id.
std::vector<std::uint8_t> access_list(std::uint32_t user) {
    std::vector<std::uint8_t> list;
    const auto put16 = [&](unsigned v) {
        list.push_back(static_cast<std::uint8_t>(v));
        list.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const auto entry = [&](unsigned tag, unsigned permissions, std::uint32_t id) {
        put16(tag);
        put16(permissions);
        put32(id);
    };
    constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
    put32(2);
    entry(0x01, 6, kNoId);  // the owner: read and write
    entry(0x02, 6, user);   // the named user: read and write
    entry(0x04, 4, kNoId);  // the owning group: read
    entry(0x10, 6, kNoId);  // the mask
    entry(0x20, 0, kNoId);  // others: nothing
    return list;
}

std::vector<std::uint8_t> access_list_of(const std::string& path) {
    std::vector<std::uint8_t> list(4096);
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size());
    list.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return list;
}

// An access list on a data file (`setfacl -m u:daemon:rw`) goes with it to its value file
// and to the converted file, as `cp -a` keeps it; where the file system refuses it, the
// group's bits are cleared rather than left to grant what the list would have limited.
TEST_F(Outcomes, AnAccessListIsKeptOrItsGroupBitsCleared) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, which keeps owners, to compare whole access lists";
    const std::vector<std::uint8_t> list = access_list(1);
    // The data files of `state`, each with the list.
    const auto listed = [&](const Snapshot& state) {
        restore(dir_, state);
        for (std::size_t f = 0; f < 3; ++f) {
            const std::string path = dir_ + "/" + data_name(f);
            if (::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) return false;
        }
        return true;
    };
    if (!listed(old_)) GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);

    ASSERT_EQ(run(kScanner).process.exit_status, 0);
    ASSERT_EQ(run(kConverter).process.exit_status, 0);
    for (std::size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(access_list_of(dir_ + "/" + value_name(f)), list) << value_name(f);
        EXPECT_EQ(access_list_of(dir_ + "/" + data_name(f)), list) << data_name(f) << " converted";
    }

    ASSERT_TRUE(listed(scanned_));
    const ProgramRun refused = run(kConverter, {"setxattr", kEveryCall, errno_action(EOPNOTSUPP)});
    EXPECT_EQ(refused.process.exit_status, 0) << refused.process.err;
    for (std::size_t f = 0; f < 3; ++f) {
        struct stat st {};
        ASSERT_EQ(::stat((dir_ + "/" + data_name(f)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 070, 0u) << data_name(f) << ": the group's bits cleared";
        EXPECT_TRUE(access_list_of(dir_ + "/" + data_name(f)).empty());
    }
}

// A host call that runs out of memory on its way ends the program with the run-time error
// of that (8, not enough memory), never without a word: here the room for a data file's
// access list, taken once its first read finds the list longer than the room at hand.
TEST_F(Outcomes, AnAllocationThatFailsEndsWithItsRunTimeError) {
    const std::vector<std::uint8_t> list = access_list(1);
    restore(dir_, old_);
    const std::string path = dir_ + "/" + data_name(0);
    if (::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);
    const std::vector<Injection> injections{{"getxattr", 1, errno_action(ERANGE)}, {"getxattr", 2, "alloc"}};
    const test::ProcessResult scan = test::run_process(
        kScanner.path, {}, options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, injections));
    EXPECT_EQ(scan.exit_status, 8) << scan.err;
    EXPECT_TRUE(is_fatal_line(scan.err, 8, false)) << scan.err;
    EXPECT_TRUE(snapshot(dir_).at(data_name(0)) == old_.at(data_name(0))) << "the data file as it was";
}

}  // namespace
}  // namespace reconv::fault
