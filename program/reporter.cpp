/*
 * Turns the report a data file's step returned into lines for the console and, where a report is
 * open, one object for a script. Each cause gives one line, made once, so that both outputs carry
 * the same text. The object is written before the console lines.
 */
#include "program/reporter.hpp"

#include <string>
#include <vector>

#include "host/console.hpp"
#include "program/messages.hpp"
#include "program/report_objects.hpp"
#include "program/report_output.hpp"
#include "program/report_words.hpp"
#include "program/run_report.hpp"

namespace reconv {
namespace {

struct StringOut {
    std::string& text;
    void put(std::string_view piece) { text.append(piece); }
};

// The number a cause's line shows behind "error", and its words, where it shows one.
report_objects::CauseFields cause_fields(const Cause& cause, std::string_view line) {
    report_objects::CauseFields fields{cause_word(cause.why), cause.code, {}, line};
    // Code 0 means no number, so the words stay empty. The lookup takes the number without its
    // sign: -5 is looked up as 5, while the code field keeps -5.
    if (cause.code != 0)
        fields.words =
            messages::error_words(cause.code, static_cast<unsigned>(cause.code < 0 ? -cause.code : cause.code));
    // The detail may hold a name even where keeping the edited file failed; that cause must not
    // report it as kept.
    if (const EditsKept* edits = std::get_if<EditsKept>(&cause.detail);
        edits && cause.why != Why::edited_value_file_not_kept)
        fields.edits_kept_as = edits->kept_as;
    return fields;
}

// The file's object in the report, from the same values as its lines.
void write_object(const FileReport& report, const std::vector<std::string>& lines) {
    std::vector<report_objects::CauseFields> causes;
    // The two lists run in step: report_file() pushes exactly one line for each cause, in order.
    for (std::size_t i = 0; i < report.causes.size(); ++i) causes.push_back(cause_fields(report.causes[i], lines[i]));
    std::string object;
    StringOut out{object};
    report_objects::put_file(
        out, {report.kind->data_name, report.name, outcome_word(report.outcome), report.records, causes});
    report_output::write(object);
}

}  // namespace

void report_file(const FileReport& report) {
    run_report::file_told();
    std::vector<std::string> lines;
    for (const Cause& cause : report.causes) lines.push_back(messages::told(report, cause));
    if (report_output::is_open()) write_object(report, lines);
    if (!run_report::replaces_console())
        for (const std::string& line : lines) console::line(line);
}

}  // namespace reconv
