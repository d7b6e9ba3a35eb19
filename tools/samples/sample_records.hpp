// Believable old-layout records of the three data files, deterministic in the record's
// index and a seed: group and area names and tags, message paths, node addresses, sysop
// names, passwords; string fields with leftover bytes behind their text; bytes, words and
// blocks with content; non-zero bytes in the ranges not carried over; and decimal values
// such as prices, limits and negative amounts, including halves that need rounding
// (0.125, 2.675, 999.995), zero and negative zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/data_files.hpp"

namespace reconv::samples {

// The decimal values that sample records cycle through, in order: record i of a file with
// c columns and seed 0 holds entries i*c to i*c + c - 1 (modulo the list's length).
std::span<const double> sample_decimal_values() noexcept;

// Writes one old record into `old_record` (kind.old_record_size bytes).
void fill_sample_record(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::uint32_t index,
                        std::uint32_t seed = 0);

std::vector<std::uint8_t> sample_record(const DataFileKind& kind, std::uint32_t index, std::uint32_t seed = 0);

// `records` old records, record i being sample_record(kind, i, seed).
std::vector<std::uint8_t> sample_file(const DataFileKind& kind, std::size_t records, std::uint32_t seed = 0);

}  // namespace reconv::samples
