#include "scanner/scan_file.hpp"

#include <array>

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/owned_handle.hpp"
#include "program/final_step.hpp"
#include "program/messages.hpp"
#include "program/progress.hpp"
#include "records/double_le.hpp"
#include "records/record_reader.hpp"
#include "valuefile/value_file_writer.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {
namespace {

// How often the record loop looks whether a sign of life is due: often enough for a few a
// second on the slowest disk, seldom enough to cost nothing.
constexpr std::uint64_t kRecordsBetweenSigns = 256;

// The record loop: one value-file line for each record the data file held as it was
// looked at last.
void write_values(const DataFileStep& file, ValueFileWriter& writer, Progress& progress) {
    const DataFileKind& kind = file.kind();
    RecordReader reader(file.handle(), kind.old_record_size, kind.data_name, file.records());
    std::array<double, kMaxColumns> decimals{};
    char line[kValueLineMax];
    std::uint64_t done = 0;
    while (const std::uint8_t* record = reader.next()) {
        if (++done % kRecordsBetweenSigns == 0) progress.at(done);
        for (std::size_t column = 0; column < kind.columns; ++column)
            decimals[column] = load_double_le(record + kind.old_decimal_offsets[column]);
        const std::size_t length = format_value_line({decimals.data(), kind.columns}, line);
        writer.write_lines({line, length});
    }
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
