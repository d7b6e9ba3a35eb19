// Every file call of a whole run of reconv1 and of reconv2, failed in turn: first a clean
// run counts the calls of each kind on the data directory, then each one is failed with
// each errno of its kind (and each write is cut short) in a run of its own. Each run must
// end as the programs define it, silently or with the fatal line of the errno's run-time
// error, and must leave every data file whole: its old bytes or the complete new ones.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

// Every kind the library counts but writeback: the start of a write-back is a hint whose
// failure the programs rightly ignore.
const char* const kKinds[] = {"open",     "read",      "write",       "fsync",     "close",  "unlink",   "rename",
                              "stat",     "fstat",     "fchown",      "fchmod",    "flock",  "truncate", "getxattr",
                              "setxattr", "listxattr", "removexattr", "fallocate", "statvfs"};

// A converter's line that refuses a value file: missing, or not fitting its data file.
bool refuses_value_file(const std::string& line) {
    return line.ends_with(", run RECONV1") ||
           line.find("run RECONV1 to write the whole file anew (an edited one is kept as ") != std::string::npos;
}

// How a program ends before its banner when its data directory fails it.
enum class Refusal { none, not_looked_at, cannot_read, cannot_lock };

struct Expectation {
    Refusal refusal = Refusal::none;  // ends before its banner with one line on standard error
    bool fatal = false;
    std::vector<std::string> console;  // for a fatal run, without its last line
    std::vector<std::string> said;     // a fatal run's last line, which says what failed: one of these
    std::string said_pattern;          // or, where it shows a figure of the moment, this one
    int file = -1;                     // the file whose procedure the failed call belongs to
    bool passed_over = false;          // that file is passed over: its data file stays as it was
    bool empty_temp = false;           // and its temporary file was created before an open failed
};

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        // Large enough that reads, value-file writes and record writes each take more than one call.
        samples::write_sample_installation(dir_, 120, 2, 2000);
        scan_start_ = snapshot(dir_);
        const ProgramRun scan = run_under(kScanner.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
        ASSERT_EQ(scan.process.exit_status, 0) << scan.process.err;
        convert_start_ = snapshot(dir_);
        const ProgramRun convert = run_under(kConverter.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
        ASSERT_EQ(convert.process.exit_status, 0) << convert.process.err;
        convert_clean_ = snapshot(dir_);
    }

    const Snapshot& start(const Program& p) const { return p.converter ? convert_start_ : scan_start_; }
    const Snapshot& clean(const Program& p) const { return p.converter ? convert_clean_ : convert_start_; }

    std::string program_dir(const Program& p) const { return fs::canonical(p.path).parent_path().string() + "/"; }

    Expectation expect(const Program& p, const std::vector<Call>& calls, std::size_t index,
                       const std::vector<std::string>& clean_lines, Finding finding, const Failure& failure) const {
        const Call& call = calls[index];
        std::size_t first_console = 0;
        while (first_console < calls.size() && calls[first_console].kind != "console") ++first_console;
        Expectation e;
        e.console = clean_lines;
        const bool on_directory = file_of(call) < 0;
        if (index < first_console) {
            // Finding the data directory, opening it and taking its lock.
            auto refused = [&](Refusal refusal) {
                e.refusal = refusal;
                e.console.clear();
                e.passed_over = true;
                return e;
            };
            if (call.kind == "flock") return refused(Refusal::cannot_lock);
            // VELDOR's search: a failed look tells nothing of what it names.
            if (call.kind == "stat" && on_directory) return refused(Refusal::not_looked_at);
            std::size_t opens_before = 0;
            for (std::size_t i = 0; i < index; ++i) opens_before += calls[i].kind == "open";
            if (call.kind == "open" && finding == Finding::by_current_directory && opens_before == 0) {
                // The current directory's search for a .VDX file fails: the program's own
                // directory is used, where there are no data files.
                e.console.resize(3);
                for (std::size_t f = 0; f < 3; ++f)
                    e.console.push_back("Unable to find " + program_dir(p) + data_name(f));
                e.passed_over = true;
                return e;
            }
            if (call.kind == "open") return refused(Refusal::cannot_read);
            return e;  // a failed test of one *.VDX entry leaves the others to find
        }
        // A call on the directory itself (its listing, its sync) belongs to the file being handled.
        for (std::size_t i = index + 1; i-- > 0 && e.file < 0;) e.file = file_of(calls[i]);
        const std::size_t line = 3 + static_cast<std::size_t>(e.file);
        const std::string name = base_name(call.path);
        const bool data_file = name.ends_with(".VDX"), value_file = name.ends_with(".TXT"),
                   temp = name.ends_with(".TMP");
        // The fstat that belongs to an open is the one logged right behind it; a data file's
        // open looks at the links of its way first, one by one.
        const bool of_open =
            call.kind == "open" ||
            (call.kind == "fstat" && index > 0 && calls[index - 1].kind == "open" &&
             calls[index - 1].path == call.path) ||
            (call.kind == "stat" && data_file && (call.flags & AT_SYMLINK_NOFOLLOW) != 0 && index + 1 < calls.size() &&
             calls[index + 1].kind == "open" && calls[index + 1].path == call.path);
        // A handle that only looked at a file (O_PATH) read and wrote nothing: its close
        // is no one's concern.
        bool looking_handle = false;
        if (call.kind == "close")
            for (std::size_t i = index; i-- > 0;)
                if (calls[i].kind == "open" && calls[i].fd == call.fd) {
                    looking_handle = (calls[i].flags & O_PATH) != 0;
                    break;
                }
        const std::size_t f = static_cast<std::size_t>(e.file);
        if (call.kind == "statvfs") return e;  // the free space unknown: the reservation alone tells
        if (call.kind == "fallocate") {
            // A want of space once is tried again once the run has let go what it held, and
            // the file system has committed: the room is there.
            if (failure.runtime_error == 144) return e;
            // The new file's space refused: the empty temporary file goes, and the line tells
            // the bytes needed and those free at that moment.
            const DataFileKind& kind = data_file_kinds()[f];
            const std::uint64_t needed = start(p).at(data_name(f)).size() / kind.old_record_size * kind.new_record_size;
            const std::string words = failure.shown.substr(1, failure.shown.size() - 2);
            e.fatal = true;
            e.console.resize(line);
            e.said_pattern = "reserving " + std::to_string(needed) + " bytes for " + temp_name(f) + " failed \\(" +
                             words + ", [0-9]+ bytes free\\), " + data_name(f) + " left as it was";
            return e;
        }
        const bool just_made = index > 0 && calls[index - 1].kind == "open" &&
                               (calls[index - 1].flags & O_CREAT) != 0 && calls[index - 1].path == call.path;
        if ((call.kind == "unlink" || call.kind == "stat") && call.error == ENOENT) {
            // Looking at and removing what stood under a name to be created, where nothing stood.
        } else if (call.kind == "fstat" && just_made) {
            // The look at the file just made, for its removal on a break signal: without it a
            // break would leave the file, and nothing else changes.
        } else if (looking_handle) {
        } else if (of_open && data_file) {
            e.console[line] =
                data_name(f) + " cannot be opened for reading and writing " + failure.shown + ", passed over";
            e.passed_over = true;
            e.empty_temp = p.converter;
        } else if (p.converter && of_open && temp) {
            e.console[line] =
                temp_name(f) + " cannot be created " + failure.shown + ", " + data_name(f) + " passed over";
            e.passed_over = true;
        } else if (p.converter && of_open && value_file && failure.runtime_error == 5) {
            // Refused: told as a value file not there. Another cause ends the program below.
            e.console[line] = "Unable to find " + value_name(f) + ", run RECONV1";
            e.passed_over = true;
            e.empty_temp = true;
        } else {
            // Whatever else fails ends the program, after a line that says what failed, on
            // which file, and, in the converter before its rename, that the data file was
            // left as it was. No outcome line comes before the directory's sync is done.
            e.fatal = true;
            e.console.resize(line);
            std::size_t renamed = calls.size();
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (calls[i].kind == "rename" && file_of(calls[i]) == e.file) renamed = i;
            std::vector<std::string> names = {on_directory ? "the data directory" : name};
            // Reading the data file's access list for the file being made.
            if (call.kind == "getxattr") names.push_back(p.converter ? temp_name(f) : value_name(f));
            if (call.kind == "stat" && p.converter) names.push_back(temp_name(f));
            e.said = where_it_failed(calls, index, f, renamed, p.converter, value_name(f), names, failure);
        }
        return e;
    }

    // Runs `p` with every call of every kind failed in turn; returns the number of runs.
    long fail_every_call(const Program& p, Finding finding) {
        restore(dir_, start(p));
        const ProgramRun clean_run = run_under(p.path, dir_, cwd_, scratch_.path(), finding, {});
        EXPECT_EQ(clean_run.process.exit_status, 0) << clean_run.process.err;
        EXPECT_EQ(snapshot(dir_), clean(p)) << "a clean run under the library is an ordinary run";
        const std::vector<std::string> clean_lines = console_lines(clean_run.process.out);
        EXPECT_EQ(clean_lines.size(), 6u);
        if (clean_lines.size() != 6) return 0;

        long runs = 0;
        for (const char* kind : kKinds) {
            for (std::size_t index = 0; index < clean_run.calls.size(); ++index) {
                const Call& call = clean_run.calls[index];
                if (call.kind != kind || call.nth == 0) continue;  // nth 0: not counted, never failed
                for (const Failure& failure : failures_for(kind)) {
                    const Expectation expected = expect(p, clean_run.calls, index, clean_lines, finding, failure);
                    SCOPED_TRACE(std::string(p.name) + ": " + kind + " #" + std::to_string(call.nth) + " (" +
                                 call.path + ") " + failure.action +
                                 (finding == Finding::by_variable ? " [VELDOR]" : " [current directory]"));
                    restore(dir_, start(p));
                    const ProgramRun run =
                        run_under(p.path, dir_, cwd_, scratch_.path(), finding, {kind, call.nth, failure.action});
                    ++runs;
                    // Half a transfer that ends at a block's or record's edge leaves the rest to
                    // a transfer of its own, which goes through: the run ends normally.
                    const std::size_t unit = call.path.ends_with(".TXT") ? 128 : unit_of(call.path);
                    const bool at_edge = failure.action == "short" && (call.length / 2) % static_cast<long>(unit) == 0;
                    check(p, at_edge ? clean_expectation(clean_lines) : expected, failure, run);
                }
            }
        }
        return runs;
    }

    static std::size_t unit_of(const std::string& path) {
        for (const DataFileKind& kind : data_file_kinds())
            if (path.ends_with(std::string(kind.temp_name))) return kind.new_record_size;
        return 1;
    }
    static Expectation clean_expectation(const std::vector<std::string>& clean_lines) {
        Expectation e;
        e.console = clean_lines;
        return e;
    }

    void check(const Program& p, const Expectation& expected, const Failure& failure, const ProgramRun& run) const {
        if (expected.refusal != Refusal::none) {
            const std::string shown = p.name + std::string(": ");
            const std::string line = expected.refusal == Refusal::not_looked_at
                                         ? "cannot tell what VELDOR='" + dir_ + "' names " + failure.shown
                                     : expected.refusal == Refusal::cannot_read
                                         ? "cannot read the data directory '" + dir_ + "/'"
                                         : "cannot lock the data directory '" + dir_ + "/' against a second run";
            const int status = expected.refusal == Refusal::cannot_lock ? 32 : static_cast<int>(failure.runtime_error);
            EXPECT_EQ(run.process.exit_status, status);
            EXPECT_EQ(run.process.err, shown + line + "\n");
        } else if (expected.fatal) {
            EXPECT_EQ(run.process.exit_status, static_cast<int>(failure.runtime_error));
            EXPECT_TRUE(is_fatal_line(run.process.err, failure.runtime_error, p.converter)) << run.process.err;
        } else {
            EXPECT_EQ(run.process.exit_status, 0);
            EXPECT_EQ(run.process.err, "");
        }
        const std::vector<std::string> lines = console_lines(run.process.out);
        if (expected.fatal) {
            ASSERT_EQ(lines.size(), expected.console.size() + 1) << run.process.out;
            EXPECT_TRUE(std::equal(expected.console.begin(), expected.console.end(), lines.begin())) << run.process.out;
            if (!expected.said_pattern.empty()) {
                EXPECT_TRUE(
                    testing::internal::RE::FullMatch(lines.back(), testing::internal::RE(expected.said_pattern)))
                    << "what it said: " << lines.back() << "\nexpected: " << expected.said_pattern;
                EXPECT_EQ(snapshot(dir_).count(temp_name(static_cast<std::size_t>(expected.file))), 0u)
                    << "the temporary file that held nothing is gone";
            } else {
                EXPECT_NE(std::find(expected.said.begin(), expected.said.end(), lines.back()), expected.said.end())
                    << "what it said: " << lines.back() << "\nexpected, e.g.: " << expected.said.front();
            }
        } else {
            EXPECT_EQ(lines, expected.console);
        }
        const Snapshot after = snapshot(dir_);
        const std::string faults = invariant_faults(after, start(p), clean(p), lines, p.converter);
        EXPECT_EQ(faults, "");
        for (const Call& c : run.calls)
            EXPECT_NE(c.kind, "outside") << "touched outside the data directory: " << c.path;
        EXPECT_TRUE(fs::is_empty(cwd_));

        // The files not reached, and the one passed over, stay exactly as they were.
        for (std::size_t f = 0; f < 3; ++f) {
            const bool reported = std::find(lines.begin(), lines.end(),
                                            data_name(f) + (p.converter ? " successfully converted"
                                                                        : " scanned correctly")) != lines.end();
            const bool untouched =
                (expected.fatal && static_cast<int>(f) > expected.file) ||
                (expected.passed_over && (expected.file < 0 || static_cast<int>(f) == expected.file));
            if (reported || !untouched) continue;
            EXPECT_EQ(after.at(data_name(f)), start(p).at(data_name(f))) << data_name(f);
            EXPECT_EQ(after.count(value_name(f)), start(p).count(value_name(f))) << value_name(f);
            const bool empty_temp = expected.empty_temp && static_cast<int>(f) == expected.file;
            EXPECT_EQ(after.count(temp_name(f)), empty_temp ? 1u : 0u) << temp_name(f);
            if (empty_temp && after.count(temp_name(f)) != 0) {
                EXPECT_TRUE(after.at(temp_name(f)).empty()) << "an open failed: the temporary file stays empty";
            }
        }
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    Snapshot scan_start_, convert_start_, convert_clean_;
};

TEST_F(FaultInjection, ScannerSurvivesEveryFailedCall) {
    const long runs =
        fail_every_call(kScanner, Finding::by_variable) + fail_every_call(kScanner, Finding::by_current_directory);
    report_figure("reconv1 calls failed", runs);
}

TEST_F(FaultInjection, ConverterSurvivesEveryFailedCall) {
    const long runs =
        fail_every_call(kConverter, Finding::by_variable) + fail_every_call(kConverter, Finding::by_current_directory);
    report_figure("reconv2 calls failed", runs);
}

// A scan cut short leaves a value file that ends too early, or in the middle of a line.
// The converter after it must never rebuild a record with values the scan did not
// deliver: every data file is then its old self or exactly what a whole migration makes.
TEST_F(FaultInjection, ConverterAfterAScanCutShortKeepsEveryFileWhole) {
    restore(dir_, scan_start_);
    const ProgramRun clean_scan = run_under(kScanner.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(clean_scan.process.exit_status, 0);
    long runs = 0, refused = 0;
    for (const Call& call : clean_scan.calls) {
        if (call.kind != "write") continue;
        for (const Failure& failure : failures_for("write")) {
            SCOPED_TRACE("reconv1: write #" + std::to_string(call.nth) + " (" + call.path + ") " + failure.action);
            restore(dir_, scan_start_);
            const ProgramRun scan = run_under(kScanner.path, dir_, cwd_, scratch_.path(), Finding::by_variable,
                                              {"write", call.nth, failure.action});
            const ProgramRun convert =
                run_under(kConverter.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
            ++runs;
            EXPECT_EQ(convert.process.exit_status, 0) << convert.process.err;
            const std::vector<std::string> lines = console_lines(convert.process.out);
            EXPECT_EQ(invariant_faults(snapshot(dir_), scan_start_, convert_clean_, lines, true), "");
            for (const std::string& line : lines) refused += refuses_value_file(line) ? 1 : 0;
            if (scan.process.exit_status != 0) {
                const std::string cut = base_name(call.path);
                const bool told = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                                      return line.rfind(cut + " ", 0) == 0 && refuses_value_file(line);
                                  }) != lines.end();
                EXPECT_TRUE(told) << cut << " was cut short, yet the converter did not say so";
            }
        }
    }
    EXPECT_GT(refused, 0);
    report_figure("conversions after a scan cut short", runs);
}

// The converter reads ahead of the records it has finished. A read that fails behind a
// value too large for a 6-byte real must not come first: whichever read of the node file
// or its value file fails after the record with that value, the run ends with 205, and
// the temporary file holds exactly the records before it, as when nothing else fails.
TEST(FaultInjectionReadAhead, AValueTooLargeComesBeforeAnyReadBehindIt) {
    test::TempDir root, scratch;
    const std::string dir = root.file("data"), cwd = root.file("cwd");
    fs::create_directory(dir);
    fs::create_directory(cwd);
    // Enough nodes for several reads of the data file (a chunk is 1 MiB of new records,
    // 2,702 nodes) and of the value file.
    samples::write_sample_installation(dir, 1, 1, 12000);
    const ProgramRun scan = run_under(RECONV1_PATH, dir, cwd, scratch.path(), Finding::by_variable, {});
    ASSERT_EQ(scan.process.exit_status, 0) << scan.process.err;
    const std::string values_path = dir + "/" + value_name(2);
    std::string values = test::read_text(values_path);
    std::size_t line_start = 0;
    for (int line = 0; line < 9; ++line) line_start = values.find("\r\n", line_start) + 2;
    const std::size_t first_end = values.find_first_of(",\r", line_start);
    values.replace(line_start, first_end - line_start,
                   std::string(40, '9') + ".00");  // line 10's first value: far too large
    test::write_text(values_path, values);
    const Snapshot start = snapshot(dir);

    const ProgramRun clean = run_under(RECONV2_PATH, dir, cwd, scratch.path(), Finding::by_variable, {});
    ASSERT_EQ(clean.process.exit_status, 205) << clean.process.err;
    const Snapshot ended = snapshot(dir);
    ASSERT_EQ(ended.at(temp_name(2)).size(), 9 * data_file_kinds()[2].new_record_size);

    long runs = 0;
    bool first_of[2] = {true, true};
    for (const Call& call : clean.calls) {
        if (call.kind != "read") continue;
        const bool data = call.path.ends_with(data_name(2)), value = call.path.ends_with(value_name(2));
        if (!data && !value) continue;
        if (std::exchange(first_of[data ? 0 : 1], false)) continue;  // the read that brings record 10
        SCOPED_TRACE("read #" + std::to_string(call.nth) + " (" + call.path + ") fails");
        restore(dir, start);
        const ProgramRun run = run_under(RECONV2_PATH, dir, cwd, scratch.path(), Finding::by_variable,
                                         {"read", call.nth, "errno:" + std::to_string(EIO)});
        ++runs;
        EXPECT_EQ(run.process.exit_status, 205);
        EXPECT_TRUE(is_fatal_line(run.process.err, 205, true)) << run.process.err;
        EXPECT_TRUE(snapshot(dir) == ended) << "the files differ from those of the run where nothing else failed";
    }
    report_figure("reads failed behind a value too large", runs);
}

// A converter's installation whose node file spans more chunks of the record loop than
// its ring holds (a chunk is 1 MiB of new records, 2,702 nodes: 15 chunks), so that its
// reads have a thread of their own beside the writes where the machine has the cores,
// scanned.
void write_many_chunk_installation(const std::string& dir, const std::string& cwd, const std::string& scratch) {
    samples::write_sample_installation(dir, 1, 1, 40000);
    const ProgramRun scan = run_under(RECONV1_PATH, dir, cwd, scratch, Finding::by_variable, {});
    ASSERT_EQ(scan.process.exit_status, 0) << scan.process.err;
}

// The node file's reads, in order, with where and how much: the data file's and the
// value file's each as their own sequence.
std::vector<std::string> node_file_reads(const std::vector<Call>& calls) {
    std::vector<std::string> reads;
    for (const Call& call : calls)
        if (call.kind == "read" && (call.path.ends_with(data_name(2)) || call.path.ends_with(value_name(2))))
            reads.push_back(base_name(call.path) + " " + std::to_string(call.offset) + " " +
                            std::to_string(call.length) + " " + std::to_string(call.result));
    std::stable_partition(reads.begin(), reads.end(), [](const std::string& r) { return r.starts_with("N"); });
    return reads;
}

// Whichever way the node file's conversion ends, its reads depend on the data alone: run
// after run, the same reads of the data file and of the value file, and the same end.
TEST(FaultInjectionReadAhead, TheReadsOfAFileOfManyChunksAreTheSameInEveryRun) {
    struct Case {
        const char* what;
        std::size_t line;  // from 0, of the node file's value file; the last: none
        const char* edit;  // what takes the place of the line's first value
        unsigned status;
    };
    const Case cases[] = {
        {"every line fits", 0, nullptr, 0},
        {"a piece that is no number in the second chunk", 4000, "1.2.3", 0},
        {"a line ended by CR alone in the third chunk", 6000, "1.00\r", 0},
        {"a value too large in the second chunk", 3000, "9999999999999999999999999999999999999999.00", 205},
        {"a piece that is no number in the eleventh chunk", 28000, "--1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir root, scratch;
        const std::string dir = root.file("data"), cwd = root.file("cwd");
        fs::create_directory(dir);
        fs::create_directory(cwd);
        write_many_chunk_installation(dir, cwd, scratch.path());
        if (c.edit != nullptr) {
            const std::string values_path = dir + "/" + value_name(2);
            std::string values = test::read_text(values_path);
            std::size_t line_start = 0;
            for (std::size_t line = 0; line < c.line; ++line) line_start = values.find("\r\n", line_start) + 2;
            const std::size_t first_end = values.find_first_of(",\r", line_start);
            values.replace(line_start, first_end - line_start, c.edit);
            test::write_text(values_path, values);
        }
        const Snapshot start = snapshot(dir);
        std::vector<std::string> first_reads;
        Snapshot first_end;
        for (int run = 0; run < 5; ++run) {
            restore(dir, start);
            const ProgramRun converted = run_under(RECONV2_PATH, dir, cwd, scratch.path(), Finding::by_variable, {});
            EXPECT_EQ(converted.process.exit_status, c.status) << converted.process.err;
            const std::vector<std::string> reads = node_file_reads(converted.calls);
            if (run == 0) {
                first_reads = reads;
                first_end = snapshot(dir);
                EXPECT_GT(reads.size(), 4u);
                continue;
            }
            EXPECT_TRUE(reads == first_reads) << "run " << run << " read otherwise than the first";
            EXPECT_TRUE(snapshot(dir) == first_end) << "run " << run << " left other files than the first";
        }
    }
}

// A failed read of a file of many chunks ends the run with its run-time error once every
// chunk before it is written: whichever read of the node file or its value file fails,
// the temporary file holds the records of a clean run up to a chunk's end, and for a read
// of the data file exactly those before the records it was to bring.
TEST(FaultInjectionReadAhead, AFailedReadOfAFileOfManyChunksLeavesTheRecordsBeforeIt) {
    test::TempDir root, scratch;
    const std::string dir = root.file("data"), cwd = root.file("cwd");
    fs::create_directory(dir);
    fs::create_directory(cwd);
    write_many_chunk_installation(dir, cwd, scratch.path());
    const Snapshot start = snapshot(dir);
    const ProgramRun clean = run_under(RECONV2_PATH, dir, cwd, scratch.path(), Finding::by_variable, {});
    ASSERT_EQ(clean.process.exit_status, 0) << clean.process.err;
    const std::vector<std::uint8_t> converted = snapshot(dir).at(data_name(2));
    const DataFileKind& node = data_file_kinds()[2];
    long runs = 0;
    for (const Call& call : clean.calls) {
        const bool data = call.path.ends_with(data_name(2)), value = call.path.ends_with(value_name(2));
        if (call.kind != "read" || (!data && !value)) continue;
        SCOPED_TRACE("read #" + std::to_string(call.nth) + " (" + call.path + " at " + std::to_string(call.offset) +
                     ") fails");
        restore(dir, start);
        const ProgramRun run = run_under(RECONV2_PATH, dir, cwd, scratch.path(), Finding::by_variable,
                                         {"read", call.nth, "errno:" + std::to_string(EIO)});
        ++runs;
        EXPECT_TRUE(is_fatal_line(run.process.err, failures_for("read").front().runtime_error, true))
            << run.process.err;
        const Snapshot after = snapshot(dir);
        EXPECT_TRUE(after.at(data_name(2)) == start.at(data_name(2))) << "the data file changed";
        ASSERT_EQ(after.count(temp_name(2)), 1u);
        const std::vector<std::uint8_t>& written = after.at(temp_name(2));
        EXPECT_EQ(written.size() % node.new_record_size, 0u);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), converted.begin()))
            << "the temporary file is no beginning of the converted node file";
        if (data && call.offset >= 0) {
            EXPECT_EQ(written.size(),
                      static_cast<std::size_t>(call.offset) / node.old_record_size * node.new_record_size);
        }
    }
    EXPECT_GT(runs, 8);
    report_figure("reads of a file of many chunks failed", runs);
}

}  // namespace
}  // namespace reconv::fault
