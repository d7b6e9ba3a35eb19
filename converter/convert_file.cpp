#include "converter/convert_file.hpp"

#include <array>

#include "common/column_cut.hpp"
#include "common/console.hpp"
#include "common/data_file_check.hpp"
#include "common/fatal.hpp"
#include "common/host.hpp"
#include "common/line_reader.hpp"
#include "common/number_parser.hpp"
#include "common/real6.hpp"
#include "common/record_builder.hpp"
#include "common/record_reader.hpp"
#include "common/record_writer.hpp"

namespace reconv {
namespace {

// The record loop, once all three files are open.
void convert_records(const DataFileKind& kind, host::Handle data, host::Handle temp, host::Handle values) {
    RecordReader reader(data, kind.old_record_size);
    RecordWriter writer(temp, kind.new_record_size);
    LineReader lines(values);
    std::array<Real6, kMaxColumns> decimals {};
    while (const std::uint8_t* old_record = reader.next()) {
        // Every value of the line is encoded before the record is built: one too large
        // for a 6-byte real ends the program before its record is written.
        const ColumnPieces pieces = cut_columns(lines.next_line(), kind.columns);
        for (std::size_t column = 0; column < kind.columns; ++column)
            encode_real6(parse_number(pieces.pieces[column]).value, decimals[column].data());
        build_new_record(kind, old_record, {decimals.data(), kind.columns}, writer.next_slot());
        writer.commit();
    }
    fatal::io_check(host::close(data));
    writer.close();  // the new records are on stable storage before they replace the old ones
    fatal::io_check(host::close(values));
}

}  // namespace

void convert_file(const std::string& data_dir, const DataFileKind& kind) {
    const std::string data_path = data_dir + std::string(kind.data_name);
    const std::string temp_path = data_dir + std::string(kind.temp_name);

    if (!data_file_present_and_whole(data_dir, kind)) return;

    // All three opens are tried, whatever the earlier ones gave, before any is tested.
    host::Handle data = host::kNoHandle, temp = host::kNoHandle, values = host::kNoHandle;
    const int data_code = host::open_existing(data_path, host::Access::read_write, data);
    const int temp_code = host::create(temp_path, temp);
    const int values_code = host::open_existing(data_dir + std::string(kind.value_name), host::Access::read_only, values);

    if (data_code != 0 || temp_code != 0 || values_code != 0) {
        if (data_code == 0) fatal::io_check(host::close(data));
        if (temp_code == 0) fatal::io_check(host::close(temp));
        if (values_code == 0) fatal::io_check(host::close(values));
        else console::line({"Unable to find ", kind.value_name, ", run RECONV1"});
        return;
    }

    convert_records(kind, data, temp, values);

    // One atomic step puts the new file in the old one's place: at no moment is neither
    // under the data file's name. A refusal ends the program with the old file unchanged
    // and the complete new data in the temporary file.
    fatal::io_check(host::rename_replace(temp_path, data_path));
    fatal::io_check(host::sync_directory(data_dir));
    console::line({kind.data_name, " successfully converted"});
}

}  // namespace reconv
