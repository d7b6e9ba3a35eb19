// The old data file let go on a helper thread. A data file of 8 MiB or more gets a second
// handle before its record loop (a converted one, before the restore puts its kept file
// back); once the new file has taken its name, a helper thread closes that handle. The fault library's log shows the handle (a dup of the data file's)
// and its close: on every normal end the close comes before the process ends, and the
// program waits for it; a fatal end does not wait; a signal while the helper lives is the
// main thread's, and the file's line still comes first. The second handle refused, or its
// close failed, changes nothing the user sees.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Records for one file of 8 MiB or more, the others small.
constexpr std::size_t kLargeAreas = 3600;   // 8.7 MiB
constexpr std::size_t kLargeNodes = 24000;  // 9.1 MiB
constexpr std::size_t kSmall = 40;

const std::string kAreas = data_name(1), kNodes = data_name(2);

// Where in the log the second handle on `data` was taken, and where it was closed; the
// close is absent when the log does not show one.
struct SecondHandle {
    std::optional<std::size_t> taken, closed;
};

SecondHandle second_handle_of(const std::vector<Call>& calls, const std::string& data) {
    SecondHandle found;
    int fd = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (!c.path.ends_with("/" + data)) continue;
        if (c.kind == "dup" && c.result >= 0 && !found.taken) {
            found.taken = i;
            fd = static_cast<int>(c.result);
        } else if (c.kind == "close" && found.taken && !found.closed && c.fd == fd) {
            found.closed = i;
        }
    }
    return found;
}

// The helper's close of the second handle on `data` in a clean run, as its number among
// the closes of that file.
long helper_close_of(const std::vector<Call>& calls, const std::string& data) {
    const SecondHandle handle = second_handle_of(calls, data);
    if (!handle.closed) return 0;
    long nth = 0;
    for (std::size_t i = 0; i <= *handle.closed; ++i)
        nth += calls[i].kind == "close" && calls[i].path.ends_with("/" + data);
    return nth;
}

// Where the temporary file of `data` took its name; absent when it did not.
std::optional<std::size_t> rename_of(const std::vector<Call>& calls, const std::string& data) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == "rename" && calls[i].path2.ends_with("/" + data)) return i;
    return std::nullopt;
}

std::size_t console_writes(const std::vector<Call>& calls) {
    std::size_t n = 0;
    for (const Call& c : calls) n += c.kind == "console";
    return n;
}

// The directory's sync that follows the rename of `data`'s temporary file, as its number
// among the syncs.
long directory_sync_after_rename(const std::vector<Call>& calls, const std::string& data) {
    const std::optional<std::size_t> renamed = rename_of(calls, data);
    if (!renamed) return 0;
    for (std::size_t i = *renamed; i < calls.size(); ++i)
        if (calls[i].kind == "fsync" && calls[i].path.ends_with("/")) return calls[i].nth;
    return 0;
}

class OldFileRelease : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"data", "cwd"}) fs::create_directory(root_.file(sub));
        dir_ = fs::canonical(root_.file("data")).string();
        cwd_ = fs::canonical(root_.file("cwd")).string();
    }

    // Writes and scans an installation in place of whatever the data directory held; it
    // then holds it, ready to convert.
    void install(std::size_t areas, std::size_t nodes) {
        restore(dir_, {});
        samples::write_sample_installation(dir_, kSmall, areas, nodes);
        const ProgramRun scan = run_under(RECONV1_PATH, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
        ASSERT_EQ(scan.process.exit_status, 0) << scan.process.err;
        start_ = snapshot(dir_);
        const ProgramRun clean = run_under(RECONV2_PATH, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
        ASSERT_EQ(clean.process.exit_status, 0) << clean.process.err;
        clean_ = snapshot(dir_);
        clean_calls_ = clean.calls;
        clean_lines_ = console_lines(clean.process.out);
        restore(dir_, start_);
    }

    test::ProcessOptions options(const std::vector<Injection>& injections) const {
        test::ProcessOptions o = options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, injections);
        o.alarm_seconds = 60;  // a program that waits for ever fails the test instead of hanging it
        return o;
    }
    std::string gate() const { return scratch_.file("gate"); }
    // The helper's close of `data`'s second handle, held until the test releases it.
    Injection hold_helper(const std::string& data) const {
        const long nth = helper_close_of(clean_calls_, data);
        EXPECT_NE(nth, 0) << "no helper's close of " << data << " in the clean run";
        return {"close", nth, "hold:" + gate(), data};
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    Snapshot start_, clean_;
    std::vector<Call> clean_calls_;
    std::vector<std::string> clean_lines_;
};

// Each way a run can end normally with a second handle taken: the handle is closed, and
// the log shows it, before the process ends.
TEST_F(OldFileRelease, EveryNormalEndClosesTheSecondHandleBeforeTheProcessEnds) {
    struct Case {
        const char* what;
        std::size_t areas, nodes;
        void (*prepare)(const std::string& dir);
        bool converted;       // the large file is replaced
        bool no_thread;       // its user is at the limit of its processes
        Injection injection;  // what another process does meanwhile
    };
    const std::string large_areas = kAreas, large_nodes = kNodes;
    const Case cases[] = {
        {"the last file converted", kSmall, kLargeNodes, nullptr, true, false, {}},
        {"a file converted before one passed over",
         kLargeAreas,
         kSmall,
         [](const std::string& dir) { fs::remove(dir + "/" + value_name(2)); },
         true,
         false,
         {}},
        {"a value file that does not fit",
         kSmall,
         kLargeNodes,
         [](const std::string& dir) {
             const std::string path = dir + "/" + value_name(2);
             const std::string text = test::read_text(path);
             test::write_text(path, text.substr(0, text.rfind("\r\n", text.size() - 3) + 2));  // a line short
         },
         false,
         false,
         {}},
        {"no thread to be had", kSmall, kLargeNodes, nullptr, true, true, {}},
        {"a data file that grows while it is converted",
         kSmall,
         kLargeNodes,
         nullptr,
         false,
         false,
         {"read", 2, "resize:" + std::to_string((kLargeNodes + 1) * node_file().old_record_size), kNodes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Under an emulator, which runs threads of its own, the process limit would stop
        // the emulator rather than the program.
        if (c.no_thread && std::getenv("RECONV_EMULATED") != nullptr) continue;
        install(c.areas, c.nodes);
        if (c.prepare != nullptr) c.prepare(dir_);
        test::ProcessOptions o = options({c.injection});
        if (c.no_thread) {
            o.process_limit = 1;
            // A sanitizer build's leak check at the end needs a thread of its own.
            test::add_sanitizer_option(o, "detect_leaks=0");
            if (test::running_as_root()) {
                // The limit does not bind root: a user of its own, who may write the directory and the log.
                o.run_as_uid = test::kNobodyUid - 1;
                for (const std::string& path : {root_.path(), dir_, cwd_, scratch_.path()})
                    fs::permissions(path, fs::perms::all);
                for (const auto& entry : fs::directory_iterator(dir_))
                    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read | fs::perms::group_write |
                                                      fs::perms::others_read | fs::perms::others_write);
            }
        }
        const test::ProcessResult run = test::run_process(RECONV2_PATH, {}, o);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const std::vector<std::string> lines = console_lines(run.out);
        ASSERT_FALSE(lines.empty());
        const std::string& large_line = c.areas == kLargeAreas ? lines[lines.size() - 2] : lines.back();
        EXPECT_EQ(large_line.ends_with(" successfully converted"), c.converted) << large_line;
        const std::vector<Call> calls = logged_calls(scratch_.path());
        const std::string& large = c.areas == kLargeAreas ? large_areas : large_nodes;
        const SecondHandle handle = second_handle_of(calls, large);
        ASSERT_TRUE(handle.taken) << "no second handle on " << large;
        EXPECT_TRUE(handle.closed) << "the second handle on " << large << " was never closed";
        const std::optional<std::size_t> renamed = rename_of(calls, large);
        EXPECT_EQ(renamed.has_value(), c.converted);
        if (renamed && handle.closed) {
            EXPECT_GT(*handle.closed, *renamed) << "closed before the rename, where the rename would let the file go";
        }
        for (const std::string& small : {data_name(0), c.areas == kLargeAreas ? kNodes : kAreas})
            EXPECT_FALSE(second_handle_of(calls, small).taken) << small << " is too small for a helper";
    }
}

// The helper's close held: every line is out and the process still waits; released, it ends
// with 0, the close its last call.
TEST_F(OldFileRelease, TheProgramWaitsForItsHelperBeforeItEnds) {
    install(kSmall, kLargeNodes);
    test::RunningProcess running(RECONV2_PATH, {}, options({hold_helper(kNodes)}));
    const std::size_t lines = console_writes(clean_calls_);
    ASSERT_TRUE(running.wait_until([&] {
        return test::file_exists(gate() + ".reached") && console_writes(logged_calls(scratch_.path())) == lines;
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    EXPECT_TRUE(running.wait_until([&] { return std::chrono::steady_clock::now() > deadline; }))
        << "the program ended before its helper had closed the old file";
    test::write_text(gate(), "");
    const test::ProcessResult ended = running.finish();
    EXPECT_EQ(ended.exit_status, 0) << ended.err;
    EXPECT_EQ(console_lines(ended.out), clean_lines_);
    const std::vector<Call> calls = logged_calls(scratch_.path());
    const SecondHandle handle = second_handle_of(calls, kNodes);
    ASSERT_TRUE(handle.closed);
    EXPECT_EQ(*handle.closed + 1, calls.size()) << "the helper's close is the run's last call";
    EXPECT_EQ(snapshot(dir_), clean_);
}

// A value too large in the node file ends the run with 205 while the area file's helper is
// held in its close: the program ends at once, without it. The node file's conversion is
// held too, until the helper has reached its close.
TEST_F(OldFileRelease, AFatalEndDoesNotWaitForItsHelper) {
    install(kLargeAreas, kSmall);
    const std::string values = dir_ + "/" + value_name(2);
    std::string text = test::read_text(values);
    text.replace(0, text.find_first_of(",\r"), std::string(40, '9') + ".00");
    test::write_text(values, text);
    const std::string node_gate = scratch_.file("node_gate");
    test::RunningProcess running(RECONV2_PATH, {},
                                 options({hold_helper(kAreas), {"open", 1, "hold:" + node_gate, value_name(2)}}));
    ASSERT_TRUE(running.wait_until(
        [&] { return test::file_exists(gate() + ".reached") && test::file_exists(node_gate + ".reached"); }));
    test::write_text(node_gate, "");
    const test::ProcessResult run = running.finish();
    EXPECT_EQ(run.exit_status, 205) << run.err;
    const std::vector<Call> calls = logged_calls(scratch_.path());
    const SecondHandle handle = second_handle_of(calls, kAreas);
    ASSERT_TRUE(handle.taken);
    EXPECT_FALSE(handle.closed) << "the fatal end waited for the helper";
    EXPECT_EQ(snapshot(dir_).at(kAreas), clean_.at(kAreas));
    test::write_text(gate(), "");
}

// SIGTERM sent right after the directory's sync that follows the node file's rename, while
// the helper is held in its close: the main thread holds the signal until the file's line
// is out, and the helper never takes it.
TEST_F(OldFileRelease, ABreakSignalWhileTheHelperLivesWaitsForTheFilesLine) {
    install(kSmall, kLargeNodes);
    const long sync = directory_sync_after_rename(clean_calls_, kNodes);
    ASSERT_NE(sync, 0);
    const test::ProcessResult run = test::run_process(
        RECONV2_PATH, {}, options({hold_helper(kNodes), {"fsync", sync, "signal:" + std::to_string(SIGTERM)}}));
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(console_lines(run.out), clean_lines_) << "the signal came between the rename and the line";
    EXPECT_EQ(snapshot(dir_), clean_);
    test::write_text(gate(), "");
}

// The second handle refused, or its close failed: the run is the clean one.
TEST_F(OldFileRelease, ARefusedSecondHandleOrAFailedCloseOfItChangesNothing) {
    install(kSmall, kLargeNodes);
    const Injection injections[] = {
        {"dup", 1, "errno:" + std::to_string(EMFILE), kNodes},
        {"close", helper_close_of(clean_calls_, kNodes), "errno:" + std::to_string(EIO), kNodes}};
    for (const Injection& injection : injections) {
        SCOPED_TRACE(injection.kind + " " + injection.action);
        restore(dir_, start_);
        const test::ProcessResult run = test::run_process(RECONV2_PATH, {}, options({injection}));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(console_lines(run.out), clean_lines_);
        EXPECT_EQ(snapshot(dir_), clean_);
    }
}

// The restore lets the converted file it replaces go the same way: a second handle on it,
// closed after the rename of the kept file's copy, before the process ends, and the old
// records in place.
TEST_F(OldFileRelease, TheRestoreLetsTheConvertedFileGoOnItsHelperToo) {
    install(kSmall, kLargeNodes);
    const std::string kept = root_.file("kept");
    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", kept, dir_}).exit_status, 0);
    const ProgramRun back = run_with(RECONV2_PATH, {"--restore", kept, dir_}, options({}), scratch_.path());
    EXPECT_EQ(back.process.exit_status, 0) << back.process.out;
    const SecondHandle handle = second_handle_of(back.calls, kNodes);
    const std::optional<std::size_t> renamed = rename_of(back.calls, kNodes);
    ASSERT_TRUE(handle.taken && handle.closed && renamed) << "a second handle on the converted node file, closed";
    EXPECT_LT(*handle.taken, *renamed);
    EXPECT_GT(*handle.closed, *renamed);
    EXPECT_EQ(snapshot(dir_), start_);
}

// A disk with room for the node file's new file only once the area file's old one is let
// go: the dry run counts that room back and says 0, and the real run, finding its room
// short while the helper still holds the old file (its close held here), waits for it
// before it looks again, instead of ending with a full disk; released, it converts all.
TEST_F(OldFileRelease, RoomShortUntilTheHelperLetsGoWaitsForIt) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to mount a tmpfs";
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=48m") != 0)
        GTEST_SKIP() << "the host refuses a tmpfs: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir_};
    install(kLargeAreas, kLargeNodes);
    const std::uint64_t old_areas = start_.at(kAreas).size(), new_areas = clean_.at(kAreas).size(),
                        new_nodes = clean_.at(kNodes).size();
    // Room for the area file's new file, and for the node file's only with the old area file gone.
    const std::uint64_t left = new_areas + (new_nodes - new_areas + old_areas) / 2 + (1u << 20) / 2;
    ASSERT_LT(left - new_areas, new_nodes);
    ASSERT_GE(left - new_areas + old_areas, new_nodes + (1u << 20) / 4);
    const int filler = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir_.c_str(), &st), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    ASSERT_GT(free, left);
    ASSERT_EQ(::fallocate(filler, 0, 0, static_cast<off_t>(free - left)), 0) << std::strerror(errno);
    ::close(filler);

    const test::ProcessResult dry = test::run_process(RECONV2_PATH, {"-n"}, options({}));
    EXPECT_EQ(dry.exit_status, 0) << dry.out;

    test::RunningProcess running(RECONV2_PATH, {}, options({hold_helper(kAreas)}));
    ASSERT_TRUE(running.wait_until([&] { return test::file_exists(gate() + ".reached"); }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    EXPECT_TRUE(running.wait_until([&] { return std::chrono::steady_clock::now() > deadline; }))
        << "the program ended while the old area file still held its room";
    test::write_text(gate(), "");
    const test::ProcessResult ended = running.finish();
    EXPECT_EQ(ended.exit_status, 0) << ended.out << ended.err;
    EXPECT_EQ(console_lines(ended.out), clean_lines_);
    Snapshot now = snapshot(dir_);
    now.erase("filler");
    EXPECT_EQ(now, clean_);
}

}  // namespace
}  // namespace reconv::fault
