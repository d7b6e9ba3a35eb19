// The per-value cost of the number texts and the six-byte reals: the number writer, the
// parser and the encoder beside the standard library's conversions on the same values,
// the scanner's lines of a chunk, and the converter's whole reading side per value-file
// line.
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/host.hpp"
#include "numbers/number_parser.hpp"
#include "numbers/number_writer.hpp"
#include "numbers/real6.hpp"
#include "records/data_files.hpp"
#include "records/record_reader.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/line_values.hpp"
#include "valuefile/value_line.hpp"

namespace {

using namespace reconv;

// One pass over this many values is the unit of work of the in-memory benchmarks, which hand the
// same number to count_values.
constexpr std::size_t kValues = 4096;

// Prices, limits and balances with two decimals, some negative, some zero.
const std::vector<double>& values() {
    // Built once, on the first call, then shared by reference. The fixed seed and plain
    // remainders, with no library distribution, give the same values in each run, so timings can
    // be compared.
    static const std::vector<double> all = [] {
        std::mt19937_64 random(42);
        std::vector<double> v;
        for (std::size_t i = 0; i < kValues; ++i) {
            switch (random() % 4) {
                case 0: v.push_back(static_cast<double>(random() % 10000) / 100); break;     // 0.00 .. 99.99
                case 1: v.push_back(static_cast<double>(random() % 10000000) / 100); break;  // up to 99999.99
                // The cast comes before the minus, so the unsigned draw cannot wrap around. A draw
                // of 12345 gives -123.45, and a draw of 0 gives negative zero.
                case 2: v.push_back(-static_cast<double>(random() % 1000000) / 100); break;  // debts
                default: v.push_back(i % 8 == 0 ? 0.0 : static_cast<double>(random() % 1000)); break;
            }
        }
        return v;
    }();
    return all;
}

// The same values in the same order, spelled by number_text, so the parsers are timed on what the
// project itself writes. The first call also builds values() if nothing has yet.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> t;
        for (const double v : values()) t.push_back(number_text(v));
        return t;
    }();
    return all;
}

// The library multiplies the count by the iterations, divides by the time and, with kInvert, turns
// the rate over into seconds per value. 1000 iterations of 4096 values in 0.04096 s show as 10 ns.
// So per_iteration must be exactly the number of values one pass handles.
void count_values(benchmark::State& state, std::size_t per_iteration) {
    state.counters["per_value"] =
        benchmark::Counter(static_cast<double>(per_iteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_write_number(benchmark::State& state) {
    char out[kNumberTextMax];
    for (auto _ : state) {
        for (const double v : values()) {
            benchmark::DoNotOptimize(write_number(v, out));
            // Makes the compiler treat memory as read here, so the characters stored for one value
            // are not dropped because the next value overwrites them.
            benchmark::ClobberMemory();
        }
    }
    count_values(state, kValues);
}
BENCHMARK(BM_write_number);

void BM_to_chars_fixed_2(benchmark::State& state) {
    // Ample room: the longest text from these values has eight characters, as in 99999.99 or
    // -9999.99, so to_chars does not run out of space.
    char out[64];
    for (auto _ : state) {
        for (const double v : values()) {
            benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, v, std::chars_format::fixed, 2).ptr);
            benchmark::ClobberMemory();
        }
    }
    count_values(state, kValues);
}
BENCHMARK(BM_to_chars_fixed_2);

void BM_parse_number(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& t : texts()) benchmark::DoNotOptimize(parse_number(t));
    }
    count_values(state, kValues);
}
BENCHMARK(BM_parse_number);

void BM_from_chars(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& t : texts()) {
            double v;
            // The number comes back through v and the end of the text through ptr, so both are
            // kept; otherwise part of the conversion could be optimized away.
            benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
            benchmark::DoNotOptimize(v);
        }
    }
    count_values(state, kValues);
}
BENCHMARK(BM_from_chars);

void BM_encode_real6(benchmark::State& state) {
    std::vector<Extended> parsed;
    // Parsing happens before the timed loop, so the figure holds the encoding alone.
    for (const std::string& t : texts()) parsed.push_back(parse_number(t).value);
    for (auto _ : state) {
        for (const Extended& x : parsed) {
            std::optional<Real6> out = encode_real6(x);
            benchmark::DoNotOptimize(out);
        }
    }
    count_values(state, kValues);
}
BENCHMARK(BM_encode_real6);

// The lines of one chunk of the scanner's node file, as a worker writes them: the
// records of one read of the record reader, five values each; per value.
void BM_write_node_chunk(benchmark::State& state) {
    constexpr std::size_t kColumns = 5;
    const std::size_t records = RecordReader::records_per_read(node_file().old_record_size);
    std::vector<std::uint8_t> decimals(records * kColumns * 8);
    for (std::size_t i = 0; i < records * kColumns; ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(values()[i % kValues]);
        for (std::size_t byte = 0; byte < 8; ++byte)
            decimals[i * 8 + byte] = static_cast<std::uint8_t>(bits >> (8 * byte));
    }
    std::vector<char> text(records * value_line_max(kColumns));
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_value_lines(decimals.data(), records, kColumns, text.data()));
        benchmark::ClobberMemory();
    }
    count_values(state, records * kColumns);
}
BENCHMARK(BM_write_node_chunk);

// A node value file of 100000 lines of five values, read, cut, parsed and encoded as
// the converter does; per value.
void BM_read_value_file(benchmark::State& state) {
    constexpr std::size_t kLines = 100000;
    // Has to be a writable array: mkstemp puts the real name over the X's, and unlink needs that
    // name at the end.
    char path[] = "/tmp/bench_numbers_XXXXXX";
    const int fd = ::mkstemp(path);
    {
        // The inner block frees this text, several hundred kilobytes or more, before the timing
        // starts.
        std::string file;
        for (std::size_t line = 0; line < kLines; ++line) {
            for (std::size_t c = 0; c < 5; ++c) {
                file += texts()[(line * 5 + c) % kValues];
                file += c < 4 ? "," : "\r\n";
            }
        }
        // After SkipWithError the timed loop makes no pass, but the close and unlink below it
        // still run.
        if (::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) state.SkipWithError("write");
    }
    // Each pass rewinds the file and starts a new LineReader, so nothing read ahead in the last
    // pass carries over into this one.
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        LineReader reader(fd, "V.TXT");
        for (std::size_t line = 0; line < kLines; ++line) {
            LineValues values = read_line_values(reader.next_line(), 5);
            benchmark::DoNotOptimize(values);
        }
    }
    ::close(fd);
    ::unlink(path);
    count_values(state, kLines * 5);
}
// The unit applies to the time of a whole pass; the per_value counter still gives the cost of one
// value.
BENCHMARK(BM_read_value_file)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
