#include "scanner/scan_file.hpp"

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/owned_handle.hpp"
#include "program/final_step.hpp"
#include "program/messages.hpp"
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

// The last write makes the value file whole on stable storage, under its name. A data
// file that changed meanwhile gave values of no one moment: they are never used.
FileOutcome finish(DataFileStep& file, ValueFileWriter& writer) {
    FinalStep last(file);
    writer.close(file.info(), file.handle());
    file.made_in_place();
    if (!last.data_file_unchanged()) {
        file.remove_made();
        return last.tell(messages::changed_while_scanned(file.kind()), FileOutcome::passed_over);
    }
    return last.tell(messages::scanned_correctly(file.kind()), FileOutcome::done);
}

}  // namespace

FileOutcome scan_file(DataFileStep& file) {
    const DataFileKind& kind = file.kind();
    if (const std::optional<FileOutcome> ended = file.find(kind.value_name)) return *ended;
    // The data file is opened for reading and writing, as the application keeps it; one
    // that cannot be opened so (read-only, say) is passed over, and the operator told why.
    if (const int code = file.open()) {
        console::line(messages::data_file_not_opened(kind, code));
        return FileOutcome::passed_over;
    }
    // A new file in the value file's place, never one reached through a link planted there;
    // where the directory keeps the old one, that one alone is emptied and rewritten.
    host::OwnedHandle values;
    fatal::io_check(file.create(values, KeptEntry::rewritten), {fatal::Doing::creating, kind.value_name});
    file.look_again();
    ValueFileWriter writer(values.release(), kind.value_name);
    // The sign of life stands until the outcome line takes its place.
    Progress progress(kind, file.records());
    write_values(file, writer, progress);
    return finish(file, writer);
}

}  // namespace reconv
