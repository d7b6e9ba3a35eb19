#include "scanner/edited_value_file.hpp"

#include <string>

#include "files/file_rules.hpp"
#include "files/held_rename.hpp"
#include "files/nothing_there.hpp"
#include "host/fatal.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"
#include "program/progress.hpp"
#include "scanner/scan_pipeline.hpp"
#include "valuefile/scanned_lines_check.hpp"

namespace reconv {
namespace {

// The kept copies a value file may have beside it before the scanner gives up on a name.
constexpr int kMostKeptCopies = 999;

// The first name behind `value_name` that no entry of the directory has, in any letter
// case; empty where every one is taken.
std::string free_name(DataFileStep& file, std::string_view value_name) {
    const std::string first = std::string(value_name).append(kEditedSuffix);
    for (int n = 1; n <= kMostKeptCopies; ++n) {
        const std::string name = n == 1 ? first : first + "." + std::to_string(n);
        if (!file.holds_in_any_case(name)) return name;
    }
    return {};
}

// The scan's lines given to the check line by line: each ends in its LF.
class CheckedLines final : public LineSink {
public:
    explicit CheckedLines(ScannedLinesCheck& check) noexcept : check_(check) {}
    bool take(std::string_view lines) override {
        while (!lines.empty()) {
            const std::size_t end = lines.find('\n');
            const std::size_t length = end == std::string_view::npos ? lines.size() : end + 1;
            if (!check_.next(lines.substr(0, length))) return false;
            lines.remove_prefix(length);
        }
        return true;
    }

private:
    ScannedLinesCheck& check_;
};

// The first line, from 1, where the value file open as `values` holds what the scan of
// the data file does not write; 0 where it holds nothing else. The data file is read from
// its start, and stands at its start again for the scan.
std::uint64_t first_edited_line(const DataFileStep& file, host::Handle values) {
    const DataFileKind& kind = file.kind();
    ScannedLinesCheck check(values, kind.value_name);
    {
        Progress progress(kind, file.records());
        CheckedLines checked(check);
        ScanPipeline(kind, file.records(), file.handle(), checked, progress, ChunkPipeline::workers_for_this_machine())
            .run();
    }
    fatal::io_check(host::rewind(file.handle()), {fatal::Doing::reading, kind.data_name});
    return check.first_difference();
}

}  // namespace

std::optional<FileReport> keep_edited_value_file(DataFileStep& file, std::optional<EditsKept>& kept) {
    const DataFileKind& kind = file.kind();
    const std::string& name = file.made_name();
    if (!file.holds(name)) return std::nullopt;
    // One that is not there, or that the scanner did not write (a link, a second name of
    // another file, another account's), holds nothing of the operator's that the
    // converter would read: it is replaced as any other entry under the name. One that
    // may be the scanner's but cannot be read is left as it is, with its data file.
    const auto not_read = [&](int code) {
        return file.report(FileOutcome::passed_over, {Why::value_file_not_read, code});
    };
    host::Entry entry;
    if (const int code = host::look(file.dir().handle, name, false, entry))
        return files::nothing_there(code) ? std::nullopt : std::optional(not_read(code));
    if (entry.kind != host::Kind::regular_file) return std::nullopt;
    host::OwnedHandle values;
    host::FileInfo opened;
    files::SoleFileRefusal refusal;
    const int code = files::open_existing(file.dir().handle, name, host::Access::read_only, values.receive(), &opened,
                                          value_file_rules(file.info().owner), &refusal);
    if (refusal.why != files::SoleFileRefusal::Why::none || files::nothing_there(code)) return std::nullopt;
    if (code != 0) return not_read(code);
    const std::uint64_t line = first_edited_line(file, values.get());
    if (line == 0) {
        fatal::io_check(values.close(), {fatal::Doing::closing, kind.value_name});
        return std::nullopt;
    }

    EditsKept edits{free_name(file, name), line};
    int refused = host::kFileExists;
    bool moved = false;
    // Held open through the move, so that no file made anew under the name takes its number.
    if (!edits.kept_as.empty()) refused = files::rename_held(file.dir().handle, name, opened, edits.kept_as, moved);
    else edits.kept_as = name + std::string(kEditedSuffix);  // the name it would have had
    // Gone from its name, yet not found under the new one: told as the rename's failure.
    if (moved && refused != 0) fatal::operation_failed({fatal::Doing::renaming, kind.value_name}, refused, refused);
    fatal::io_check(values.close(), {fatal::Doing::closing, kind.value_name});
    // The old file stays where it is, with the data file, rather than be lost to the new one.
    if (refused != 0)
        return file.report(FileOutcome::passed_over,
                           {.why = Why::edited_value_file_not_kept, .code = refused, .detail = std::move(edits)});
    // Kept for good before a byte of the new one is written.
    fatal::io_check(host::sync_directory(file.dir().handle), {fatal::Doing::syncing, {}});
    kept = std::move(edits);
    return std::nullopt;
}

}  // namespace reconv
