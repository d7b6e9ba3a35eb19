// The objects of the report a script reads (--report), one a line: their keys and the
// order they stand in, written once for both ways an object is made: in a std::string
// once a data file's step has ended, and in place, without allocating, on the way to a
// run-time error or on a break signal. The words they carry are the lines' own values
// (reporter.cpp, run_report.cpp); the fixed words are report_words.cpp's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/fixed_text.hpp"
#include "program/json_text.hpp"

namespace reconv::report_objects {

// One cause of a data file's outcome: one line on the console.
struct CauseFields {
    std::string_view cause;            // its fixed word
    int code = 0;                      // the number the line shows behind "error"; 0: none
    std::string_view words{};          // what that number stands for, as the line says it
    std::string_view line{};           // the line, as the console shows it
    std::string_view edits_kept_as{};  // the scanner's: the name the edited value file now has
};

struct FileFields {
    std::string_view file;     // the data file, as the programs spell it ("GRPFILE.VDX")
    std::string_view name;     // as found on disk
    std::string_view outcome;  // its fixed word
    std::uint64_t records = 0;
    std::span<const CauseFields> causes;
};

struct RunFields {
    std::string_view program;
    std::string_view version;
    std::string_view data_directory;
    bool dry_run = false;
    std::optional<int> status;                 // none where a break signal ended the run
    std::string_view ended;                    // its fixed word
    std::span<const std::string> lines;        // the run's own lines on standard output, in order
    std::span<const std::string_view> errors;  // the lines on standard error that ended it
};

namespace detail {

template <typename Out>
void put_key(Out& out, std::string_view key, bool first = false) {
    out.put(first ? "{\"" : ",\"");
    out.put(key);
    out.put("\":");
}

// The member `key` with the string `text`.
template <typename Out>
void put_text(Out& out, std::string_view key, std::string_view text, bool first = false) {
    put_key(out, key, first);
    json::put_string(out, text);
}

template <typename Out>
void put_number(Out& out, std::uint64_t value) {
    host::FixedText<20> digits;
    out.put(digits.put_decimal(value).view());
}

template <typename Out>
void put_cause(Out& out, const CauseFields& cause) {
    put_text(out, "cause", cause.cause, true);
    if (cause.code != 0) {
        put_key(out, "code");
        put_number(out, static_cast<std::uint64_t>(cause.code < 0 ? -cause.code : cause.code));
        put_text(out, "words", cause.words);
    }
    put_text(out, "line", cause.line);
    if (!cause.edits_kept_as.empty()) {
        put_text(out, "edits_kept_as", cause.edits_kept_as);
    }
    out.put("}");
}

// `items` as the array `key`, each written by `put_item`.
template <typename Out, typename Item, typename PutItem>
void put_array(Out& out, std::string_view key, std::span<const Item> items, PutItem put_item) {
    put_key(out, key);
    out.put("[");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out.put(",");
        put_item(out, items[i]);
    }
    out.put("]");
}

template <typename Out, typename Text>
void put_strings(Out& out, std::string_view key, std::span<const Text> texts) {
    put_array(out, key, texts, [](Out& to, std::string_view text) { json::put_string(to, text); });
}

}  // namespace detail

// The data file's object, and its line end.
template <typename Out>
void put_file(Out& out, const FileFields& file) {
    using namespace detail;
    put_text(out, "object", "file", true);
    put_text(out, "file", file.file);
    put_text(out, "name", file.name);
    put_text(out, "outcome", file.outcome);
    put_key(out, "records");
    put_number(out, file.records);
    put_array(out, "causes", file.causes, put_cause<Out>);
    out.put("}\n");
}

// The run's object, and its line end.
template <typename Out>
void put_run(Out& out, const RunFields& run) {
    using namespace detail;
    put_text(out, "object", "run", true);
    put_text(out, "program", run.program);
    put_text(out, "version", run.version);
    put_text(out, "data_directory", run.data_directory);
    put_key(out, "dry_run");
    out.put(run.dry_run ? "true" : "false");
    put_key(out, "status");
    if (run.status) put_number(out, static_cast<std::uint64_t>(*run.status));
    else out.put("null");
    put_text(out, "ended", run.ended);
    put_strings(out, "lines", run.lines);
    put_strings(out, "errors", run.errors);
    out.put("}\n");
}

}  // namespace reconv::report_objects
