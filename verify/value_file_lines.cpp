#include "verify/value_file_lines.hpp"

#include <optional>

#include "files/entry_kind.hpp"
#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/platform_codes.hpp"
#include "valuefile/line_values.hpp"
#include "valuefile/value_file_fit.hpp"
#include "verify/shown_text.hpp"

namespace reconv::verify {

namespace {

const files::OpenRules kValueFileRules{files::Links::never};

std::string counted(std::uint64_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Why the value file read from `file` could not have been used for a data file of
// `records` records, as the converter checks it line by line; nothing when it fits.
std::optional<std::string> misfit(host::Handle file, const DataFileKind& kind, std::uint64_t records) {
    const auto lines = std::make_unique<LineReader>(file, kind.value_name, OnReadFailure::hold);
    const auto read_failure = [&]() -> std::optional<std::string> {
        if (!lines->held_failure()) return std::nullopt;
        return "reading it failed " + error_text(lines->held_failure().platform_code);
    };
    for (std::uint64_t number = 1; number <= records; ++number) {
        const std::string_view text = lines->next_line();
        if (auto failed = read_failure()) return failed;
        std::optional<LineMisfit> wrong =
            line_misfit({text, lines->last_end(), lines->last_was_cut()}, number, records);
        if (!wrong) {
            const LineValues values = read_line_values(text, kind.columns);
            if (values.first_not_a_number != 0)
                wrong = not_a_number(text, number, kind.columns, values.first_not_a_number);
        }
        if (wrong) return "the converter does not take its line " + std::to_string(wrong->line);
    }
    const bool surplus = !lines->only_end_marks_remain();
    if (auto failed = read_failure()) return failed;
    if (surplus) return "it holds more lines than the " + counted(records, "record");
    return std::nullopt;
}

}  // namespace

ValueFileLines::ValueFileLines(const CheckedDirectory& dir, const DataFileKind& kind, std::uint64_t records) {
    const DataFileEntry entry = dir.value_file(kind);
    name_ = entry.name;
    if (records == 0) return;
    if (entry.ambiguous()) {
        why_not_used_ = "its name is ambiguous:";
        for (const std::string& spelling : entry.candidates)
            why_not_used_.append(spelling == entry.candidates.front() ? " " : ", ").append(spelling);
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
        const bool regular = files::entry_type(dir.handle(), entry.name, false) == files::EntryType::regular_file;
        why_not_used_ = regular ? "it does not open " + error_text(code) : "it is not a regular file of one link";
        return;
    }
    if (info.links != 1) {
        why_not_used_ = "it is not a regular file of one link";
        return;
    }
    if (std::optional<std::string> wrong = misfit(file_.get(), kind, records)) {
        why_not_used_ = std::move(*wrong);
        return;
    }
    // The lines are read again from the start, from the same file as it was.
    host::FileInfo again;
    if (open(file_, again) != 0 || !again.same_content_as(info)) {
        why_not_used_ = "it changed while it was checked";
        return;
    }
    lines_ = std::make_unique<LineReader>(file_.get(), kind.value_name, OnReadFailure::hold);
}

}  // namespace reconv::verify
