// The operators' READMEs that ship with the packages and the archives say what the
// programs do: the programs' options, lines and statuses, gathered here from the real
// programs (their --help, and runs over scratch copies of the sample installation that
// show the outcomes the READMEs quote), must be the READMEs'. A stale line, an option the
// programs do not take, or one they take and the READMEs never name fails the check.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/readme_check.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* path;
};
constexpr Program kPrograms[] = {
    {"reconv1", RECONV1_PATH}, {"reconv2", RECONV2_PATH}, {"reconv-verify", RECONV_VERIFY_PATH}};
const char* const kScanner = RECONV1_PATH;
const char* const kConverter = RECONV2_PATH;
const char* const kVerify = RECONV_VERIFY_PATH;

// How a README shows the scratch directories: the data directory and its backup beside it.
struct ShownPaths {
    std::string data_dir;  // "/srv/veldor"
    char separator;
};
constexpr std::string_view kBackupSuffix = ".before-migration";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every line the programs printed and every status they ended with, over scratch roots in
// which the data directory is always ROOT/veldor and its backup ROOT/veldor.before-migration.
class ProgramsSaid {
public:
    void run(const std::string& root, const char* program, const std::vector<std::string>& arguments,
             test::ProcessOptions options = {}) {
        const test::ProcessResult result = test::run_process(program, arguments, options);
        ASSERT_GE(result.exit_status, 0) << program << " ended by signal " << result.signal;
        statuses_.insert(result.exit_status);
        for (const std::string* text : {&result.out, &result.err}) {
            std::size_t start = 0;
            while (start < text->size()) {
                std::size_t end = text->find('\n', start);
                if (end == std::string::npos) end = text->size();
                lines_.push_back({root, text->substr(start, end - start)});
                start = end + 1;
            }
        }
    }

    void add_help(const Program& program) {
        const test::ProcessResult help = test::run_process(program.path, {"--help"});
        ASSERT_EQ(help.exit_status, 0) << program.name << ": " << help.err;
        options_[program.name] = test::help_options(help.out);
        const std::set<int> statuses = test::help_statuses(help.out);
        statuses_.insert(statuses.begin(), statuses.end());
        run({}, program.path, {"--help"});
        run({}, program.path, {"--version"});
    }

    test::ProgramWords words(const ShownPaths& shown) const {
        test::ProgramWords words{options_, {}, statuses_};
        for (const auto& [root, raw] : lines_) {
            std::string line = raw;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!root.empty()) {
                for (const std::string_view suffix : {kBackupSuffix, std::string_view()}) {
                    const std::string scratch = root + "/veldor" + std::string(suffix);
                    const std::string to = shown.data_dir + std::string(suffix);
                    line = replaced(line, scratch + "/", to + shown.separator);
                    line = replaced(line, scratch, to);
                }
            }
            std::string joined;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == ' ' && (joined.empty() || joined.back() == ' ')) continue;
                joined += line[i];
            }
            while (!joined.empty() && joined.back() == ' ') joined.pop_back();
            words.lines.insert(joined);
        }
        return words;
    }

private:
    std::map<std::string, std::set<std::string>> options_;
    std::vector<std::pair<std::string, std::string>> lines_;
    std::set<int> statuses_;
};

// A scratch root with a copy of the bundled sample installation in ROOT/veldor.
class Installation {
public:
    Installation() {
        fs::create_directory(dir());
        for (const char* name : {"GRPFILE.VDX", "FAREAS.VDX", "NODEFILE.VDX"})
            fs::copy_file(std::string(RECONV_SOURCE_DIR) + "/sample/" + name, dir() + "/" + name);
    }
    const std::string& root() const { return root_; }
    std::string dir() const { return root_ + "/veldor"; }
    std::string backup() const { return dir() + std::string(kBackupSuffix); }
    std::string file(std::string_view name) const { return dir() + "/" + std::string(name); }

    // Replaces `line`'s (from 1) text in the value file `name`, CR LF kept.
    void edit_line(std::string_view name, std::size_t line, const std::string& text) const {
        std::string content = test::read_text(file(name));
        std::size_t start = 0;
        for (std::size_t i = 1; i < line; ++i) start = content.find("\r\n", start) + 2;
        content.replace(start, content.find("\r\n", start) - start, text);
        test::write_text(file(name), content);
    }

private:
    test::TempDir scratch_;
    std::string root_ = fs::canonical(scratch_.path()).string();
};

// The outcomes that the READMEs quote, each from a real run.
const ProgramsSaid& programs_said() {
    static const ProgramsSaid said = [] {
        ProgramsSaid said;
        for (const Program& program : kPrograms) said.add_help(program);

        {  // The migration step by step, the way back, and both programs again over the result.
            const Installation at;
            const std::string copy = at.root() + "/copy";
            fs::copy(at.dir(), copy);
            said.run(at.root(), kScanner, {at.dir()});
            said.run(at.root(), kConverter, {"--dry-run", at.dir()});
            said.run(at.root(), kConverter, {"--dry-run", "--backup", at.backup(), at.dir()});
            said.run(at.root(), kConverter, {"--backup", at.backup(), at.dir()});
            said.run(at.root(), kVerify, {at.backup(), at.dir()});
            said.run(at.root(), kVerify, {copy, at.dir()});
            said.run(at.root(), kConverter, {at.dir()});
            said.run(at.root(), kScanner, {at.dir()});
            said.run(at.root(), kConverter, {"--dry-run", "--restore", at.backup(), at.dir()});
            said.run(at.root(), kConverter, {"--restore", at.backup(), at.dir()});
            said.run(at.root(), kConverter, {"--restore", at.backup(), at.dir()});
        }
        {  // A converted file the application changed since is not restored.
            const Installation at;
            said.run(at.root(), kScanner, {at.dir()});
            said.run(at.root(), kConverter, {"--backup", at.backup(), at.dir()});
            std::string changed = test::read_text(at.file("GRPFILE.VDX"));
            changed[1] = static_cast<char>(changed[1] ^ 1);
            test::write_text(at.file("GRPFILE.VDX"), changed);
            said.run(at.root(), kVerify, {at.backup(), at.dir()});
            said.run(at.root(), kConverter, {"--restore", at.backup(), at.dir()});
        }
        {  // The way back from a backup directory that keeps nothing.
            const Installation at;
            fs::create_directory(at.backup());
            said.run(at.root(), kConverter, {"--restore", at.backup(), at.dir()});
        }
        {  // Value files edited into what the converter cannot use, then scanned again.
            const Installation at;
            said.run(at.root(), kScanner, {at.dir()});
            at.edit_line("GRPFILE.TXT", 3, "0.13,x");
            test::write_text(at.file("FAREAS.TXT"), "\xEF\xBB\xBF" + test::read_text(at.file("FAREAS.TXT")));
            test::write_text(at.file("NODEFILE.TXT"), replaced(test::read_text(at.file("NODEFILE.TXT")), "\r\n", "\n"));
            said.run(at.root(), kConverter, {"--dry-run", at.dir()});
            said.run(at.root(), kConverter, {at.dir()});
            // The scanner again: each edited value file kept beside the one it writes.
            said.run(at.root(), kScanner, {at.dir()});
        }
        {  // A value too large for a 6-byte real.
            const Installation at;
            said.run(at.root(), kScanner, {at.dir()});
            at.edit_line("GRPFILE.TXT", 1, "1E+39,0.00");
            said.run(at.root(), kConverter, {"--dry-run", at.dir()});
            said.run(at.root(), kConverter, {at.dir()});
        }
        {  // A data file missing, one of a size no whole number of records makes.
            const Installation at;
            fs::remove(at.file("FAREAS.VDX"));
            test::write_text(at.file("NODEFILE.VDX"), test::read_text(at.file("NODEFILE.VDX")) + "x");
            said.run(at.root(), kScanner, {at.dir()});
        }
        {  // No data file at all, and a directory that is not there.
            const Installation at;
            for (const char* name : {"GRPFILE.VDX", "FAREAS.VDX", "NODEFILE.VDX"}) fs::remove(at.file(name));
            said.run(at.root(), kConverter, {"--dry-run", at.dir()});
            said.run(at.root(), kScanner, {at.dir() + "/none"});
        }
        {  // A data file that the account may not write.
            const Installation at;
            test::ProcessOptions options;
            if (test::running_as_root()) {
                std::vector<fs::path> paths = {at.root(), at.dir()};
                for (const fs::directory_entry& entry : fs::directory_iterator(at.dir())) paths.push_back(entry.path());
                for (const fs::path& path : paths)
                    EXPECT_EQ(::chown(path.c_str(), test::kNobodyUid, test::kNobodyUid), 0) << path;
                options.run_as_uid = test::kNobodyUid;
            }
            ::chmod(at.file("GRPFILE.VDX").c_str(), 0444);
            said.run(at.root(), kScanner, {at.dir()}, options);
        }
        {  // The disk full while the node file's new records are written.
            const Installation at;
            said.run(at.root(), kScanner, {at.dir()});
            test::ProcessOptions options;
            options.environment = {{"LD_PRELOAD", RECONV_FAULT_PRELOAD},
                                   {"RECONV_FAULT_DIR", at.dir()},
                                   {"RECONV_FAULT_KIND", "write"},
                                   {"RECONV_FAULT_NAME", "NODEFILE.TMP"},
                                   {"RECONV_FAULT_NTH", "1"},
                                   {"RECONV_FAULT_ACTION", "errno:28"},
                                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
            said.run(at.root(), kConverter, {at.dir()}, options);
        }
        {  // Wrong usage.
            const Installation at;
            said.run(at.root(), kConverter, {"--bogus", at.dir()});
            said.run(at.root(), kVerify, {at.dir()});
        }
        return said;
    }();
    return said;
}

const ShownPaths kPosixPaths{"/srv/veldor", '/'};
const ShownPaths kWindowsPaths{"C:\\VELDOR", '\\'};

struct Readme {
    const char* path;  // in the source tree
    test::ReadmeForm form;
    const ShownPaths* shown;
};
const Readme kMarkdown{"packaging/README.md", test::ReadmeForm::markdown, &kPosixPaths};
const Readme kWindows{"packaging/README-windows.txt", test::ReadmeForm::windows_text, &kWindowsPaths};

std::string text_of(const Readme& readme) {
    return test::read_text(std::string(RECONV_SOURCE_DIR) + "/" + readme.path);
}

std::string listed(const std::vector<std::string>& findings) {
    std::string text;
    for (const std::string& finding : findings) text.append("\n  ").append(finding);
    return text;
}

bool any_names(const std::vector<std::string>& findings, std::string_view what) {
    for (const std::string& finding : findings)
        if (finding.find(what) != std::string::npos) return true;
    return false;
}

TEST(OperatorReadmes, EachSaysWhatTheProgramsDo) {
    for (const Readme* readme : {&kMarkdown, &kWindows}) {
        const std::vector<std::string> findings =
            test::readme_disagreements(text_of(*readme), readme->form, programs_said().words(*readme->shown));
        EXPECT_TRUE(findings.empty()) << readme->path << " disagrees with the programs:" << listed(findings);
    }
}

// Each stale or wrong piece planted into a README that agrees is found, by what it says.
struct Planted {
    const Readme* readme;
    const char* what;
    std::string before;  // the text it goes before, which the README holds
    std::string planted;
    const char* finding;  // a piece of the sentence that names it
};

TEST(OperatorReadmes, APlantedStaleLineOrOptionIsFound) {
    const std::vector<Planted> plants = {
        {&kMarkdown, "a line as it was", "## Exit statuses",
         "A value file that does not fit is told so: `GRPFILE.TXT line 3 value 2 is not a number, run RECONV1`.\n\n",
         "\"GRPFILE.TXT line 3 value 2 is not a number, run RECONV1\" is no line the programs print"},
        {&kMarkdown, "a converted file told as the old programs told it", "## Exit statuses",
         "A converted file is reported `GRPFILE.VDX format incorrect`.\n\n",
         "\"GRPFILE.VDX format incorrect\" is no line the programs print"},
        {&kMarkdown, "a line shown in a code block", "## Exit statuses", "    GRPFILE.VDX converted\n\n",
         "\"GRPFILE.VDX converted\" is no line"},
        {&kMarkdown, "an option no program takes", "## Exit statuses", "Run `reconv2 --keep /srv/veldor`.\n\n",
         "gives reconv2 the option --keep, which it does not take"},
        {&kMarkdown, "another program's option", "## Exit statuses", "Run `reconv1 --dry-run /srv/veldor`.\n\n",
         "gives reconv1 the option --dry-run, which it does not take"},
        {&kMarkdown, "an option named in prose", "## Exit statuses", "Add --verbose to hear more.\n\n",
         "names the option --verbose, which no program takes"},
        {&kMarkdown, "a status no program ends with", "| 205 |", "| 112 | the disk filled up |\n",
         "a row for 112, which no program names or ends with"},
        {&kWindows, "a line as it was", "Exit codes\r\n",
         "  \"GRPFILE.TXT line 3 value 2 is not a number, run RECONV1\"\r\n\r\n", "is no line the programs print"},
        {&kWindows, "an option no program takes", "Exit codes\r\n", "  reconv2 --keep C:\\VELDOR\r\n\r\n",
         "gives reconv2 the option --keep, which it does not take"},
        {&kWindows, "a status no program ends with", "  205 ", "  112    the disk filled up\r\n",
         "a row for 112, which no program names or ends with"},
        {&kWindows, "a line of 80 columns", "Exit codes\r\n", std::string(80, 'x') + "\r\n", "is 80 columns, past 79"},
        {&kWindows, "a character beyond ASCII", "Exit codes\r\n", "caf\xC3\xA9\r\n", "not plain printable ASCII"},
        {&kWindows, "a line ended by LF alone", "Exit codes\r\n", "the end\n", "ends in LF alone, not CR LF"},
    };
    for (const Planted& plant : plants) {
        std::string text = text_of(*plant.readme);
        const std::size_t at = text.find(plant.before);
        ASSERT_NE(at, std::string::npos) << plant.readme->path << " no longer holds \"" << plant.before << "\"";
        text.insert(at, plant.planted);
        const std::vector<std::string> findings =
            test::readme_disagreements(text, plant.readme->form, programs_said().words(*plant.readme->shown));
        EXPECT_TRUE(any_names(findings, plant.finding))
            << plant.readme->path << ", " << plant.what << ": not found; the findings:" << listed(findings);
    }
}

TEST(OperatorReadmes, AnOptionNeverNamedIsFound) {
    for (const Readme* readme : {&kMarkdown, &kWindows}) {
        const std::string text = replaced(text_of(*readme), "--restore", "--put-back");
        const std::vector<std::string> findings =
            test::readme_disagreements(text, readme->form, programs_said().words(*readme->shown));
        EXPECT_TRUE(any_names(findings, "never names --restore, an option of reconv2"))
            << readme->path << ":" << listed(findings);
    }
}

// The programs' side comes from the programs: a new option, a new form of one, a changed
// line or a new status trips the check of READMEs that do not follow, with no change to it.
TEST(OperatorReadmes, AChangeToTheProgramsTripsIt) {
    struct Change {
        const char* what;
        void (*apply)(test::ProgramWords&);
        const char* finding;
    };
    const Change changes[] = {
        {"a new option", [](test::ProgramWords& w) { w.options["reconv2"].insert("--keep-going"); },
         "never names --keep-going, an option of reconv2"},
        {"a new form of an option", [](test::ProgramWords& w) { w.options["reconv2"].insert("--dry-run="); },
         "never names --dry-run=, an option of reconv2"},
        {"a line said otherwise", [](test::ProgramWords& w) { w.lines.erase("GRPFILE.VDX scanned correctly"); },
         "\"GRPFILE.VDX scanned correctly\" is no line the programs print"},
        {"a new status", [](test::ProgramWords& w) { w.statuses.insert(3); }, "the exit-status table has no row for 3"},
    };
    for (const Readme* readme : {&kMarkdown, &kWindows}) {
        for (const Change& change : changes) {
            test::ProgramWords words = programs_said().words(*readme->shown);
            change.apply(words);
            const std::vector<std::string> findings = test::readme_disagreements(text_of(*readme), readme->form, words);
            EXPECT_TRUE(any_names(findings, change.finding))
                << readme->path << ", " << change.what << ": not found; the findings:" << listed(findings);
        }
    }
}

}  // namespace
}  // namespace reconv
