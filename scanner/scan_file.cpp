#include "scanner/scan_file.hpp"

#include <array>

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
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
    // that cannot be opened so (read-only, say) is passed over without a word.
    host::Handle data = host::kNoHandle;
    host::FileInfo data_info;
    if (host::open_existing(dir.handle, data_name.name, host::Access::read_write, data, &data_info) != 0) return;

    // A new file in the value file's place, never one reached through a link planted there;
    // where the directory keeps the old one, that one alone is emptied and rewritten.
    host::Handle values = host::kNoHandle;
    fatal::io_check(host::create_new(dir.handle, value_name.name, values, &data_info, true));

    ValueFileWriter writer(values);
    RecordReader reader(data, kind.old_record_size);
    std::array<double, kMaxColumns> decimals{};
    char line[kValueLineMax];
    while (const std::uint8_t* record = reader.next()) {
        for (std::size_t column = 0; column < kind.columns; ++column)
            decimals[column] = load_double_le(record + kind.old_decimal_offsets[column]);
        const std::size_t length = format_value_line({decimals.data(), kind.columns}, line);
        writer.write_line({line, length});
    }

    // The value file is on stable storage before the user is told it is complete.
    writer.close(data_info);
    // A value file created just now has its name on stable storage only once the
    // directory is synced. If that fails, the file still holds all its lines: the user is
    // told so, and then the program ends with the sync's run-time error.
    const int directory_synced = host::sync_directory(dir.handle);
    fatal::io_check(host::close(data));
    console::line(messages::scanned_correctly(kind));
    fatal::io_check(directory_synced);
}

}  // namespace reconv
