// reconv2, whose record loop reads, writes and checks in large buffers and converts the
// records on worker threads, against a plain loop of one record at a time built here from
// the line reader and the same one-record conversion, on random installations, run on one
// core, on two and on all: every byte of the files left behind, every console line and
// the exit status must agree. So what is checked is the loop's order, its chunks and
// threads, and which failure it reports first. The installations span many buffers,
// reads and writes; some hold a value too large for a 6-byte real, some a line that does
// not fit, some a piece that is not a number, some a value too large and a piece that is
// not a number, each at a random record; a few small ones are larger than their records'
// lines can be. Before each real run its dry run, by the same loop less the writes, must
// tell each file's outcome as the plain loop foresees it and change nothing.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "converter/record_conversion.hpp"
#include "host/host.hpp"
#include "program/messages.hpp"
#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/sample_records.hpp"
#include "support/banners.hpp"
#include "support/host_files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

const std::string& kBanner = test::kConverterBanner;
constexpr unsigned kUserOfItsOwn = test::kNobodyUid - 1;

// What the plain loop makes of one data file and its value file.
struct Outcome {
    std::vector<std::uint8_t> built;    // the new records, in order
    std::optional<std::string> misfit;  // the line that tells why the value file does not fit
    bool overflow = false;              // ended the program with 205 behind `built`
    std::string overflow_line;          // the line before the 205
    std::string dry_run_overflow_line;  // a dry run's, which leaves nothing behind
    std::uint64_t records = 0;
};

Outcome plain_loop(const DataFileKind& kind, const std::vector<std::uint8_t>& old_file, const std::string& value_path) {
    Outcome outcome;
    const std::uint64_t records = old_file.size() / kind.old_record_size;
    outcome.records = records;
    // A value file larger than its records' lines can be is not read at all.
    if (const std::optional<LineMisfit> misfit = size_misfit(fs::file_size(value_path), records)) {
        outcome.misfit = messages::value_file_misfit(kind, *misfit);
        return outcome;
    }
    host::Handle values = host::kNoHandle;
    EXPECT_EQ(test::open_file(value_path, host::Access::read_only, values), 0);
    LineReader lines(values, "V.TXT");
    std::vector<std::uint8_t> record(kind.new_record_size);
    for (std::uint64_t number = 1; number <= records; ++number) {
        LineAsRead line;
        line.text = lines.next_line();
        line.end = lines.last_end();
        line.cut = lines.last_was_cut();
        const std::optional<RecordFailure> failure = convert_record(
            kind, old_file.data() + (number - 1) * kind.old_record_size, line, number, records, record.data());
        if (failure) {
            if (const LineMisfit* misfit = std::get_if<LineMisfit>(&*failure))
                outcome.misfit = messages::value_file_misfit(kind, *misfit);
            else {
                messages::InPlaceLine said;
                messages::value_too_large(said, kind, number, std::get<ValueTooLarge>(*failure).column);
                outcome.dry_run_overflow_line = said.view();
                messages::put_left_behind(said, kind.temp_name, messages::LeftBehind::incomplete_temporary_file);
                outcome.overflow = true;
                outcome.overflow_line = said.view();
            }
            break;
        }
        outcome.built.insert(outcome.built.end(), record.begin(), record.end());
    }
    if (!outcome.misfit && !outcome.overflow && !lines.only_end_marks_remain())
        outcome.misfit = messages::value_file_misfit(kind, more_lines_than(records));
    host::close(values);
    return outcome;
}

// A value too large, a misfit of the line's structure, a piece that is not a number, or
// a value too large and a piece that is not a number at two random records (maybe one).
enum class Twist { none, overflow, misfit, not_a_number, overflow_and_not_a_number };

// A random value line of `columns` values; with `too_large`, one of them does not fit a
// Real6, and with `odd_piece` one of them (maybe the same) is not a number. Some values
// are the scanner's texts for doubles that are not finite.
std::string value_line(std::mt19937_64& random, std::size_t columns, bool too_large, bool odd_piece = false) {
    static const char* const kValues[] = {"0.00", "-0.00", "1.25",          "-12.50", "999.99",
                                          "0.13", "2.67",  "1234567.89",    "-0.01",  "99999999999.99",
                                          "17",   "-3.5",  " 1.00000E+0036"};
    static const char* const kNonFinite[] = {"NAN", "INF", "-INF"};
    static const char* const kNotNumbers[] = {"1OOO.00",
                                              "0,13",
                                              "1.00 ",
                                              "",
                                              "\xEF\xBB\xBF"
                                              "1.00",
                                              "-NAN",
                                              " NAN",
                                              "nan",
                                              "1e",
                                              "+-1.00"};
    const std::size_t large_column = too_large ? random() % columns : columns;
    const std::size_t odd_column = odd_piece ? random() % columns : columns;
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) line += ',';
        if (c == odd_column) line += kNotNumbers[random() % std::size(kNotNumbers)];
        else if (c == large_column) line += std::string(40, '9') + ".00";
        else if (random() % 50 == 0) line += kNonFinite[random() % std::size(kNonFinite)];
        else line += kValues[random() % std::size(kValues)];
    }
    return line;
}

// The value file of `records` lines, the twist (if any) at random records.
std::string value_file(std::mt19937_64& random, const DataFileKind& kind, std::size_t records, Twist twist) {
    const std::size_t at = records == 0 ? 0 : random() % records;
    const std::size_t odd_at = records == 0 ? 0 : random() % records;
    const unsigned misfit_kind = static_cast<unsigned>(random() % 5);
    const bool too_large = twist == Twist::overflow || twist == Twist::overflow_and_not_a_number;
    const bool odd_piece = twist == Twist::not_a_number || twist == Twist::overflow_and_not_a_number;
    std::string text;
    for (std::size_t r = 0; r < records; ++r) {
        std::string line = value_line(random, kind.columns, too_large && r == at, odd_piece && r == odd_at);
        std::string end = "\r\n";
        if (twist == Twist::misfit && r == at) {
            switch (misfit_kind) {
                case 0: end = "\n"; break;                                                 // LF alone
                case 1: end = "\r"; break;                                                 // CR alone
                case 2: line += std::string(300, '5'); break;                              // too long
                case 3: return text;                                                       // cut short
                default: line += "\r\n" + value_line(random, kind.columns, false); break;  // one line too many
            }
        }
        text += line + end;
    }
    if (twist == Twist::misfit && records == 0) text += "1.00\r\n";
    if (random() % 4 == 0) text += "\x1a";
    return text;
}

void expect_same_file(const std::string& path, const std::vector<std::uint8_t>& expected, const std::string& what) {
    const std::vector<std::uint8_t> actual = test::read_bytes(path);
    EXPECT_EQ(actual.size(), expected.size()) << what;
    EXPECT_TRUE(actual == expected) << what << ": the bytes differ";
}

TEST(ConverterDifferential, AgreesWithThePlainLoopOnRandomInstallations) {
    std::mt19937_64 random(20240611);
    // Records per file: each file may span several chunks (a chunk holds 1 MiB of new
    // records: 409 groups, 413 areas, 2702 nodes), the node file up to nine, and reach the
    // size (8 MiB) from which the old file is let go on a helper thread.
    const std::size_t kMaxRecords[3] = {1300, 2500, 24000};
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempDir root;
        const std::string dir = root.file("data");
        fs::create_directory(dir);
        std::vector<std::uint8_t> old_files[3];
        std::string expected_out = kBanner, expected_dry_run_out = kBanner;
        int expected_status = 0, expected_dry_run_status = 0;
        std::vector<Outcome> outcomes;
        for (std::size_t f = 0; f < 3; ++f) {
            const DataFileKind& kind = data_file_kinds()[f];
            const std::size_t records = random() % 5 == 0 ? random() % 3 : random() % kMaxRecords[f];
            const unsigned pick = static_cast<unsigned>(random() % 8);
            const Twist twist = pick == 0   ? Twist::overflow
                                : pick == 1 ? Twist::misfit
                                : pick == 2 ? Twist::not_a_number
                                : pick == 3 ? Twist::overflow_and_not_a_number
                                            : Twist::none;
            old_files[f] = samples::sample_file(kind, records, static_cast<std::uint32_t>(round));
            samples::write_file(dir + "/" + std::string(kind.data_name), old_files[f]);
            test::write_text(dir + "/" + std::string(kind.value_name), value_file(random, kind, records, twist));
        }
        // The plain loop, file by file in the programs' order, up to a 205 that ends the run.
        for (std::size_t f = 0; f < 3 && expected_status == 0; ++f) {
            const DataFileKind& kind = data_file_kinds()[f];
            outcomes.push_back(plain_loop(kind, old_files[f], dir + "/" + std::string(kind.value_name)));
            const Outcome& outcome = outcomes.back();
            if (outcome.overflow) {
                expected_status = 205;
                expected_out += outcome.overflow_line + "\n";
                // The dry run tells where a real run would end, and the files it would not reach.
                expected_dry_run_status = 1;
                expected_dry_run_out += outcome.dry_run_overflow_line + "\n" +
                                        messages::real_run_ends_here(205, data_file_kinds().subspan(f + 1)) + "\n";
            } else if (outcome.misfit) {
                expected_out += *outcome.misfit + "\n";
                expected_dry_run_out += *outcome.misfit + "\n";
                expected_dry_run_status = 1;  // a real run would pass the file over
            } else {
                expected_out += std::string(kind.data_name) + " successfully converted\n";
                expected_dry_run_out += messages::can_be_converted(kind, outcome.records) + "\n";
            }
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
            // A sanitizer build's leak check at the end needs a thread of its own.
            test::add_sanitizer_option(options, "detect_leaks=0");
            if (test::running_as_root()) {
                // The limit does not bind root; and a user of its own, whose processes no
                // other test running beside this one adds to the count.
                options.run_as_uid = kUserOfItsOwn;
                ::chmod(root.path().c_str(), 0755);
                ::chmod(dir.c_str(), 0777);
                for (const DataFileKind& kind : data_file_kinds()) {
                    ::chmod((dir + "/" + std::string(kind.data_name)).c_str(), 0666);
                    ::chmod((dir + "/" + std::string(kind.value_name)).c_str(), 0644);
                }
            }
        }
        // The dry run first, by the same loop less the writes: its lines and status, and
        // nothing changed.
        const test::ProcessResult dry_run = test::run_process(RECONV2_PATH, {"-n"}, options);
        EXPECT_EQ(dry_run.out, expected_dry_run_out);
        EXPECT_EQ(dry_run.exit_status, expected_dry_run_status);
        EXPECT_EQ(dry_run.err, "");
        for (std::size_t f = 0; f < 3; ++f) {
            const DataFileKind& kind = data_file_kinds()[f];
            expect_same_file(dir + "/" + std::string(kind.data_name), old_files[f], "a data file after the dry run");
            EXPECT_FALSE(test::file_exists(dir + "/" + std::string(kind.temp_name)));
        }

        const test::ProcessResult run = test::run_process(RECONV2_PATH, {}, options);

        EXPECT_EQ(run.out, expected_out);
        EXPECT_EQ(run.exit_status, expected_status);
        if (expected_status == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(testing::internal::RE::FullMatch(run.err, "Runtime error 205 at [0-9A-F]{8} TID=[0-9]+\\.\r\n"))
                << run.err;
        }
        for (std::size_t f = 0; f < 3; ++f) {
            const DataFileKind& kind = data_file_kinds()[f];
            const std::string data_path = dir + "/" + std::string(kind.data_name);
            const std::string temp_path = dir + "/" + std::string(kind.temp_name);
            if (f >= outcomes.size()) {
                expect_same_file(data_path, old_files[f], "a file after the run ended");
                EXPECT_FALSE(test::file_exists(temp_path));
                continue;
            }
            const Outcome& outcome = outcomes[f];
            if (outcome.overflow) {
                expect_same_file(data_path, old_files[f], "the data file behind a 205");
                expect_same_file(temp_path, outcome.built, "the records before the value too large");
            } else if (outcome.misfit) {
                expect_same_file(data_path, old_files[f], "a data file whose value file does not fit");
                EXPECT_FALSE(test::file_exists(temp_path));
            } else {
                expect_same_file(data_path, outcome.built, "a converted data file");
                EXPECT_FALSE(test::file_exists(temp_path));
            }
        }
    }
}

}  // namespace
}  // namespace reconv
