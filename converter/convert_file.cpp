#include "converter/convert_file.hpp"

#include <optional>
#include <string>

#include "converter/backup_file.hpp"
#include "converter/new_file_space.hpp"
#include "converter/old_file_release.hpp"
#include "converter/record_pipeline.hpp"
#include "files/file_rules.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "host/run_time_errors.hpp"
#include "program/failure_report.hpp"
#include "program/final_step.hpp"
#include "program/messages.hpp"
#include "records/record_writer.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv {
namespace {

// The files a conversion works with beside the data file.
struct ConversionFiles {
    host::OwnedHandle temp;  // the new records; none in a dry run
    host::OwnedHandle values;
    host::FileInfo values_info;  // the value file as it was opened
};

struct Converted {
    std::optional<LineMisfit> misfit;                     // why the value file does not fit: nothing was kept
    std::optional<RecordPipeline::TooLargeAt> too_large;  // a dry run's value too large
    host::FileInfo temp;                                  // the finished temporary file
    std::uint64_t records = 0;
};

// The owner whose value file the converter may read beside this account's: the data
// file's; where it did not open, that of the entry under its name, looked at and not
// followed; where there is none, no owner beside this account.
std::uint32_t data_file_owner(const DataFileStep& file, int data_code) {
    if (data_code == 0) return file.info().owner;
    host::FileInfo entry;
    if (host::entry_info(file.dir().handle, file.name(), entry) == 0) return entry.owner;
    return files::kNoAccount;
}

// Opens the data file, makes the temporary file and opens the value file `value_name`:
// all three are tried, whatever the earlier ones gave, before any is tested. Where one
// fails, all are closed, and the lines say why: the value file's first, as the operator
// must run the scanner in any case, then the data file's, which tells why the scanner
// alone will not mend it.
bool open_files(DataFileStep& file, const std::string& value_name, ConversionFiles& files) {
    const DataFileKind& kind = file.kind();
    const int data_code = file.open();
    const int temp_code = file.create(files.temp);
    // The scanner never writes a value file through a link, nor gives it a second name:
    // one that stands there so is none of its, nor is another account's.
    files::SoleFileRefusal refusal;
    const int values_code =
        files::open_existing(file.dir().handle, value_name, host::Access::read_only, files.values.receive(),
                             &files.values_info, {files::Links::never, {}, data_file_owner(file, data_code)}, &refusal);
    if (data_code == 0 && temp_code == 0 && values_code == 0) return true;
    // A value file the file system failed to open is no missing one: the operator must hear of it.
    if (values_code != host::kFileNotFound && values_code != host::kPathNotFound && values_code != host::kAccessDenied)
        fatal::io_check(values_code, {fatal::Doing::opening, kind.value_name});
    file.close();
    fatal::io_check(files.temp.close(), {fatal::Doing::closing, kind.temp_name});
    fatal::io_check(files.values.close(), {fatal::Doing::closing, kind.value_name});
    if (refusal.why != files::SoleFileRefusal::Why::none)
        console::line(messages::value_file_not_the_scanners(kind, refusal));
    else if (values_code != 0) console::line(messages::value_file_not_found(kind));
    if (data_code != 0) console::line(messages::data_file_not_opened(kind, data_code));
    else if (values_code == 0) console::line(messages::temporary_file_not_created(kind, temp_code));
    return false;
}

// The record loop, once the files are open; closes the temporary and value files (the data
// file stays open until it is replaced). Checks as it goes that the value file fits the
// data file; one that does not is never used, and its records are dropped. A value too
// large ends a real run with 205 once the records before it are written; a dry run, which
// writes nothing, tells it as its outcome.
Converted convert_records(const DataFileStep& file, ConversionFiles& files) {
    const DataFileKind& kind = file.kind();
    Converted result;
    RecordWriter writer(files.temp.release(), kind.new_record_size, kind.temp_name);
    LineReader lines(files.values.get(), kind.value_name, OnReadFailure::hold);
    {
        RecordPipeline pipeline(kind, file.records(), file.handle(), lines, writer,
                                RecordPipeline::workers_for_this_machine());
        Progress progress(kind, file.records());
        pipeline.report_to(progress);
        RecordPipeline::Outcome outcome = pipeline.run();
        result.records = outcome.records;
        result.misfit = std::move(outcome.misfit);
        result.too_large = outcome.too_large;
    }
    if (result.too_large && !file.dry_run())
        failure_report::value_too_large(kind, result.too_large->record, result.too_large->column);
    if (!result.misfit && !result.too_large) {
        const bool surplus = !lines.only_end_marks_remain();
        if (lines.held_failure()) lines.held_failure().raise();
        if (surplus) result.misfit = more_lines_than(result.records);
    }

    if (!file.dry_run()) {
        if (result.misfit) {
            writer.abandon();
        } else {
            // The new records are on stable storage, with the data file's owner, permission
            // bits and access list, before they replace the old ones.
            result.temp = writer.finish(file.info(), file.handle());
            files.temp = host::OwnedHandle(writer.release());
        }
    }
    fatal::io_check(files.values.close(), {fatal::Doing::closing, kind.value_name});
    return result;
}

// The line of a dry run's value too large, which a real run gives before its run-time error.
std::string too_large_line(const DataFileKind& kind, const RecordPipeline::TooLargeAt& at) {
    messages::InPlaceLine line;
    messages::value_too_large(line, kind, at.record, at.column);
    return std::string(line.view());
}

// Passes the data file over with `line`: its temporary file, if any, goes (nothing of it
// is kept), and the data file is left as it was.
FileOutcome pass_over(DataFileStep& file, const std::string& line) {
    file.close();
    file.remove_made();
    console::line(line);
    return FileOutcome::passed_over;
}

// Ends the program with 32 unless the entry `name` is the temporary file this run wrote,
// open as `temp`, as it was finished, with nothing of it changed since: before the rename
// (of `size` bytes), or after it, which changes the file's time of change and nothing
// else, as the held handle tells. The handle held since keeps the file's number from
// being given to a file made anew under the name. `looking` is what a look that fails
// ends the program as.
void insist_on_written(const DataFileStep& file, const std::string& name, host::Handle temp, const Converted& converted,
                       std::optional<std::uint64_t> size, const fatal::Operation& looking) {
    host::FileInfo by_name, expected = converted.temp;
    fatal::io_check(host::entry_info(file.dir().handle, name, by_name), looking);
    if (!size) {
        host::FileInfo by_handle;
        fatal::io_check(host::file_info(temp, by_handle), looking);
        expected.changed = by_handle.changed;
    }
    if (!by_name.unchanged_since(expected) || (size && by_name.size != *size))
        fatal::operation_failed({fatal::Doing::renaming, file.kind().temp_name}, host::kSharingViolation,
                                host::kSharingViolation);
}

// The new file takes the data file's place in one atomic step: at no moment is neither
// under the data file's name. A refusal ends the program with the old file unchanged and
// the complete new data in the temporary file.
FileOutcome put_in_place(DataFileStep& file, const Converted& converted, host::OwnedHandle& temp,
                         OldFileRelease& old_file, failure_report::DataFileKept& kept) {
    const DataFileKind& kind = file.kind();
    FinalStep last(file);
    if (!last.data_file_unchanged()) {
        fatal::io_check(temp.close(), {fatal::Doing::closing, kind.temp_name});
        return pass_over(file, messages::changed_while_converted(kind));
    }
    file.close();
    if (file.dry_run()) return last.tell(messages::can_be_converted(kind, file.records()), FileOutcome::done);
    const fatal::Operation renaming{fatal::Doing::renaming, kind.temp_name};
    // Only the file this run wrote, whole, may take the data file's place.
    insist_on_written(file, file.made_name(), temp.get(), converted, converted.records * kind.new_record_size,
                      renaming);
    fatal::io_check(host::rename_replace(file.dir().handle, file.made_name(), file.name()), renaming);
    old_file.hand_over();
    kept.replaced();
    file.made_in_place();
    // The name holds the file this run wrote, or another took its place just before the
    // rename: then that other file is what the name holds, and it is not reported converted.
    insist_on_written(file, file.name(), temp.get(), converted, std::nullopt,
                      {fatal::Doing::checking_replaced, kind.data_name});
    fatal::io_check(temp.close(), {fatal::Doing::closing_replaced, kind.data_name});
    return last.tell(messages::successfully_converted(kind), FileOutcome::done);
}

}  // namespace

FileOutcome convert_file(DataFileStep& file) {
    const DataFileKind& kind = file.kind();
    // Until the new content takes its name, a failure leaves the data file as it was, and
    // says so.
    failure_report::DataFileKept kept(kind.data_name);
    if (const std::optional<FileOutcome> ended = file.find(kind.temp_name)) return *ended;
    const std::optional<std::string> value_name = file.spelling(kind.value_name, Acceptance::regular_file);
    if (!value_name) return FileOutcome::passed_over;
    ConversionFiles files;
    if (!open_files(file, *value_name, files)) return FileOutcome::passed_over;
    // Where the old files are to be kept, they are kept first, or the data file is not replaced.
    if (const std::optional<std::string> not_kept = keep_old_files(file, *value_name, files.values.get())) {
        fatal::io_check(files.temp.close(), {fatal::Doing::closing, kind.temp_name});
        fatal::io_check(files.values.close(), {fatal::Doing::closing, kind.value_name});
        return pass_over(file, *not_kept);
    }
    // The link kept aside changes the data file's link count: the checks to come are made
    // against the file as it is after it.
    file.look_again();
    // A value file larger than the lines of the data file's records can be does not fit,
    // known from the size its open gave, before a byte of it is read.
    if (const std::optional<LineMisfit> misfit = size_misfit(files.values_info.size, file.records()))
        return pass_over(file, messages::value_file_misfit(kind, *misfit));
    // Only a dry run comes back from a new file with no room: a real run ends there with a
    // full disk, and so the dry run ends there too.
    if (const std::optional<std::string> refused = take_new_file_space(file, files.temp)) {
        pass_over(file, *refused);
        return file.ends_run(fatal::runtime_error_number(host::kDiskFull));
    }
    // A dry run replaces nothing, and has no old file to let go.
    OldFileRelease old_file(file.handle(), file.dry_run() ? 0 : file.info().size);
    const Converted converted = convert_records(file, files);
    if (!converted.misfit && !converted.too_large) file.made_whole();
    if (converted.misfit) return pass_over(file, messages::value_file_misfit(kind, *converted.misfit));
    if (converted.too_large) {
        pass_over(file, too_large_line(kind, *converted.too_large));
        return file.ends_run(kRealOverflow);
    }
    return put_in_place(file, converted, files.temp, old_file, kept);
}

}  // namespace reconv
