// The scanner's main thread copies each record's decimal values out of the records it has
// just read, into a chunk whose lines a worker then writes: no worker touches the memory
// the records are read into (scanner/scan_pipeline.hpp tells why).
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/data_files.hpp"

namespace reconv {

// The decimal values of `count` records of `kind` at `records`, as stored, record by record
// into `decimals` (room for count x kind.columns doubles, aligned for one), there for
// another thread once the thread that copied them publishes them.
void copy_decimals(const DataFileKind& kind, const std::uint8_t* records, std::size_t count,
                   std::uint8_t* decimals) noexcept;

}  // namespace reconv
