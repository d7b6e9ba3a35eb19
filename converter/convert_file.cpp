#include "converter/convert_file.hpp"

#include <optional>
#include <vector>

#include "converter/backup_file.hpp"
#include "converter/old_file_release.hpp"
#include "converter/record_pipeline.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"
#include "program/failure_report.hpp"
#include "program/file_names.hpp"
#include "program/messages.hpp"
#include "records/record_writer.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv {
namespace {

struct Converted {
    std::optional<LineMisfit> misfit;                     // why the value file does not fit: nothing was kept
    std::optional<RecordPipeline::TooLargeAt> too_large;  // a dry run's value too large
    host::FileInfo temp;                                  // the finished temporary file
    std::uint64_t records = 0;
};

// The record loop, once the files are open; closes the temporary and value files (the data
// file stays open until it is replaced). Checks as it goes that the value file fits the
// data file; one that does not is never used, and its records are dropped. A value too
// large ends a real run with 205 once the records before it are written; a dry run, which
// writes nothing, tells it as its outcome.
Converted convert_records(const DataFileKind& kind, std::uint64_t expected_records, host::OwnedHandle& data,
                          host::OwnedHandle& temp, host::OwnedHandle& values, const host::FileInfo& data_info,
                          RunKind run) {
    Converted result;
    RecordWriter writer(temp.release(), kind.new_record_size, kind.temp_name);
    LineReader lines(values.get(), kind.value_name, OnReadFailure::hold);
    {
        RecordPipeline pipeline(kind, expected_records, data.get(), lines, writer,
                                RecordPipeline::workers_for_this_machine());
        Progress progress(kind, expected_records);
        pipeline.report_to(progress);
        RecordPipeline::Outcome outcome = pipeline.run();
        result.records = outcome.records;
        result.misfit = std::move(outcome.misfit);
        result.too_large = outcome.too_large;
    }
    if (result.too_large && run == RunKind::real)
        failure_report::value_too_large(kind, result.too_large->record, result.too_large->column);
    if (!result.misfit && !result.too_large) {
        const bool surplus = !lines.only_end_marks_remain();
        if (lines.held_failure()) lines.held_failure().raise();
        if (surplus) result.misfit = more_lines_than(result.records);
    }

    if (run == RunKind::real) {
        if (result.misfit) {
            writer.abandon();
        } else {
            // The new records are on stable storage, with the data file's owner, permission
            // bits and access list, before they replace the old ones.
            result.temp = writer.finish(data_info, data.get());
        }
    }
    fatal::io_check(values.close(), {fatal::Doing::closing, kind.value_name});
    return result;
}

// Passes the data file over with `line`: its temporary file, if any, goes (nothing of it
// is kept), and the data file is left as it was.
FileOutcome pass_over(const DataDirectory& dir, const DataFileKind& kind, std::string_view temp_name,
                      host::OwnedHandle& data, RunKind run, const std::string& line) {
    fatal::io_check(data.close(), {fatal::Doing::closing, kind.data_name});
    if (run == RunKind::real)
        fatal::io_check(host::erase(dir.handle, temp_name), {fatal::Doing::removing, kind.temp_name});
    console::line(line);
    return FileOutcome::passed_over;
}

}  // namespace

FileOutcome convert_file(const DataDirectory& dir, const DataFileKind& kind, RunKind run) {
    // Until the new content takes its name, a failure leaves the data file as it was, and
    // says so.
    failure_report::DataFileKept kept(kind.data_name);
    const DirectoryEntries entries(dir);
    const NameChoice data_name = entries.choose(kind.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind.data_name, data_name)) return FileOutcome::passed_over;
    switch (data_file_state(dir, kind, data_name.name)) {
        case DataFileState::absent: return FileOutcome::absent;
        case DataFileState::not_old_records: return FileOutcome::passed_over;
        case DataFileState::old_records: break;
    }
    const NameChoice temp_name = entries.choose(kind.temp_name, Acceptance::replaceable);
    if (report_ambiguous(kind.temp_name, temp_name)) return FileOutcome::passed_over;
    const NameChoice value_name = entries.choose(kind.value_name, Acceptance::regular_file);
    if (report_ambiguous(kind.value_name, value_name)) return FileOutcome::passed_over;

    // All three opens are tried, whatever the earlier ones gave, before any is tested.
    // The temporary file is a new file that only this run has opened; a dry run makes none
    // and tells from the directory whether it could.
    host::OwnedHandle data, temp, values;
    host::FileInfo data_info;
    const int data_code = host::open_existing(dir.handle, data_name.name, host::Access::read_write, data.receive(),
                                              &data_info, kDataFileRules);
    // The temporary file never takes a data file with it: not this one, also where it did
    // not open (a link to the temporary file's name, refused above, keeps the file it leads
    // to), nor one that another data file's link leads to.
    std::vector<host::FileInfo> keep = entries.data_files_behind_links();
    host::FileInfo data_target = data_info;
    if (data_code == 0 || host::named_file_info(dir.handle, data_name.name, data_target) == 0)
        keep.push_back(data_target);
    const int temp_code = run == RunKind::dry ? host::creation_refused(dir.handle, temp_name.name, keep)
                                              : host::create_new(dir.handle, temp_name.name, temp.receive(), keep);
    // The scanner never writes a value file through a link: one that stands there is none of its.
    const int values_code = host::open_existing(dir.handle, value_name.name, host::Access::read_only, values.receive(),
                                                nullptr, {host::Links::never});

    // A file passed over is never passed over in silence: the value file's line comes
    // first, as the operator must run the scanner in any case, then the data file's.
    if (data_code != 0 || temp_code != 0 || values_code != 0) {
        fatal::io_check(data.close(), {fatal::Doing::closing, kind.data_name});
        fatal::io_check(temp.close(), {fatal::Doing::closing, kind.temp_name});
        fatal::io_check(values.close(), {fatal::Doing::closing, kind.value_name});
        if (values_code != 0) console::line(messages::value_file_not_found(kind));
        else if (data_code != 0) console::line(messages::data_file_not_opened(kind, data_code));
        else console::line(messages::temporary_file_not_created(kind, temp_code));
        return FileOutcome::passed_over;
    }

    // Where the old files are to be kept, they are kept first, or the data file is not replaced.
    if (std::optional<std::string> not_kept =
            keep_old_files(dir, kind, data_name.name, data.get(), value_name.name, values.get(), run)) {
        fatal::io_check(temp.close(), {fatal::Doing::closing, kind.temp_name});
        fatal::io_check(values.close(), {fatal::Doing::closing, kind.value_name});
        return pass_over(dir, kind, temp_name.name, data, run, *not_kept);
    }

    // The data file as the records are read from it, after the program's own steps (the
    // removal of a link of it under the temporary file's name, or the link kept aside,
    // changes its link count); the records it holds now, and no more if it grows meanwhile.
    fatal::io_check(host::file_info(data.get(), data_info), {fatal::Doing::reading, kind.data_name});
    const std::uint64_t records = data_info.size / kind.old_record_size;
    // A dry run replaces nothing, and has no old file to let go.
    OldFileRelease old_file(data.get(), run == RunKind::real ? data_info.size : 0);
    const Converted converted = convert_records(kind, records, data, temp, values, data_info, run);
    if (converted.misfit)
        return pass_over(dir, kind, temp_name.name, data, run, messages::value_file_misfit(kind, *converted.misfit));
    if (converted.too_large) {
        messages::InPlaceLine line;
        messages::value_too_large(line, kind, converted.too_large->record, converted.too_large->column);
        return pass_over(dir, kind, temp_name.name, data, run, std::string(line.view()));
    }
    // A data file changed meanwhile (the application still at work: records appended, one
    // rewritten in place) must not be replaced by a copy that lacks the change.
    if (!unchanged_since_opened(dir, kind, data_name.name, data.get(), data_info))
        return pass_over(dir, kind, temp_name.name, data, run, messages::changed_while_converted(kind));
    fatal::io_check(data.close(), {fatal::Doing::closing, kind.data_name});
    if (run == RunKind::dry) {
        console::line(messages::can_be_converted(kind, records));
        return FileOutcome::done;
    }

    // Only the file this run wrote, whole, may take the data file's place.
    const fatal::Operation renaming{fatal::Doing::renaming, kind.temp_name};
    host::FileInfo now;
    fatal::io_check(host::entry_info(dir.handle, temp_name.name, now), renaming);
    if (!now.same_content_as(converted.temp) || now.size != converted.records * kind.new_record_size)
        fatal::operation_failed(renaming, host::kSharingViolation, host::kSharingViolation);

    // One atomic step puts the new file in the old one's place: at no moment is neither
    // under the data file's name. A refusal ends the program with the old file unchanged
    // and the complete new data in the temporary file. The line comes only once the
    // directory's sync has made the new name durable, and a break signal waits for it.
    const host::BreakSignalsHeld held;
    fatal::io_check(host::rename_replace(dir.handle, temp_name.name, data_name.name), renaming);
    old_file.hand_over();
    kept.replaced();
    // The name holds the file this run wrote, or another took its place just before the
    // rename: then that other file is what the name holds, and it is not reported converted.
    fatal::io_check(host::entry_info(dir.handle, data_name.name, now), renaming);
    if (!now.same_content_as(converted.temp))
        fatal::operation_failed(renaming, host::kSharingViolation, host::kSharingViolation);
    fatal::io_check(host::sync_directory(dir.handle), {fatal::Doing::syncing, {}});
    console::line(messages::successfully_converted(kind));
    return FileOutcome::done;
}

}  // namespace reconv
