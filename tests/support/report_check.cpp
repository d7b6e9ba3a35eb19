/*
 * Holds the JSON Lines report of one program run to what that run showed: its exit status, its
 * standard error and its console lines. check_report takes the run's object off the end, checks
 * the data files' objects before it, and rebuilds the console text from the lines they all carry.
 * A report whose objects cannot be told apart adds a failure and returns early. Other mismatches
 * are gtest expectations that let the check go on, so `read` set to true means the report was
 * walked to its end, not that everything agreed.
 */
#include "support/report_check.hpp"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

namespace reconv::test {
namespace {

// A final line break adds no empty line, while blank lines within the text are kept, since the
// comparisons below are line by line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The order matters: check_report accepts the files' objects only in this sequence.
const char* const kDataFiles[] = {"GRPFILE.VDX", "FAREAS.VDX", "NODEFILE.VDX"};
const char* const kOutcomes[] = {"absent", "done", "passed_over", "ends_run", "failed", "interrupted"};
const char* const kEnds[] = {"normally", "run_time_error", "break_signal"};

// N is deduced from the array, so the word lists may differ in length.
template <std::size_t N>
bool one_of(const std::string& word, const char* const (&words)[N]) {
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// The key lists here are closed: a key added to the report fails the check until it is added here
// as well.
void check_file_object(const json::Value& file) {
    for (const char* key : {"file", "name", "outcome"}) EXPECT_TRUE(file[key].is_string()) << key;
    EXPECT_TRUE(one_of(file["outcome"].string(), kOutcomes)) << file["outcome"].string();
    EXPECT_GE(file["records"].integer(), 0);
    EXPECT_FALSE(file["causes"].array().empty()) << "every file's object tells why";
    for (const json::Value& cause : file["causes"].array()) {
        EXPECT_FALSE(cause["cause"].string().empty());
        // The console comparison is built from these lines, so each cause has to bring one.
        EXPECT_FALSE(cause["line"].string().empty());
        // A code always comes with its words, which its line shows where it shows the code.
        EXPECT_EQ(cause.has("code"), cause.has("words"));
        if (cause.has("code")) {
            EXPECT_GT(cause["code"].integer(), 0);
        }
        for (const auto& [key, value] : cause.object())
            EXPECT_TRUE(key == "cause" || key == "code" || key == "words" || key == "line" || key == "edits_kept_as")
                << "a key of its own: " << key;
    }
    for (const auto& [key, value] : file.object())
        EXPECT_TRUE(key == "object" || key == "file" || key == "name" || key == "outcome" || key == "records" ||
                    key == "causes")
            << "a key of its own: " << key;
}

}  // namespace

// Runs the program itself and keeps what follows the marker on its first line. Without the marker
// the whole first line is returned, so a comparison that fails shows what was printed.
std::string version_of(const std::string& program) {
    const ProcessResult answer = run_process(program, {"--version"});
    const std::string first = answer.out.substr(0, answer.out.find('\n'));
    const std::string marker = " (reconv) ";
    const std::size_t at = first.find(marker);
    return at == std::string::npos ? first : first.substr(at + marker.size());
}

ReportedRun check_report(const std::string& report, const ProcessResult& run, const ReportedProgram& program) {
    ReportedRun reported;
    std::vector<json::Value> objects;
    try {
        objects = json::parse_lines(report);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the report is no JSON Lines: " << e.what();
        return reported;
    }
    // The tests run in this order so that back() is never called on an empty vector and only an
    // object is asked for its key.
    if (objects.empty() || !objects.back().is_object() || objects.back()["object"].string() != "run") {
        ADD_FAILURE() << "the report does not end with the run's object:\n" << report;
        return reported;
    }
    // Copied before pop_back destroys it; what remains should be data files' objects alone.
    reported.run = objects.back();
    objects.pop_back();
    // Walks kDataFiles forwards only, so a file may be left out but not repeated or put out of
    // order. If FAREAS.VDX comes first, the index goes to 1 and then 2; a GRPFILE.VDX after it
    // runs on to 3 and fails.
    std::size_t next_kind = 0;
    for (const json::Value& object : objects) {
        if (!object.is_object() || object["object"].string() != "file") {
            ADD_FAILURE() << "an object that is no data file's before the run's:\n" << report;
            return reported;
        }
        const std::string& file = object["file"].string();
        while (next_kind < 3 && file != kDataFiles[next_kind]) ++next_kind;
        EXPECT_LT(next_kind, 3u) << "the data files' objects in the programs' order:\n" << report;
        ++next_kind;
        check_file_object(object);
        reported.files.push_back(object);
    }

    const json::Value& ran = reported.run;
    EXPECT_EQ(ran["program"].string(), program.name);
    EXPECT_EQ(ran["version"].string(), version_of(program.path));
    EXPECT_EQ(ran["data_directory"].string(), program.data_dir);
    EXPECT_EQ(ran["dry_run"].boolean(), program.dry_run);
    EXPECT_TRUE(one_of(ran["ended"].string(), kEnds)) << ran["ended"].string();
    const std::vector<std::string> errors = lines_of(run.err);
    // A negative status stands for a run that a break signal ended; it has no exit status to
    // compare.
    if (run.exit_status < 0) {
        EXPECT_TRUE(ran["status"].is_null()) << "a break signal ends the run without a status";
        EXPECT_EQ(ran["ended"].string(), "break_signal");
    } else {
        EXPECT_EQ(ran["status"].integer(), run.exit_status);
        // The last line on standard error decides, since a run-time error is the last thing such a
        // run prints there.
        const bool fatal = !errors.empty() && errors.back().starts_with("Runtime error ");
        EXPECT_EQ(ran["ended"].string(), fatal ? "run_time_error" : "normally");
    }
    // The lines on standard error that ended it are the run's errors, as they stand.
    std::vector<std::string> told_errors;
    for (const json::Value& line : ran["errors"].array()) told_errors.push_back(line.string());
    if (ran["ended"].string() == "run_time_error") {
        EXPECT_EQ(told_errors, errors);
    } else {
        EXPECT_TRUE(told_errors.empty());
    }

    // The objects' lines are the console's: the banner, the run's own lines before the
    // first file's and after the last one's, and each file's in turn.
    std::vector<std::string> file_lines;
    // Gathered in the order of the objects and their causes, which must be the order on the
    // console.
    for (const json::Value& file : reported.files)
        for (const json::Value& cause : file["causes"].array()) file_lines.push_back(cause["line"].string());
    std::vector<std::string> run_lines;
    for (const json::Value& line : ran["lines"].array()) run_lines.push_back(line.string());
    if (program.lines_in_report) {
        // Here the console lines are only in the report, so the output must equal it byte for
        // byte.
        EXPECT_EQ(run.out, report) << "standard output holds the report alone";
    } else {
        std::vector<std::string> console = lines_of(run.out);
        // The first three lines are the banner, which the report does not carry.
        if (console.size() >= 3) console.erase(console.begin(), console.begin() + 3);
        bool agrees = false;
        // The report does not tell how many of the run's lines came before the files', so every
        // split is tried. With run lines a, b and file line f, these are "f a b", "a f b" and "a b
        // f"; one match is enough.
        for (std::size_t before = 0; before <= run_lines.size() && !agrees; ++before) {
            std::vector<std::string> expected(run_lines.begin(), run_lines.begin() + static_cast<long>(before));
            expected.insert(expected.end(), file_lines.begin(), file_lines.end());
            expected.insert(expected.end(), run_lines.begin() + static_cast<long>(before), run_lines.end());
            agrees = expected == console;
        }
        EXPECT_TRUE(agrees) << "the console showed:\n" << run.out << "the report says:\n" << report;
    }
    reported.read = true;
    return reported;
}

// One string for each file, its outcome followed by its causes in order: outcome "failed" with
// causes "x" and "y" gives "failed x y". A test can then compare a whole run with a short list.
std::vector<std::string> outcomes(const ReportedRun& reported) {
    std::vector<std::string> words;
    for (const json::Value& file : reported.files) {
        std::string word = file["outcome"].string();
        for (const json::Value& cause : file["causes"].array()) word += " " + cause["cause"].string();
        words.push_back(word);
    }
    return words;
}

}  // namespace reconv::test
