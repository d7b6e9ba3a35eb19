// A second scan over value files edited by hand, where the run does not end by itself:
// every file call failed in turn, a break signal in the middle of the node file, the disk
// full there, the data file changed meanwhile, the keeping refused. The edits are always
// somewhere, byte for byte: under the value file's name, or under the kept name that the
// run's lines give; and every line that ends a file's work there names where they are.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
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

std::string text_of(const Snapshot& files, const std::string& name) {
    const auto found = files.find(name);
    return found == files.end() ? std::string("(none)") : std::string(found->second.begin(), found->second.end());
}

// `text` with line `line` (from 1) made `value`, its CR LF kept.
std::string with_line(const std::string& text, std::size_t line, const std::string& value) {
    std::size_t start = 0;
    for (std::size_t i = 1; i < line; ++i) start = text.find("\r\n", start) + 2;
    std::string result = text;
    result.replace(start, text.find("\r\n", start) - start, value);
    return result;
}

class EditedValueFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        // A node file whose value file takes several writes.
        samples::write_sample_installation(dir_, 3, 2, 6000);
        ASSERT_EQ(run({}).process.exit_status, 0);
        Snapshot scanned = snapshot(dir_);
        for (std::size_t f = 0; f < 3; ++f) {
            const std::string name = value_name(f);
            hand_[f] = with_line(text_of(scanned, name), f + 1, "0.50" + std::string(f == 2 ? ",1,2,3,4" : ",0.25"));
            scanned[name].assign(hand_[f].begin(), hand_[f].end());
        }
        edited_ = scanned;
    }

    ProgramRun run(const std::vector<Injection>& injections) {
        return run_with(kScanner.path, {}, options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, injections),
                        scratch_.path());
    }

    // The edits of each value file stand where the run left them: under its name or the
    // kept one. A line that names a kept one is right about it.
    void expect_edits_somewhere(const ProgramRun& run) const {
        const Snapshot after = snapshot(dir_);
        for (std::size_t f = 0; f < 3; ++f) {
            const std::string name = value_name(f), kept = name + ".edited";
            const bool in_place = text_of(after, name) == hand_[f], aside = text_of(after, kept) == hand_[f];
            EXPECT_TRUE(in_place || aside) << name << ": the edits are gone\n" << run.process.out;
            if (run.process.out.find("is kept as " + kept) != std::string::npos) {
                EXPECT_TRUE(aside) << kept;
            }
            for (const std::string& data : {data_name(f)}) EXPECT_EQ(after.at(data), edited_.at(data)) << data;
        }
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    std::string hand_[3];
    Snapshot edited_;
};

TEST_F(EditedValueFaults, EveryFailedCallLeavesTheEditsSomewhere) {
    restore(dir_, edited_);
    const ProgramRun clean = run({});
    ASSERT_EQ(clean.process.exit_status, 0) << clean.process.err;
    expect_edits_somewhere(clean);
    long runs = 0;
    for (const Call& call : clean.calls) {
        if (call.nth == 0 || call.kind == "console" || call.kind == "outside" || call.kind == "writeback") continue;
        for (const Failure& failure : failures_for(call.kind)) {
            SCOPED_TRACE(call.kind + " #" + std::to_string(call.nth) + " (" + call.path + ") " + failure.action);
            restore(dir_, edited_);
            const ProgramRun failed = run({{call.kind, call.nth, failure.action}});
            expect_edits_somewhere(failed);
            ++runs;
        }
    }
    report_figure("reconv1 calls failed over edited value files", runs);
}

TEST_F(EditedValueFaults, EachEndOfAFilesWorkNamesTheKeptFile) {
    const std::string node_kept = "; the old NODEFILE.TXT is kept as NODEFILE.TXT.edited";
    const struct {
        const char* name;
        Injection injection;
        std::string last_line;
        int signal = 0;
    } rows[] = {
        {"a break signal in the middle of the node file",
         {"write", 1, "signal:2", "NODEFILE.TXT"},
         "interrupted: NODEFILE.VDX left as it was" + node_kept,
         SIGINT},
        {"the disk full there",
         {"write", 1, "errno:28", "NODEFILE.TXT"},
         "writing NODEFILE.TXT failed (error 144: the disk is full); NODEFILE.TXT, incomplete, is written anew by the "
         "next run" +
             node_kept},
        {"the keeping refused",
         {"rename", 1, "errno:13", "GRPFILE.TXT"},
         "NODEFILE.VDX scanned correctly; the old NODEFILE.TXT differs from the scan in line 3 and is kept as "
         "NODEFILE.TXT.edited"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        restore(dir_, edited_);
        const ProgramRun broken = run({row.injection});
        EXPECT_EQ(broken.process.signal, row.signal);
        const std::vector<std::string> lines = console_lines(broken.process.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), row.last_line);
        expect_edits_somewhere(broken);
    }
    // The keeping refused: that data file passed over, its value file as it was.
    restore(dir_, edited_);
    const ProgramRun refused = run({{"rename", 1, "errno:13", "GRPFILE.TXT"}});
    const std::vector<std::string> lines = console_lines(refused.process.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3],
              "GRPFILE.TXT differs from the scan in line 1 and cannot be kept as GRPFILE.TXT.edited (error 5: access "
              "denied); GRPFILE.VDX passed over, GRPFILE.TXT left as it is");
    EXPECT_EQ(text_of(snapshot(dir_), "GRPFILE.TXT"), hand_[0]);
}

// The application at work on the area file while it is scanned: the new values are never
// used, and the line says where the old ones went.
TEST_F(EditedValueFaults, ADataFileChangedMeanwhileStillNamesTheKeptFile) {
    restore(dir_, edited_);
    const std::string gate = scratch_.file("gate");
    test::RunningProcess program(
        kScanner.path, {},
        options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, {{"fsync", 1, "hold:" + gate, "FAREAS.TXT"}}));
    ASSERT_TRUE(program.wait_until([&] { return fs::exists(gate + ".reached"); }));
    std::ofstream(dir_ + "/FAREAS.VDX", std::ios::app | std::ios::binary)
        << std::string(data_file_kinds()[1].old_record_size, 'x');
    std::ofstream(gate) << "go";
    const test::ProcessResult result = program.finish();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = console_lines(result.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4],
              "FAREAS.VDX changed while it was scanned, run RECONV1 again; the old FAREAS.TXT differs from the scan "
              "in line 2 and is kept as FAREAS.TXT.edited");
    EXPECT_EQ(text_of(snapshot(dir_), "FAREAS.TXT.edited"), hand_[1]);
}

}  // namespace
// Another file put under the value file's name while the rename that keeps it waits: the
// rename moves that one, and the run ends with run-time error 32 rather than say that the
// operator's edits are kept.
TEST_F(EditedValueFaults, AValueFileSwappedBeforeItIsKeptIsNotToldKept) {
    restore(dir_, edited_);
    const std::string gate = scratch_.file("gate");
    test::RunningProcess program(kScanner.path, {},
                                 options_under(dir_, cwd_, scratch_.path(), Finding::by_variable,
                                               {{"rename", 1, "hold:" + gate, "GRPFILE.TXT"}}));
    ASSERT_TRUE(program.wait_until([&] { return fs::exists(gate + ".reached"); }));
    fs::remove(dir_ + "/GRPFILE.TXT");
    std::ofstream(dir_ + "/GRPFILE.TXT") << "another file";
    std::ofstream(gate) << "go";
    const test::ProcessResult result = program.finish();
    EXPECT_EQ(result.exit_status, 32) << result.err;
    EXPECT_TRUE(is_fatal_line(result.err, 32, false)) << result.err;
    EXPECT_EQ(result.out.find("is kept as"), std::string::npos) << result.out;
    EXPECT_EQ(text_of(snapshot(dir_), "GRPFILE.TXT.edited"), "another file");
}

}  // namespace reconv::fault
