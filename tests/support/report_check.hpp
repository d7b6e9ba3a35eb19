// The report of --report held to the run it tells of: every line is a JSON object, the
// data files' objects in the programs' order and then one for the run, which gives the
// program, version, data directory, dry run, exit status and how the run ended; each
// object's lines are the very lines the console showed in the same run, the run's own
// lines around them, and the lines on standard error that ended it are the run's errors.
#pragma once

#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/process.hpp"

namespace reconv::test {

struct ReportedRun {
    std::vector<json::Value> files;  // the data files' objects, in order
    json::Value run;                 // the run's object
    bool read = false;               // every line read, and the run's object last
};

struct ReportedProgram {
    std::string path;      // the program that ran
    std::string name;      // "reconv1"
    std::string data_dir;  // as its lines show it, ending in the separator
    bool dry_run = false;
    bool lines_in_report = false;  // --report -: standard output holds the report alone
};

// The version the program's --version names.
std::string version_of(const std::string& program);

// Reads `report`, the report's text, and checks it against `run`, adding a test failure
// for each disagreement.
ReportedRun check_report(const std::string& report, const ProcessResult& run, const ReportedProgram& program);

// The words of the file objects' outcomes and their causes' words: "done converted".
std::vector<std::string> outcomes(const ReportedRun& reported);

}  // namespace reconv::test
