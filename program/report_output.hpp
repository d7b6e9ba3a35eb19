// Where the report a script reads goes (--report FILE): FILE, made anew by the creation
// rules, or standard output for "-", in place of the lines there. Each object is written
// whole and synced before the line it goes with, as a line is written only once what it
// tells is on stable storage; on the way to a run-time error and on a break signal in
// place, without allocating.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace reconv::report_output {

// The report's name that stands for standard output.
inline constexpr std::string_view kStandardOutput = "-";

// Opens where the report goes, before the banner: FILE's directory reached along links of
// trusted owners only (another account's link on the way is refused, as on the way to
// the data directory), and FILE made there as a new file that only this run has opened,
// readable by its owner alone: whatever stands under the name (a link another account
// planted, an earlier report) is removed first and never followed. A name of the
// programs' own files (a data file, a value file, a temporary file, in any letter case)
// is never one. Where it cannot be opened, the line is written on standard error and the
// program ends with the status returned; `program` names it there.
std::optional<int> open(std::string_view program, const std::string& path);

// Whether the report is open, and whether it takes the place of standard output's lines.
bool is_open() noexcept;
bool replaces_console() noexcept;

// Writes `object` (one whole line) and, in a file, syncs it. A failure ends the program
// as a failed checked write does: it says so, and the report takes nothing more.
void write(std::string_view object);

// An object written in place, in pieces through a buffer of its own: on the way to a
// run-time error or on a break signal, where nothing may allocate. A failure is not told:
// the program is ending. The report file is synced once the object is out.
class InPlaceWriter {
public:
    InPlaceWriter() noexcept = default;
    ~InPlaceWriter();
    InPlaceWriter(const InPlaceWriter&) = delete;
    InPlaceWriter& operator=(const InPlaceWriter&) = delete;

    void put(std::string_view text) noexcept;

private:
    void flush() noexcept;

    char buffer_[512];
    std::size_t used_ = 0;
};

}  // namespace reconv::report_output
