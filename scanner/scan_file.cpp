#include "scanner/scan_file.hpp"

#include <array>

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "program/data_file_check.hpp"
#include "program/file_names.hpp"
#include "program/messages.hpp"
#include "records/double_le.hpp"
#include "records/record_reader.hpp"
#include "valuefile/value_file_writer.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {

void scan_file(const DataDirectory& dir, const DataFileKind& kind) {
    const DirectoryEntries entries(dir);
    const NameChoice data_name = entries.choose(kind.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind.data_name, data_name)) return;
    if (!old_records_in(dir, kind, data_name.name)) return;
    const NameChoice value_name = entries.choose(kind.value_name, Acceptance::replaceable);
    if (report_ambiguous(kind.value_name, value_name)) return;

    // The data file is opened for reading and writing, as the application keeps it; one
    // that cannot be opened so (read-only, say) is passed over, and the operator told why.
    host::OwnedHandle data;
    host::FileInfo data_info;
    if (const int code =
            host::open_existing(dir.handle, data_name.name, host::Access::read_write, data.receive(), &data_info)) {
        console::line(messages::data_file_not_opened(kind, code));
        return;
    }

    // A new file in the value file's place, never one reached through a link planted there;
    // where the directory keeps the old one, that one alone is emptied and rewritten.
    host::OwnedHandle values;
    fatal::io_check(host::create_new(dir.handle, value_name.name, values.receive(), &data_info, true),
                    {fatal::Doing::creating, kind.value_name});

    ValueFileWriter writer(values.release(), kind.value_name);
    RecordReader reader(data.get(), kind.old_record_size, kind.data_name);
    std::array<double, kMaxColumns> decimals{};
    char line[kValueLineMax];
    while (const std::uint8_t* record = reader.next()) {
        for (std::size_t column = 0; column < kind.columns; ++column)
            decimals[column] = load_double_le(record + kind.old_decimal_offsets[column]);
        const std::size_t length = format_value_line({decimals.data(), kind.columns}, line);
        writer.write_line({line, length});
    }

    // From the last write to the line that reports it, a break signal waits: the line is
    // printed exactly when the value file is whole on stable storage, under its name.
    const host::BreakSignalsHeld held;
    writer.close(data_info, data.get());
    fatal::io_check(host::sync_directory(dir.handle), {fatal::Doing::syncing, {}});
    fatal::io_check(data.close(), {fatal::Doing::closing, kind.data_name});
    console::line(messages::scanned_correctly(kind));
}

}  // namespace reconv
