// The report of --report where a run does not end by itself: every file call of both
// programs failed in turn, break signals at a file's work, between two files and while a
// line is held, a processor exception, a data file changed while it is migrated, and the
// report's own writes and syncs failing. Each time the report is JSON Lines that agree
// with the console of the same run, and ends with the run's object: the run-time error
// and its lines, or the break signal; a run refused before its banner leaves none.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/report_check.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

class ReportFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default action would write one
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        report_ = root_.file("report.json");
        // A node file of several reads and writes, so that a signal can come in the middle.
        samples::write_sample_installation(dir_, 3, 2, 6000);
        old_ = snapshot(dir_);
        ASSERT_EQ(run_under(kScanner.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {}).process.exit_status,
                  0);
        scanned_ = snapshot(dir_);
    }

    const Snapshot& start(const Program& p) const { return p.converter ? scanned_ : old_; }

    test::ReportedProgram reported(const Program& p) const { return {p.path, p.name, dir_ + "/", false, false}; }

    ProgramRun run(const Program& p, const std::vector<Injection>& injections) {
        restore(dir_, start(p));
        fs::remove(report_);
        return run_with(p.path, {"--report", report_},
                        options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, injections), scratch_.path());
    }

    // The report of `run`, held to it; a run that ended before its banner has none.
    test::ReportedRun report_of(const Program& p, const ProgramRun& run) const {
        if (!fs::exists(report_)) {
            EXPECT_NE(run.process.exit_status, 0) << "only a refused run leaves no report";
            EXPECT_EQ(run.process.out, "") << "a refused run has no banner";
            return {};
        }
        return test::check_report(test::read_text(report_), run.process, reported(p));
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_, report_;
    Snapshot old_, scanned_;
};

// Each counted call of a clean run failed in a run of its own, with the failures of its
// kind: whatever the run then says, the report says it too, and ends with the run.
TEST_F(ReportFaults, EveryFailedCallIsToldInTheReportAsOnTheConsole) {
    for (const Program* p : {&kScanner, &kConverter}) {
        const ProgramRun clean = run(*p, {});
        ASSERT_EQ(clean.process.exit_status, 0) << clean.process.err;
        long fatal_runs = 0;
        for (const Call& call : clean.calls) {
            if (call.nth == 0 || call.kind == "console" || call.kind == "outside" || call.kind == "writeback") continue;
            for (const Failure& failure : failures_for(call.kind)) {
                SCOPED_TRACE(std::string(p->name) + ": " + call.kind + " #" + std::to_string(call.nth) + " (" +
                             call.path + ") " + failure.action);
                const ProgramRun failed = run(*p, {{call.kind, call.nth, failure.action}});
                const test::ReportedRun told = report_of(*p, failed);
                if (!told.read) continue;
                if (told.run["ended"].string() != "run_time_error") continue;
                ++fatal_runs;
                EXPECT_EQ(told.run["status"].integer(), static_cast<long long>(failed.process.exit_status));
                // The line that says what failed is the last file's, where one was under way.
                const std::vector<std::string> lines = console_lines(failed.process.out);
                if (!told.files.empty() && told.files.back()["outcome"].string() == "failed") {
                    const auto& causes = told.files.back()["causes"].array();
                    ASSERT_EQ(causes.size(), 1u);
                    EXPECT_EQ(causes[0]["line"].string(), lines.back());
                    EXPECT_EQ(causes[0]["code"].integer(), static_cast<long long>(failure.runtime_error));
                }
            }
        }
        EXPECT_GT(fatal_runs, 20) << "the sweep met run-time errors";
        report_figure(std::string(p->name) + " runs ended by a run-time error, each reported", fatal_runs);
    }
}

struct Broken {
    const char* name;
    const Program* program;
    Injection injection;
    int signal;
    std::vector<std::string> outcomes;
};

// A break signal: at a file's work, its file removed and told; while a file's last step
// and its line are held, after the line; where no file is under way, with no line at all.
TEST_F(ReportFaults, ABreakSignalEndsTheReportWithTheRun) {
    const Broken rows[] = {
        {"the converter in the middle of the node file",
         &kConverter,
         {"write", 2, "signal:2", "NODEFILE.TMP"},
         SIGINT,
         {"done converted", "done converted", "interrupted interrupted"}},
        {"the scanner in the middle of the node file",
         &kScanner,
         {"read", 2, "signal:15", "NODEFILE.VDX"},
         SIGTERM,
         {"done scanned", "done scanned", "interrupted interrupted"}},
        {"the converter at the group file's rename, held to its line",
         &kConverter,
         {"rename", 1, "signal:1", "GRPFILE.TMP"},
         SIGHUP,
         {"done converted"}},
        {"the converter before it makes the area file's temporary file",
         &kConverter,
         {"open", 1, "signal:3", "FAREAS.VDX"},
         SIGQUIT,
         {"done converted"}},
    };
    for (const Broken& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramRun broken = run(*row.program, {row.injection});
        EXPECT_EQ(broken.process.signal, row.signal) << broken.process.out << broken.process.err;
        const test::ReportedRun told = report_of(*row.program, broken);
        ASSERT_TRUE(told.read);
        EXPECT_EQ(test::outcomes(told), row.outcomes);
        EXPECT_EQ(told.run["ended"].string(), "break_signal");
    }
}

// A processor exception, in the handler of its signal: the run's object is written there,
// with the run-time error of the exception.
TEST_F(ReportFaults, AProcessorExceptionStillEndsTheReportWithTheRun) {
    for (const Program* p : {&kScanner, &kConverter}) {
        SCOPED_TRACE(p->name);
        const ProgramRun crashed = run(*p, {{"write", 1, "signal:11", p->converter ? "FAREAS.TMP" : "FAREAS.TXT"}});
        EXPECT_EQ(crashed.process.exit_status, 216) << crashed.process.err;
        const test::ReportedRun told = report_of(*p, crashed);
        ASSERT_TRUE(told.read);
        EXPECT_EQ(test::outcomes(told), std::vector<std::string>{p->converter ? "done converted" : "done scanned"});
        EXPECT_EQ(told.run["ended"].string(), "run_time_error");
        EXPECT_EQ(told.run["status"].integer(), 216);
    }
}

// The application at work on a data file while it is migrated: the file is passed over,
// and its object says why.
TEST_F(ReportFaults, ADataFileChangedMeanwhileIsToldAsSuch) {
    for (const Program* p : {&kScanner, &kConverter}) {
        SCOPED_TRACE(p->name);
        restore(dir_, start(*p));
        fs::remove(report_);
        const std::string gate = scratch_.file("gate");
        fs::remove(gate);
        fs::remove(gate + ".reached");
        const std::string made = p->converter ? "FAREAS.TMP" : "FAREAS.TXT";
        test::RunningProcess program(
            p->path, {"--report", report_},
            options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, {{"fsync", 1, "hold:" + gate, made}}));
        ASSERT_TRUE(program.wait_until([&] { return fs::exists(gate + ".reached"); }));
        std::ofstream(dir_ + "/FAREAS.VDX", std::ios::app | std::ios::binary)
            << std::string(data_file_kinds()[1].old_record_size, 'x');
        std::ofstream(gate) << "go";
        const test::ProcessResult result = program.finish();
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const test::ReportedRun told = test::check_report(test::read_text(report_), result, reported(*p));
        const std::string changed = p->converter ? "changed_while_converted" : "changed_while_scanned";
        const std::string done = p->converter ? "done converted" : "done scanned";
        EXPECT_EQ(test::outcomes(told), (std::vector<std::string>{done, "passed_over " + changed, done}));
    }
}

// The backup that cannot keep a file: one that fails otherwise passes the file over, and
// its object says why; one that finds the disk full ends the run with 144, and the file's
// object says that too.
TEST_F(ReportFaults, AnOldFileThatCannotBeKeptIsToldAsSuch) {
    const std::string kept = root_.file("kept");
    const struct {
        const char* error;
        int status;
        std::vector<std::string> outcomes;
        int code;
        const char* words;
    } rows[] = {
        {"errno:5", 1, {"passed_over old_file_not_kept", "done converted", "done converted"}, 31, "general failure"},
        {"errno:28", 144, {"failed operation_failed"}, 144, "the disk is full"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        restore(dir_, scanned_);
        fs::remove_all(kept);
        const ProgramRun run =
            run_with(kConverter.path, {"--backup", kept, "--report", report_, dir_},
                     options_under(kept, cwd_, scratch_.path(), Finding::by_variable, {{"write", 1, row.error}}),
                     scratch_.path());
        EXPECT_EQ(run.process.exit_status, row.status) << run.process.err;
        const test::ReportedRun told = test::check_report(test::read_text(report_), run.process, reported(kConverter));
        EXPECT_EQ(test::outcomes(told), row.outcomes);
        const auto& cause = told.files.at(0)["causes"].array().at(0);
        EXPECT_EQ(cause["code"].integer(), row.code);
        EXPECT_EQ(cause["words"].string(), row.words);
    }
}

// The report's own write or sync refused: the program ends with that failure's run-time
// error, after a line that names the report; the objects written before stay.
TEST_F(ReportFaults, AReportThatTakesNoMoreEndsTheRun) {
    const std::string in_dir = dir_ + "/report.json";
    const struct {
        Injection injection;
        unsigned status;
        std::string line;
        std::size_t objects;
    } rows[] = {
        {{"write", 2, "errno:28", "report.json"},
         144,
         "writing the report '@' failed (error 144: the disk is full)",
         1},
        {{"fsync", 1, "errno:5", "report.json"}, 31, "syncing the report '@' failed (error 31: general failure)", 1},
        {{"write", 4, "errno:28", "report.json"},
         144,
         "writing the report '@' failed (error 144: the disk is full)",
         3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        restore(dir_, scanned_);
        const ProgramRun failed = run_with(
            kConverter.path, {"--report", in_dir},
            options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, {row.injection}), scratch_.path());
        EXPECT_EQ(failed.process.exit_status, static_cast<int>(row.status));
        EXPECT_TRUE(is_fatal_line(failed.process.err, row.status, true)) << failed.process.err;
        std::string line = row.line;
        line.replace(line.find('@'), 1, in_dir);
        const std::vector<std::string> lines = console_lines(failed.process.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), line);
        const std::string text = test::read_text(in_dir);
        const auto objects = test::json::parse_lines(text.substr(0, text.rfind('\n') + 1));
        EXPECT_EQ(objects.size(), row.objects) << text;
        for (const auto& object : objects) EXPECT_EQ(object["object"].string(), "file");
    }
}

}  // namespace
}  // namespace reconv::fault
