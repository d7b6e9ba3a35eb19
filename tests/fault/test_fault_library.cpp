// The fault library itself, on a probe that makes each call it stands in for once: every
// call logged with its kind and, when it changes the disk, its number among those calls;
// each one failed on request with the errno asked for, counted by its kind or across
// kinds; and the program stopped, signalled or held at the chosen call, where a test acts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

// The probe's steps in its order, with the kind each is logged as, whether it counts as
// a change of the disk, and the file it works on (empty: the directory itself).
struct Expected {
    const char* step;
    const char* kind;
    bool changes;
    const char* file;
};
const Expected kCalls[] = {
    {"open_directory", "open", false, ""},
    {"flock", "flock", false, ""},
    {"create", "open", true, "PROBE.TMP"},
    {"write", "write", true, "PROBE.TMP"},
    {"ftruncate", "truncate", true, "PROBE.TMP"},
    {"fchown", "fchown", true, "PROBE.TMP"},
    {"fchmod", "fchmod", true, "PROBE.TMP"},
    {"fsetxattr", "setxattr", true, "PROBE.TMP"},
    {"fgetxattr", "getxattr", false, "PROBE.TMP"},
    {"flistxattr", "listxattr", false, "PROBE.TMP"},
    {"fremovexattr", "removexattr", true, "PROBE.TMP"},
    {"setxattr", "setxattr", true, "PROBE.TMP"},
    {"lsetxattr", "setxattr", true, "PROBE.TMP"},
    {"getxattr", "getxattr", false, "PROBE.TMP"},
    {"lgetxattr", "getxattr", false, "PROBE.TMP"},
    {"listxattr", "listxattr", false, "PROBE.TMP"},
    {"llistxattr", "listxattr", false, "PROBE.TMP"},
    {"removexattr", "removexattr", true, "PROBE.TMP"},
    {"lremovexattr", "removexattr", true, "PROBE.TMP"},
    {"sync_file_range", "writeback", true, "PROBE.TMP"},
    {"fsync", "fsync", true, "PROBE.TMP"},
    {"fdatasync", "fsync", true, "PROBE.TMP"},
    {"fstat", "fstat", false, "PROBE.TMP"},
    {"fstatat", "stat", false, "PROBE.TMP"},
    {"futimens", "utimens", true, "PROBE.TMP"},
    {"utimensat", "utimens", true, "PROBE.TMP"},
    {"dup", "dup", false, "PROBE.TMP"},
    {"fcntl_dup", "dup", false, "PROBE.TMP"},  // F_DUPFD_CLOEXEC; fcntl's other commands are not counted
    {"close_dup", "close", false, "PROBE.TMP"},
    {"close_fcntl_dup", "close", false, "PROBE.TMP"},
    {"close", "close", false, "PROBE.TMP"},
    {"open_handle", "open", false, "PROBE.TMP"},
    {"reopen", "open", false, "PROBE.TMP"},  // through /proc/self/fd: logged as the file itself
    {"read", "read", false, "PROBE.TMP"},
    {"link", "link", true, "PROBE.TMP"},  // the file linked, named through /proc/self/fd
    {"close_reopened", "close", false, "PROBE.TMP"},
    {"close_handle", "close", false, "PROBE.TMP"},
    {"creat", "open", true, "PROBE.VDX"},
    {"close_created", "close", false, "PROBE.VDX"},
    {"rename", "rename", true, "PROBE.TMP"},
    {"unlink", "unlink", true, "PROBE.VDX"},
    {"mkdir", "mkdir", true, "PROBE.DIR"},
    {"sync_directory", "fsync", true, ""},
};
constexpr std::size_t kSteps = std::size(kCalls);

// One line of the probe's output.
struct Step {
    std::string name;
    long result = 0;
    int error = 0;
    bool operator==(const Step&) const = default;
};

std::size_t step_row(const std::string& step) {
    std::size_t row = 0;
    while (row < kSteps && kCalls[row].step != step) ++row;
    return row;
}

std::vector<Step> steps_of(const std::string& out) {
    std::vector<Step> steps;
    std::istringstream in(out);
    for (Step s; in >> s.name >> s.result >> s.error;) steps.push_back(s);
    return steps;
}

std::vector<Call> without_console(const std::vector<Call>& calls) {
    std::vector<Call> kept;
    for (const Call& c : calls)
        if (c.kind != "console") kept.push_back(c);
    return kept;
}

// The place in the table of the `nth` call of `kind` ("change": across kinds).
std::size_t row_of(const std::string& kind, long nth) {
    long seen = 0;
    for (std::size_t i = 0; i < kSteps; ++i) {
        const bool counted = kind == "change" ? kCalls[i].changes : kind == kCalls[i].kind;
        if (counted && ++seen == nth) return i;
    }
    return kSteps;
}

// The errnos each kind is failed with: the file systems' refusals that the programs tell
// apart (no owners, no attributes, a mount gone) where they can meet them, EIO everywhere.
std::vector<int> errnos_for(const std::string& kind) {
    if (kind == "dup") return {EMFILE};
    if (kind == "stat" || kind == "fchown" || kind == "fchmod" || kind == "getxattr" || kind == "setxattr")
        return {EIO, ENOSYS, ENOTSUP, EOPNOTSUPP, ENOTCONN};
    return {EIO};
}

// A directory in memory where the host has one: the probe's syncs then cost nothing.
std::string memory_directory() { return ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : ""; }

class FaultLibrary : public ::testing::Test {
protected:
    void SetUp() override { dir_ = fs::canonical(root_.path()).string(); }

    test::ProcessOptions options(const Injection& injection) { return options(std::vector<Injection>{injection}); }
    test::ProcessOptions options(const std::vector<Injection>& injections) {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
        return options_under(dir_, scratch_.path(), scratch_.path(), Finding::by_variable, injections);
    }
    test::ProcessResult probe(const Injection& injection) {
        return test::run_process(RECONV_FAULT_PROBE, {dir_}, options(injection));
    }
    std::string path_of(const char* file) const { return *file == '\0' ? dir_ + "/" : dir_ + "/" + file; }

    test::TempDir root_{memory_directory()}, scratch_{memory_directory()};
    std::string dir_;
};

TEST_F(FaultLibrary, LogsEveryCallWithItsKindAndItsNumberAmongTheChanges) {
    const test::ProcessResult run = probe({});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<Step> steps = steps_of(run.out);
    ASSERT_EQ(steps.size(), kSteps);
    const std::vector<Call> calls = without_console(logged_calls(scratch_.path()));
    ASSERT_EQ(calls.size(), kSteps);
    long changes = 0;
    for (std::size_t i = 0; i < kSteps; ++i) {
        const Expected& e = kCalls[i];
        const Call& c = calls[i];
        SCOPED_TRACE(e.step);
        EXPECT_EQ(steps[i].name, e.step);
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.change, e.changes ? ++changes : 0);
        EXPECT_EQ(c.path, path_of(e.file));
        EXPECT_EQ(c.result, steps[i].result) << "the log holds what the call returned";
        const std::string step = e.step;
        if (c.kind.ends_with("xattr")) {
            EXPECT_EQ(c.path2, c.kind == "listxattr" ? "-" : "user.probe");
            EXPECT_EQ((c.flags & AT_SYMLINK_NOFOLLOW) != 0, step == "l" + c.kind) << "a link form follows no link";
        }
        if (step == "open_handle") {
            EXPECT_EQ(c.flags & (O_PATH | O_NOFOLLOW), O_PATH | O_NOFOLLOW);
        }
        if (step == "rename") {
            EXPECT_EQ(c.path2, path_of("PROBE.VDX"));
        }
        if (step == "link") {
            EXPECT_EQ(c.path2, path_of("PROBE.LNK"));
            EXPECT_EQ(c.fd, calls[step_row("open_handle")].result) << "a link names the descriptor it was given";
        }
        if (step == "fcntl_dup") {
            EXPECT_GE(c.result, 100) << "fcntl's argument reached the real call";
        }
        if (c.kind == "dup") {
            EXPECT_EQ(c.fd, calls[step_row("create")].result) << "a dup names the descriptor it copies";
        }
    }
}

// Each call fails alone when chosen by its kind and number, or by its number among the
// changes: the probe sees the errno asked for, and nothing before it was touched.
TEST_F(FaultLibrary, FailsTheChosenCallWithTheErrnoAsked) {
    const std::vector<Step> clean = steps_of(probe({}).out);
    ASSERT_EQ(clean.size(), kSteps);
    std::map<std::string, long> seen;
    std::vector<Injection> injections;
    for (const Expected& e : kCalls) {
        const long nth = ++seen[e.kind];
        for (const int error : errnos_for(e.kind))
            injections.push_back({e.kind, nth, "errno:" + std::to_string(error)});
        if (e.changes) injections.push_back({"change", ++seen["change"], "errno:" + std::to_string(EIO)});
    }
    for (const Injection& injection : injections) {
        SCOPED_TRACE(injection.kind + " #" + std::to_string(injection.nth) + " " + injection.action);
        const std::size_t row = row_of(injection.kind, injection.nth);
        ASSERT_LT(row, kSteps);
        const int error = std::stoi(injection.action.substr(injection.action.find(':') + 1));
        const std::vector<Step> steps = steps_of(probe(injection).out);
        ASSERT_EQ(steps.size(), kSteps);
        EXPECT_EQ(steps[row], (Step{kCalls[row].step, -1, error}));
        for (std::size_t i = 0; i < row; ++i) EXPECT_EQ(steps[i], clean[i]);
        // The calls before it are logged as in the clean run; later ones may not be (a failed
        // open leaves no descriptor to call on).
        const std::vector<Call> calls = without_console(logged_calls(scratch_.path()));
        ASSERT_GT(calls.size(), row);
        EXPECT_EQ(calls[row].kind, kCalls[row].kind);
        EXPECT_EQ(calls[row].error, error);
    }
}

// With a file's name, the count runs over that file's calls alone: the first close of
// PROBE.VDX is failed, not the first close of all.
TEST_F(FaultLibrary, CountsOnlyTheNamedFilesCallsWhenGivenAName) {
    const std::vector<Step> clean = steps_of(probe({}).out);
    ASSERT_EQ(clean.size(), kSteps);
    const std::vector<Step> steps = steps_of(probe({"close", 1, "errno:" + std::to_string(EIO), "PROBE.VDX"}).out);
    ASSERT_EQ(steps.size(), kSteps);
    for (std::size_t i = 0; i < kSteps; ++i) {
        SCOPED_TRACE(kCalls[i].step);
        if (kCalls[i].step == std::string("close_created")) EXPECT_EQ(steps[i], (Step{"close_created", -1, EIO}));
        else EXPECT_EQ(steps[i], clean[i]);
    }
}

// Two calls chosen at once, each acted on as its own injection says.
TEST_F(FaultLibrary, ActsOnASecondChosenCallToo) {
    const std::vector<Step> clean = steps_of(probe({}).out);
    ASSERT_EQ(clean.size(), kSteps);
    const test::ProcessOptions both = options(
        {{"close", 1, "errno:" + std::to_string(EIO), "PROBE.VDX"}, {"rename", 1, "errno:" + std::to_string(EACCES)}});
    const std::vector<Step> steps = steps_of(test::run_process(RECONV_FAULT_PROBE, {dir_}, both).out);
    ASSERT_EQ(steps.size(), kSteps);
    for (std::size_t i = 0; i < kSteps; ++i) {
        SCOPED_TRACE(kCalls[i].step);
        const std::string step = kCalls[i].step;
        const Step expected = step == "close_created" ? Step{step, -1, EIO}
                              : step == "rename"      ? Step{step, -1, EACCES}
                                                      : clean[i];
        EXPECT_EQ(steps[i], expected);
    }
}

// Stopped right after its Nth change, the program has made that call and no later one,
// and waits there to be killed.
TEST_F(FaultLibrary, StopsTheProgramRightAfterTheChosenChange) {
    const long changes = static_cast<long>(
        std::count_if(std::begin(kCalls), std::end(kCalls), [](const Expected& e) { return e.changes; }));
    for (long n = 1; n <= changes; ++n) {
        SCOPED_TRACE("change #" + std::to_string(n));
        const std::size_t row = row_of("change", n);
        test::RunningProcess running(RECONV_FAULT_PROBE, {dir_}, options({"change", n, "stop"}));
        ASSERT_TRUE(running.wait_until_stopped());
        const std::vector<Call> calls = without_console(logged_calls(scratch_.path()));
        ASSERT_EQ(calls.size(), row + 1);
        EXPECT_EQ(calls.back().change, n);
        EXPECT_EQ(calls.back().kind, kCalls[row].kind);
        if (std::string(kCalls[row].step) == "rename") {
            EXPECT_FALSE(test::file_exists(path_of("PROBE.TMP"))) << "the stopped call was made";
        }
        const test::ProcessResult ended = running.kill_and_finish();
        EXPECT_EQ(ended.signal, SIGKILL);
        const std::vector<Step> steps = steps_of(ended.out);
        ASSERT_EQ(steps.size(), row) << "the stopped step's own line never came";
    }
}

TEST_F(FaultLibrary, SignalsTheProgramRightAfterTheChosenCall) {
    const test::ProcessResult run = probe({"rename", 1, "signal:" + std::to_string(SIGTERM)});
    EXPECT_EQ(run.signal, SIGTERM);
    const std::size_t row = row_of("rename", 1);
    EXPECT_EQ(steps_of(run.out).size(), row);
    const std::vector<Call> calls = without_console(logged_calls(scratch_.path()));
    ASSERT_EQ(calls.size(), row + 1);
    EXPECT_EQ(calls.back().kind, "rename");
    EXPECT_EQ(calls.back().result, 0);
    EXPECT_TRUE(test::file_exists(path_of("PROBE.VDX")));
    EXPECT_FALSE(test::file_exists(path_of("PROBE.TMP")));
}

// Held at its first sync, the program waits, the call not yet made, until the test has
// done its part (here: changed the file) and released it.
TEST_F(FaultLibrary, HoldsTheChosenCallUntilTheTestReleasesIt) {
    const std::string gate = scratch_.file("gate");
    test::RunningProcess running(RECONV_FAULT_PROBE, {dir_}, options({"fsync", 1, "hold:" + gate}));
    ASSERT_TRUE(running.wait_until([&] { return test::file_exists(gate + ".reached"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t row = row_of("fsync", 1);
    EXPECT_EQ(without_console(logged_calls(scratch_.path())).size(), row) << "the held call is not made yet";
    test::write_text(path_of("PROBE.TMP"), "changed while held");
    test::write_text(gate, "");
    const test::ProcessResult ended = running.finish();
    EXPECT_EQ(ended.exit_status, 0);
    const std::vector<Step> steps = steps_of(ended.out);
    ASSERT_EQ(steps.size(), kSteps);
    EXPECT_EQ(steps[row], (Step{"fsync", 0, 0}));
    const std::vector<Call> calls = without_console(logged_calls(scratch_.path()));
    ASSERT_EQ(calls.size(), kSteps);
    EXPECT_EQ(calls[row].kind, "fsync");
}

}  // namespace
}  // namespace reconv::fault
