#include "scanner/scan_file.hpp"

#include "host/fatal.hpp"
#include "program/progress.hpp"
#include "scanner/edited_value_file.hpp"
#include "scanner/scan_pipeline.hpp"
#include "valuefile/value_file_writer.hpp"

namespace reconv {
namespace {

// The last write makes the value file whole on stable storage, under its name; from
// before it, a break signal waits for the file's line. A data file that changed meanwhile
// gave values of no one moment: they are never used. `kept`: the old value file kept aside.
FileReport finish(DataFileStep& file, ValueFileWriter& writer, std::optional<EditsKept> kept) {
    NewFile& values = file.made();
    values.hold_break_signals();
    writer.finish();
    end_on_failure(values.finish(file.info(), file.handle()));
    const bool changed = values.keep_beside() == NewFile::Ending::data_file_changed;
    const Why why = changed ? Why::changed_while_scanned : Why::scanned_correctly;
    const FileOutcome outcome = changed ? FileOutcome::passed_over : FileOutcome::done;
    if (!kept) return file.report(outcome, {why});
    return file.report(outcome, {why, 0, {}, std::move(*kept)});
}

}  // namespace

FileReport scan_file(DataFileStep& file) {
    const DataFileKind& kind = file.kind();
    if (std::optional<FileReport> ended = file.find(kind.value_name)) return *ended;
    // The data file is opened for reading and writing, as the application keeps it; one
    // that cannot be opened so (read-only, say) is passed over, and the operator told why.
    if (const int code = file.open()) return file.report(FileOutcome::passed_over, {Why::data_file_not_opened, code});
    // The operator's edits of the value file there are never lost without a word.
    std::optional<EditsKept> kept;
    if (std::optional<FileReport> not_kept = keep_edited_value_file(file, kept)) return *not_kept;
    // A new file in the value file's place, never one reached through a link planted there;
    // where the directory keeps the old one (which holds the scan), that one alone is
    // emptied and rewritten.
    fatal::io_check(file.create(KeptEntry::rewritten), {fatal::Doing::creating, kind.value_name});
    if (kept) file.made().replaced_one_kept_as(kept->kept_as);
    file.look_again();
    ValueFileWriter writer(file.made().handle(), kind.value_name);
    // The sign of life stands until the outcome line takes its place.
    Progress progress(kind, file.records());
    // The numbers are written as text on the chunk pipeline's workers.
    WrittenLines written(writer);
    ScanPipeline(kind, file.records(), file.handle(), written, progress, ChunkPipeline::workers_for_this_machine())
        .run();
    return finish(file, writer, std::move(kept));
}

}  // namespace reconv
