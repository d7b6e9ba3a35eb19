#include "scanner/scan_file.hpp"

#include "host/fatal.hpp"
#include "program/progress.hpp"
#include "scanner/scan_pipeline.hpp"
#include "valuefile/value_file_writer.hpp"

namespace reconv {
namespace {

// The record loop: one value-file line for each record the data file held as it was
// looked at last, the numbers written as text on the chunk pipeline's workers.
void write_values(const DataFileStep& file, ValueFileWriter& writer, Progress& progress) {
    ScanPipeline(file.kind(), file.records(), file.handle(), writer, progress,
                 ChunkPipeline::workers_for_this_machine())
        .run();
}

// The last write makes the value file whole on stable storage, under its name; from
// before it, a break signal waits for the file's line. A data file that changed meanwhile
// gave values of no one moment: they are never used.
FileReport finish(DataFileStep& file, ValueFileWriter& writer) {
    NewFile& values = file.made();
    values.hold_break_signals();
    writer.finish();
    end_on_failure(values.finish(file.info(), file.handle()));
    if (values.keep_beside() == NewFile::Ending::data_file_changed)
        return file.report(FileOutcome::passed_over, {Why::changed_while_scanned});
    return file.report(FileOutcome::done, {Why::scanned_correctly});
}

}  // namespace

FileReport scan_file(DataFileStep& file) {
    const DataFileKind& kind = file.kind();
    if (std::optional<FileReport> ended = file.find(kind.value_name)) return *ended;
    // The data file is opened for reading and writing, as the application keeps it; one
    // that cannot be opened so (read-only, say) is passed over, and the operator told why.
    if (const int code = file.open()) return file.report(FileOutcome::passed_over, {Why::data_file_not_opened, code});
    // A new file in the value file's place, never one reached through a link planted there;
    // where the directory keeps the old one, that one alone is emptied and rewritten.
    fatal::io_check(file.create(KeptEntry::rewritten), {fatal::Doing::creating, kind.value_name});
    file.look_again();
    ValueFileWriter writer(file.made().handle(), kind.value_name);
    // The sign of life stands until the outcome line takes its place.
    Progress progress(kind, file.records());
    write_values(file, writer, progress);
    return finish(file, writer);
}

}  // namespace reconv
