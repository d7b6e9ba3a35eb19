#include "scanner/scan_file.hpp"

#include <array>

#include "common/console.hpp"
#include "common/data_file_check.hpp"
#include "common/fatal.hpp"
#include "common/host.hpp"
#include "common/record_reader.hpp"
#include "common/value_file_writer.hpp"
#include "common/value_line.hpp"

namespace reconv {

void scan_file(const std::string& data_dir, const DataFileKind& kind) {
    const std::string data_path = data_dir + std::string(kind.data_name);

    if (!data_file_present_and_whole(data_dir, kind)) return;

    // The data file is opened for reading and writing, as the application keeps it; one
    // that cannot be opened so (read-only, say) is passed over without a word.
    host::Handle data = host::kNoHandle;
    if (host::open_existing(data_path, host::Access::read_write, data) != 0) return;

    host::Handle values = host::kNoHandle;
    fatal::io_check(host::create(data_dir + std::string(kind.value_name), values));

    ValueFileWriter writer(values);
    RecordReader reader(data, kind.old_record_size);
    std::array<double, kMaxColumns> decimals {};
    char line[kValueLineMax];
    while (const std::uint8_t* record = reader.next()) {
        for (std::size_t column = 0; column < kind.columns; ++column)
            decimals[column] = load_double_le(record + kind.old_decimal_offsets[column]);
        const std::size_t length = format_value_line({decimals.data(), kind.columns}, line);
        writer.write_line({line, length});
    }

    // The value file is on stable storage before the user is told it is complete.
    writer.close();
    // A value file created just now has its name on stable storage only once the
    // directory is synced.
    fatal::io_check(host::sync_directory(data_dir));
    fatal::io_check(host::close(data));
    console::line({kind.data_name, " scanned correctly"});
}

}  // namespace reconv
