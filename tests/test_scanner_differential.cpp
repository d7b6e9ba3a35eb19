// reconv1, whose record loop reads the data files in chunks and writes the numbers as
// text on worker threads, against a plain loop of one record at a time built here from
// the value-file line of each record's doubles, on random installations run on one core,
// on two and on all: every byte of the value files, every console line and the exit
// status must agree. So what is checked is the loop's order, its chunks and threads: the
// files span many reads and many transfers of the value-file writer, some end exactly at
// a read's edge or one record either side of it, and the doubles are of every kind (NaNs
// with any payload, infinities, subnormals, zeros of either sign, values at the edges of
// the number texts' forms, random bit patterns).
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "records/double_le.hpp"
#include "records/record_reader.hpp"
#include "samples/installation.hpp"
#include "samples/record_fields.hpp"
#include "samples/sample_records.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kUserOfItsOwn = test::kNobodyUid - 2;

// The value file a loop of one record at a time writes: each record's line in turn.
std::string plain_loop(const DataFileKind& kind, const std::vector<std::uint8_t>& old_file) {
    std::string text;
    double decimals[kMaxColumns];
    char line[kValueLineMax];
    for (std::size_t at = 0; at + kind.old_record_size <= old_file.size(); at += kind.old_record_size) {
        for (std::size_t column = 0; column < kind.columns; ++column)
            decimals[column] = load_double_le(old_file.data() + at + kind.old_decimal_offsets[column]);
        text.append(line, format_value_line({decimals, kind.columns}, line));
    }
    return text;
}

// A double of some kind: mostly amounts with two decimals, else one of the edges of the
// number texts, or any bit pattern at all.
double random_double(std::mt19937_64& random) {
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    0.005,
                                    -0.005,
                                    0.015,
                                    2.675,
                                    999.995,
                                    0.00390625,
                                    0.0039062499999999996,
                                    99999999999999.99,
                                    1e14,
                                    1e18,
                                    9.99999999999999999e35,
                                    1e36,
                                    -1e36,
                                    1.7976931348623157e308,
                                    -1.7976931348623157e308,
                                    std::numeric_limits<double>::denorm_min(),
                                    -std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::min(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN(),
                                    -std::numeric_limits<double>::quiet_NaN(),
                                    std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),  // signalling NaN
                                    std::bit_cast<double>(std::uint64_t{0xFFF123456789ABCD})};
    switch (random() % 8) {
        case 0: return kEdges[random() % std::size(kEdges)];
        case 1: return std::bit_cast<double>(random());
        case 2: return static_cast<double>(static_cast<std::int64_t>(random() % 2000000000000) - 1000000000000) / 100;
        default: return static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100;
    }
}

// Records of a file: now and then empty, one record, or exactly the records of whole
// reads or one either side of that; else any number up to `most`.
std::size_t random_records(std::mt19937_64& random, const DataFileKind& kind, std::size_t most) {
    const std::size_t per_read = RecordReader::records_per_read(kind.old_record_size);
    const std::size_t reads = 1 + random() % 4;
    switch (random() % 10) {
        case 0: return random() % 2;
        case 1: return reads * per_read;
        case 2: return reads * per_read - 1;
        case 3: return reads * per_read + 1;
        default: return random() % most;
    }
}

TEST(ScannerDifferential, AgreesWithThePlainLoopOnRandomInstallations) {
    std::mt19937_64 random(20240917);
    // Records per file: each may span several reads (a read brings 1 MiB of old records:
    // 408 groups, 412 areas, 2634 nodes), the node file up to nine, and the value-file
    // writer's transfers of 64 KiB many times over.
    const std::size_t kMaxRecords[3] = {1300, 2500, 24000};
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempDir root;
        const std::string dir = root.file("data");
        fs::create_directory(dir);
        std::string expected[3];
        for (std::size_t f = 0; f < 3; ++f) {
            const DataFileKind& kind = data_file_kinds()[f];
            const std::size_t records = random_records(random, kind, kMaxRecords[f]);
            std::vector<std::uint8_t> old_file = samples::sample_file(kind, records, static_cast<std::uint32_t>(round));
            for (std::size_t r = 0; r < records; ++r)
                for (std::size_t column = 0; column < kind.columns; ++column)
                    if (random() % 2 == 0)
                        samples::set_decimal(
                            std::span(old_file).subspan(r * kind.old_record_size, kind.old_record_size), kind, column,
                            random_double(random));
            samples::write_file(dir + "/" + std::string(kind.data_name), old_file);
            expected[f] = plain_loop(kind, old_file);
        }

        test::ProcessOptions options;
        options.environment = {{"VELDOR", dir}};
        options.working_directory = root.path();
        // One core (no worker threads), two (one worker), and all the machine gives.
        if (round % 3 != 2) options.cores = static_cast<unsigned>(round % 3 + 1);
        // A user at the limit of its processes, for whom the host starts no thread. (Under
        // an emulator, which runs threads of its own, the limit would stop the emulator.)
        if (round % 4 == 3 && std::getenv("RECONV_EMULATED") == nullptr) {
            options.process_limit = 1;
            test::add_sanitizer_option(options, "detect_leaks=0");
            if (test::running_as_root()) {
                // The limit does not bind root; and a user of its own, whose processes no
                // other test running beside this one adds to the count.
                options.run_as_uid = kUserOfItsOwn;
                ::chmod(root.path().c_str(), 0755);
                ::chmod(dir.c_str(), 0777);
                for (const DataFileKind& kind : data_file_kinds())
                    ::chmod((dir + "/" + std::string(kind.data_name)).c_str(), 0666);
            }
        }
        const test::ProcessResult run = test::run_process(RECONV1_PATH, {}, options);

        std::string expected_out = test::kScannerBanner;
        for (const DataFileKind& kind : data_file_kinds())
            expected_out += std::string(kind.data_name) + " scanned correctly\n";
        EXPECT_EQ(run.out, expected_out);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "");
        for (std::size_t f = 0; f < 3; ++f) {
            const std::string value_path = dir + "/" + std::string(data_file_kinds()[f].value_name);
            const std::string written = test::read_text(value_path);
            EXPECT_EQ(written.size(), expected[f].size()) << value_path;
            EXPECT_TRUE(written == expected[f]) << value_path << ": the bytes differ";
        }
    }
}

}  // namespace
}  // namespace reconv
