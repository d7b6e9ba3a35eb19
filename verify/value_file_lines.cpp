/*
 * Decides whether a value file can be used for a data file, and if so leaves a reader at its first
 * line. The constructor finds and opens the file, misfit reads it through once against the record
 * count and columns, and a second opening provides the lines handed out later. Each way out before
 * the end leaves the reader unset, with a reason recorded unless there are no records or no file.
 */
#include "verify/value_file_lines.hpp"

#include <optional>

#include "files/entry_kind.hpp"
#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/platform_codes.hpp"
#include "valuefile/line_values.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv::verify {

namespace {

using Unused = verify_report::ValueFileUnused;

const files::OpenRules kValueFileRules{files::Links::never};

Unused unused(Unused::Why why, int code = 0, std::uint64_t number = 0) { return {why, {}, code, number}; }

// Why the value file read from `file` could not have been used for a data file of
// `records` records, as the converter checks it line by line; nothing when it fits.
std::optional<Unused> misfit(host::Handle file, const DataFileKind& kind, std::uint64_t records) {
    const auto lines = std::make_unique<LineReader>(file, kind.value_name, OnReadFailure::hold);
    const auto read_failure = [&]() -> std::optional<Unused> {
        if (!lines->held_failure()) return std::nullopt;
        return unused(Unused::Why::read_failed, lines->held_failure().platform_code);
    };
    for (std::uint64_t number = 1; number <= records; ++number) {
        const std::string_view text = lines->next_line();
        // Asked before the text is judged, or a failed read would be reported as a bad line.
        if (auto failed = read_failure()) return failed;
        std::optional<LineMisfit> wrong =
            line_misfit({text, lines->last_end(), lines->last_was_cut()}, number, records);
        // The numbers are parsed only once the line's form is accepted; 0 means every column was a
        // number.
        if (!wrong) {
            const LineValues values = read_line_values(text, kind.columns);
            if (values.first_not_a_number != 0)
                wrong = not_a_number(text, number, kind.columns, values.first_not_a_number);
        }
        if (wrong) return unused(Unused::Why::line_not_taken, 0, wrong->line);
    }
    // Looking past the last record's line reads the file too, so a failure is asked for again
    // before the surplus is believed.
    const bool surplus = !lines->only_end_marks_remain();
    if (auto failed = read_failure()) return failed;
    if (surplus) return unused(Unused::Why::more_lines, 0, records);
    return std::nullopt;
}

}  // namespace

ValueFileLines::ValueFileLines(const CheckedDirectory& dir, const DataFileKind& kind, std::uint64_t records) {
    const DataFileEntry entry = dir.value_file(kind);
    name_ = entry.name;
    // The name is already set, so name() answers even when nothing is opened.
    if (records == 0) return;
    if (entry.ambiguous()) {
        why_not_used_ = Unused{Unused::Why::ambiguous, entry.candidates, 0, 0};
        return;
    }
    const auto open = [&](host::OwnedHandle& file, host::FileInfo& info) {
        return files::open_existing(dir.handle(), entry.name, host::Access::read_only, file.receive(), &info,
                                    kValueFileRules);
    };
    host::FileInfo info;
    const int code = open(file_, info);
    if (files::nothing_there(code)) return;  // no value file: nothing to use
    if (code != 0) {
        // The platform code is reported only for a regular file that would not open; anything else
        // standing there counts as not_one_link.
        const bool regular = files::entry_type(dir.handle(), entry.name, false) == files::EntryType::regular_file;
        why_not_used_ = regular ? unused(Unused::Why::does_not_open, code) : unused(Unused::Why::not_one_link);
        return;
    }
    if (info.links != 1) {
        why_not_used_ = unused(Unused::Why::not_one_link);
        return;
    }
    if (std::optional<Unused> wrong = misfit(file_.get(), kind, records)) {
        why_not_used_ = std::move(wrong);
        return;
    }
    // The lines are read again from the start, from the same file as it was.
    host::FileInfo again;
    // misfit has read through the first opening. If the content differs from what it checked, the
    // lines to come would be unchecked ones, so the file is not used.
    if (open(file_, again) != 0 || !again.same_content_as(info)) {
        why_not_used_ = unused(Unused::Why::changed);
        return;
    }
    // Set last, so used() turns true only after every check has passed. The reader works on the
    // handle in `file_`, which is declared before it and so outlives it.
    lines_ = std::make_unique<LineReader>(file_.get(), kind.value_name, OnReadFailure::hold);
}

}  // namespace reconv::verify
