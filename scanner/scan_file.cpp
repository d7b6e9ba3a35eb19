#include "scanner/scan_file.hpp"

#include <array>
#include <vector>

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "program/data_file_check.hpp"
#include "program/file_names.hpp"
#include "program/messages.hpp"
#include "program/progress.hpp"
#include "program/unfinished_file.hpp"
#include "records/double_le.hpp"
#include "records/record_reader.hpp"
#include "valuefile/value_file_writer.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {
namespace {

// How often the record loop looks whether a sign of life is due: often enough for a few a
// second on the slowest disk, seldom enough to cost nothing.
constexpr std::uint64_t kRecordsBetweenSigns = 256;

}  // namespace

FileOutcome scan_file(const DataDirectory& dir, const DataFileKind& kind, RunKind) {
    const DirectoryEntries entries(dir);
    const NameChoice data_name = entries.choose(kind.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind.data_name, data_name)) return FileOutcome::passed_over;
    switch (data_file_state(dir, kind, data_name.name)) {
        case DataFileState::absent: return FileOutcome::absent;
        case DataFileState::not_old_records: return FileOutcome::passed_over;
        case DataFileState::old_records: break;
    }
    const NameChoice value_name = entries.choose(kind.value_name, Acceptance::replaceable);
    if (report_ambiguous(kind.value_name, value_name)) return FileOutcome::passed_over;

    // The data file is opened for reading and writing, as the application keeps it; one
    // that cannot be opened so (read-only, say) is passed over, and the operator told why.
    host::OwnedHandle data;
    host::FileInfo data_info;
    if (const int code = host::open_existing(dir.handle, data_name.name, host::Access::read_write, data.receive(),
                                             &data_info, kDataFileRules)) {
        console::line(messages::data_file_not_opened(kind, code));
        return FileOutcome::passed_over;
    }

    // A new file in the value file's place, never one reached through a link planted there;
    // where the directory keeps the old one, that one alone is emptied and rewritten.
    host::OwnedHandle values;
    std::vector<host::FileInfo> keep = entries.data_files_behind_links();
    keep.push_back(data_info);
    fatal::io_check(host::create_new(dir.handle, value_name.name, values.receive(), keep, true),
                    {fatal::Doing::creating, kind.value_name});
    UnfinishedFile unfinished(kind, UnfinishedFile::Role::value_file);
    unfinished.begin(dir, value_name.name, values.get());
    // The data file as the records are read from it, after the program's own steps (the
    // removal of a link of it under the value file's name changes its link count).
    fatal::io_check(host::file_info(data.get(), data_info), {fatal::Doing::reading, kind.data_name});

    ValueFileWriter writer(values.release(), kind.value_name);
    RecordReader reader(data.get(), kind.old_record_size, kind.data_name, data_info.size / kind.old_record_size);
    std::array<double, kMaxColumns> decimals{};
    char line[kValueLineMax];
    Progress progress(kind, data_info.size / kind.old_record_size);
    std::uint64_t done = 0;
    while (const std::uint8_t* record = reader.next()) {
        if (++done % kRecordsBetweenSigns == 0) progress.at(done);
        for (std::size_t column = 0; column < kind.columns; ++column)
            decimals[column] = load_double_le(record + kind.old_decimal_offsets[column]);
        const std::size_t length = format_value_line({decimals.data(), kind.columns}, line);
        writer.write_line({line, length});
    }

    // From the last write to the line that reports it, a break signal waits: the line is
    // printed exactly when the value file is whole on stable storage, under its name.
    const host::BreakSignalsHeld held;
    writer.close(data_info, data.get());
    unfinished.finished();
    // A data file that changed meanwhile (the application still at work) gave values of
    // no one moment: they are never used.
    if (!unchanged_since_opened(dir, kind, data_name.name, data.get(), data_info)) {
        fatal::io_check(host::erase(dir.handle, value_name.name), {fatal::Doing::removing, kind.value_name});
        fatal::io_check(host::sync_directory(dir.handle), {fatal::Doing::syncing, {}});
        fatal::io_check(data.close(), {fatal::Doing::closing, kind.data_name});
        console::line(messages::changed_while_scanned(kind));
        return FileOutcome::passed_over;
    }
    fatal::io_check(host::sync_directory(dir.handle), {fatal::Doing::syncing, {}});
    fatal::io_check(data.close(), {fatal::Doing::closing, kind.data_name});
    console::line(messages::scanned_correctly(kind));
    return FileOutcome::done;
}

}  // namespace reconv
