#include "converter/convert_file.hpp"

#include <optional>

#include "converter/record_pipeline.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"
#include "program/file_names.hpp"
#include "program/messages.hpp"
#include "records/record_writer.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv {
namespace {

struct Converted {
    std::optional<LineMisfit> misfit;  // why the value file does not fit: nothing was kept
    host::FileInfo temp;               // the finished temporary file
    std::uint64_t records = 0;
};

// The record loop, once all three files are open. Checks as it goes that the value file
// fits the data file; one that does not is never used, and its records are dropped.
Converted convert_records(const DataFileKind& kind, std::uint64_t expected_records, host::Handle data,
                          host::Handle temp, host::Handle values, const host::FileInfo& data_info) {
    Converted result;
    RecordWriter writer(temp, kind.new_record_size);
    LineReader lines(values, OnReadFailure::hold);
    {
        RecordPipeline pipeline(kind, expected_records, data, lines, writer,
                                RecordPipeline::workers_for_this_machine());
        RecordPipeline::Outcome outcome = pipeline.run();
        result.records = outcome.records;
        result.misfit = std::move(outcome.misfit);
    }
    if (!result.misfit) {
        const bool surplus = !lines.only_end_marks_remain();
        if (lines.held_failure()) lines.held_failure().raise();
        if (surplus) result.misfit = more_lines_than(result.records);
    }

    fatal::io_check(host::close(data));
    if (result.misfit) {
        writer.abandon();
    } else {
        // The new records are on stable storage, with the data file's owner and permission
        // bits, before they replace the old ones.
        result.temp = writer.finish(data_info);
    }
    fatal::io_check(host::close(values));
    return result;
}

}  // namespace

void convert_file(const DataDirectory& dir, const DataFileKind& kind) {
    const DirectoryEntries entries(dir);
    const NameChoice data_name = entries.choose(kind.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind.data_name, data_name)) return;
    const std::optional<std::uint64_t> records = old_records_in(dir, kind, data_name.name);
    if (!records) return;
    const NameChoice temp_name = entries.choose(kind.temp_name, Acceptance::replaceable);
    if (report_ambiguous(kind.temp_name, temp_name)) return;
    const NameChoice value_name = entries.choose(kind.value_name, Acceptance::regular_file);
    if (report_ambiguous(kind.value_name, value_name)) return;

    // All three opens are tried, whatever the earlier ones gave, before any is tested.
    // The temporary file is a new file that only this run has opened.
    host::Handle data = host::kNoHandle, temp = host::kNoHandle, values = host::kNoHandle;
    host::FileInfo data_info;
    const int data_code = host::open_existing(dir.handle, data_name.name, host::Access::read_write, data, &data_info);
    const int temp_code = host::create_new(dir.handle, temp_name.name, temp, data_code == 0 ? &data_info : nullptr);
    const int values_code = host::open_existing(dir.handle, value_name.name, host::Access::read_only, values);

    if (data_code != 0 || temp_code != 0 || values_code != 0) {
        if (data_code == 0) fatal::io_check(host::close(data));
        if (temp_code == 0) fatal::io_check(host::close(temp));
        if (values_code == 0) fatal::io_check(host::close(values));
        else console::line(messages::value_file_not_found(kind));
        return;
    }

    const Converted converted = convert_records(kind, *records, data, temp, values, data_info);
    if (converted.misfit) {
        fatal::io_check(host::erase(dir.handle, temp_name.name));
        console::line(messages::value_file_misfit(kind, *converted.misfit));
        return;
    }

    // Only the file this run wrote, whole, may take the data file's place.
    host::FileInfo now;
    fatal::io_check(host::entry_info(dir.handle, temp_name.name, now));
    if (!now.same_file(converted.temp) || now.size != converted.records * kind.new_record_size)
        fatal::runtime_error(host::kSharingViolation);

    // One atomic step puts the new file in the old one's place: at no moment is neither
    // under the data file's name. A refusal ends the program with the old file unchanged
    // and the complete new data in the temporary file.
    fatal::io_check(host::rename_replace(dir.handle, temp_name.name, data_name.name));
    // The name holds the complete new content even when the directory's sync fails: the
    // user is told so, and then the program ends with the sync's run-time error.
    const int directory_synced = host::sync_directory(dir.handle);
    console::line(messages::successfully_converted(kind));
    fatal::io_check(directory_synced);
}

}  // namespace reconv
