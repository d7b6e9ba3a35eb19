#include "converter/convert_file.hpp"

#include <optional>
#include <string>

#include "converter/backup_file.hpp"
#include "converter/digest_file.hpp"
#include "converter/new_file_space.hpp"
#include "converter/old_file_release.hpp"
#include "converter/piece_digester.hpp"
#include "converter/record_pipeline.hpp"
#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "host/run_time_errors.hpp"
#include "pipeline/chunk_pipeline.hpp"
#include "program/data_file_check.hpp"
#include "program/failure_report.hpp"
#include "program/new_file.hpp"
#include "program/reporter.hpp"
#include "records/record_writer.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv {
namespace {

// The value file a conversion reads beside the data file; its new records go to the
// step's new file.
struct ValueFile {
    host::OwnedHandle handle;
    host::FileInfo info;  // as it was opened
};

struct Converted {
    std::optional<LineMisfit> misfit;                     // why the value file does not fit: nothing was kept
    std::optional<RecordPipeline::TooLargeAt> too_large;  // a dry run's value too large
    std::uint64_t records = 0;
    FileDigests digests;  // the new file's digest, where the old files are kept
};

// Why the files did not all open: the value file's cause first, as the operator must run
// the scanner in any case, then the data file's, which tells why the scanner alone will
// not mend it.
std::vector<Cause> not_opened(const files::SoleFileRefusal& refusal, int data_code, int temp_code, int values_code) {
    std::vector<Cause> causes;
    if (refusal.why != files::SoleFileRefusal::Why::none)
        causes.push_back({.why = Why::value_file_not_the_scanners, .detail = refusal});
    else if (values_code != 0) causes.push_back({Why::value_file_not_found, values_code});
    if (data_code != 0) causes.push_back({Why::data_file_not_opened, data_code});
    else if (values_code == 0) causes.push_back({Why::temporary_file_not_created, temp_code});
    return causes;
}

// Opens the data file, makes the temporary file and opens the value file `value_name`:
// all three are tried, whatever the earlier ones gave, before any is tested. Where one
// fails, all are closed, the temporary file left as it was made (empty, for the next run
// to remove), and the report tells why.
std::optional<FileReport> open_files(DataFileStep& file, const std::string& value_name, ValueFile& values) {
    const DataFileKind& kind = file.kind();
    const int data_code = file.open();
    const int temp_code = file.create();
    files::SoleFileRefusal refusal;
    const int values_code =
        files::open_existing(file.dir().handle, value_name, host::Access::read_only, values.handle.receive(),
                             &values.info, value_file_rules(file.owner()), &refusal);
    failure_report::end_if_no_room(temp_code, {fatal::Doing::creating, kind.temp_name});
    if (data_code == 0 && temp_code == 0 && values_code == 0) return std::nullopt;
    // A value file the file system failed to open is no missing one: the operator must hear of it.
    if (!files::nothing_there(values_code) && values_code != host::kAccessDenied)
        fatal::io_check(values_code, {fatal::Doing::opening, kind.value_name});
    file.close();
    // The temporary file left as made is the step's last change: a break signal waits
    // for its line.
    file.made().hold_break_signals();
    end_on_failure(file.made().keep());
    fatal::io_check(values.handle.close(), {fatal::Doing::closing, kind.value_name});
    return file.report(FileOutcome::passed_over, not_opened(refusal, data_code, temp_code, values_code));
}

// The record loop, once the files are open; closes the value file (the data file stays
// open until it is replaced, the new file until it has taken the data file's name). Checks
// as it goes that the value file fits the data file; one that does not is never used, and
// its records are dropped. A value too large ends a real run with 205 once the records
// before it are written; a dry run, which writes nothing, tells it as its outcome. Where
// `digested`, the new records are digested as they pass.
Converted convert_records(DataFileStep& file, ValueFile& values, bool digested) {
    const DataFileKind& kind = file.kind();
    NewFile& temp = file.made();
    Converted result;
    RecordWriter writer(temp.handle(), kind.new_record_size, kind.temp_name);
    LineReader lines(values.handle.get(), kind.value_name, OnReadFailure::hold);
    {
        RecordPipeline pipeline(kind, file.records(), file.handle(), lines, writer,
                                RecordPipeline::workers_for_this_machine(writer));
        Progress progress(kind, file.records());
        pipeline.report_to(progress);
        // The old records' digest and the new records', each in a piece memory of its own.
        std::optional<PieceDigester> read, built;
        if (digested) {
            const std::size_t per_chunk = pipeline.records_per_chunk();
            const std::uint64_t pieces = (file.records() + per_chunk - 1) / per_chunk;
            read.emplace(per_chunk * kind.old_record_size, pieces, ChunkPipeline::workers_for_this_machine(), 1);
            built.emplace(per_chunk * kind.new_record_size, pieces, ChunkPipeline::workers_for_this_machine(), 0);
            pipeline.digest_into(*read, *built);
        }
        RecordPipeline::Outcome outcome = pipeline.run();
        result.records = outcome.records;
        result.misfit = std::move(outcome.misfit);
        result.too_large = outcome.too_large;
        if (built) {
            result.digests.records_per_piece = pipeline.records_per_chunk();
            result.digests.made_bytes = result.records * kind.new_record_size;
            result.digests.made_digest = built->root();
            result.digests.kept_digest = read->root();
        }
    }
    if (result.too_large && !file.dry_run())
        failure_report::value_too_large(kind, result.too_large->record, result.too_large->column);
    if (!result.misfit && !result.too_large) {
        const bool surplus = !lines.only_end_marks_remain();
        if (lines.held_failure()) lines.held_failure().raise();
        if (surplus) result.misfit = more_lines_than(result.records);
    }
    // The new records are on stable storage, with the data file's owner, permission bits
    // and access list, before they replace the old ones; a misfit's are not kept.
    if (!file.dry_run() && !result.misfit) end_on_failure(temp.finish(file.info(), file.handle()));
    fatal::io_check(values.handle.close(), {fatal::Doing::closing, kind.value_name});
    return result;
}

// Passes the data file over for `why`: its temporary file, if any, goes (nothing of it is
// kept), and the data file is left as it was.
FileReport pass_over(DataFileStep& file, std::vector<Cause> why) {
    file.close();
    end_on_failure(file.made().discard());
    return file.report(FileOutcome::passed_over, std::move(why));
}

FileReport pass_over(DataFileStep& file, Cause why) { return pass_over(file, std::vector<Cause>{std::move(why)}); }

// A dry run's end at this file for `why`, where a real run ends with run-time error `error`.
FileReport ends_run(DataFileStep& file, Cause why, unsigned error) {
    FileReport ended = pass_over(file, std::move(why));
    ended.outcome = FileOutcome::ends_run;
    ended.ending_error = error;
    return ended;
}

// The old files could not be kept: the data file is passed over for `why`. Where the disk
// was full, the run ends there instead, nothing of this file kept (the line that tells
// what stays, where its removal failed, first) and nothing replaced, its temporary file
// gone.
FileReport not_kept(DataFileStep& file, std::vector<Cause> why) {
    if (why.front().why == Why::old_file_not_kept && why.front().code == host::kDiskFull) {
        const Cause full = why.front();
        why.erase(why.begin());
        if (!why.empty()) report_file(file.report(FileOutcome::passed_over, std::move(why)));
        file.close();
        end_on_failure(file.made().discard());
        failure_report::end_if_no_room(full.code, {fatal::Doing::keeping, file.kind().data_name, full.directory});
    }
    return pass_over(file, std::move(why));
}

// The new file takes the data file's place, where the data file is still as the
// conversion read it. Where the old files are to be kept, they are kept first, or the data
// file is not replaced; and they stay only where it is. A dry run tells a rename that the
// directory's rules would refuse as the real run tells it, where that run ends; a file it
// would convert counts for the room of the files after it.
FileReport put_in_place(DataFileStep& file, const ValueFile& values, std::string_view value_name,
                        const Converted& converted, const BackupDirectory& backup, OldFilesKept& kept,
                        OldFileRelease& old_file, DryRunRoom& room) {
    NewFile& temp = file.made();
    if (kept.wanted()) {
        // From the first entry made in the backup on, a break signal waits for the line.
        temp.whole();
        temp.hold_break_signals();
        if (!file.data_file_unchanged()) return pass_over(file, {Why::changed_while_converted});
        if (std::vector<Cause> why = kept.keep(value_name, values.info, converted.digests); !why.empty())
            return not_kept(file, std::move(why));
    }
    // A file of another's that takes the data file's name in the rename leaves the old
    // records where they are kept, and its line says where.
    const failure_report::OldRecordsKept old_records(kept.wanted() ? backup.kept.text : std::string_view());
    const std::uint64_t bytes = converted.records * file.kind().new_record_size;
    switch (temp.put_in_place(bytes, messages::Replacement::new_records, &old_file)) {
        case NewFile::Ending::data_file_changed: {
            std::vector<Cause> why{{Why::changed_while_converted}};
            if (std::optional<Cause> left = kept.take_back()) why.push_back(std::move(*left));
            return file.report(FileOutcome::passed_over, std::move(why));
        }
        case NewFile::Ending::replacement_refused:
            return ends_run(file, {Why::replacement_refused, host::kAccessDenied},
                            fatal::runtime_error_number(host::kAccessDenied));
        case NewFile::Ending::done: break;
    }
    kept.replaced();
    if (file.dry_run()) room.converted();
    return file.report(FileOutcome::done, {file.dry_run() ? Why::can_be_converted : Why::successfully_converted});
}

}  // namespace

FileReport convert_file(DataFileStep& file, const BackupDirectory& backup, DryRunRoom& room) {
    const DataFileKind& kind = file.kind();
    // Until the new content takes its name, a failure leaves the data file as it was, and
    // says so.
    failure_report::DataFileKept kept(kind.data_name);
    if (std::optional<FileReport> ended = file.find(kind.temp_name)) return *ended;
    NameChoice value_name = file.spelling(kind.value_name, Acceptance::regular_file);
    if (value_name.ambiguous()) return file.ambiguous(kind.value_name, std::move(value_name));
    ValueFile values;
    if (std::optional<FileReport> not_opened = open_files(file, value_name.name, values)) return *not_opened;
    // Making the temporary file may have removed a link of the data file under its name,
    // which changes the data file's link count: the checks to come are made against the
    // file as it is after it.
    file.look_again();
    // A value file larger than the lines of the data file's records can be does not fit,
    // known from the size its open gave, before a byte of it is read.
    if (std::optional<LineMisfit> misfit = size_misfit(values.info.size, file.records()))
        return pass_over(file, {.why = Why::value_file_misfit, .detail = std::move(*misfit)});
    // Only a dry run comes back from a new file with no room: a real run ends there with a
    // full disk, and so the dry run ends there too.
    if (const std::optional<NoRoom> no_room = take_new_file_space(file, values.info.size, backup, room))
        return ends_run(file, {.why = Why::new_file_does_not_fit, .directory = backup.kept.text, .detail = *no_room},
                        fatal::runtime_error_number(host::kDiskFull));
    // A dry run replaces nothing, and has no old file to let go.
    OldFileRelease old_file(file.handle(), file.dry_run() ? 0 : file.info().size);
    OldFilesKept old_files(file, backup);
    Converted converted = convert_records(file, values, old_files.wanted());
    if (converted.misfit)
        return pass_over(file, {.why = Why::value_file_misfit, .detail = std::move(*converted.misfit)});
    if (const std::optional<RecordPipeline::TooLargeAt> at = converted.too_large)
        return ends_run(file, {.why = Why::value_too_large, .detail = ValueTooLargeAt{at->record, at->column}},
                        kRealOverflow);
    return put_in_place(file, values, value_name.name, converted, backup, old_files, old_file, room);
}

}  // namespace reconv
