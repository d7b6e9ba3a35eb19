// Every line that reconv1 and reconv2 write, in their own words: the other rooms return
// what happened as values (a misfit, a reason for refusing a directory), and the lines
// are made of them here, so that a message is changed in this file alone. Each function
// is one line, without its line end; the console writes it.
//
// Elsewhere, by design: the usage text and the --version answer (the programs' own
// document: program/usage.cpp, each program's part in its main.cpp table beside the
// banner's first line), and the fatal run-time error line (host/fatal.cpp: it is made
// without allocating, in a signal handler as well).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/fixed_text.hpp"
#include "host/host.hpp"
#include "program/data_dir.hpp"
#include "records/data_files.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv::messages {

// --- Standard error, before the banner: the program ends and touches nothing --------

// The line as written: the program's name, then why it ends (one of the reasons below).
std::string refusal(std::string_view program, std::string_view why);

// A wrong command line; the usage text follows the line.
std::string unknown_option(std::string_view option);
std::string more_than_one_argument();

std::string data_dir_error(const DataDirError& error);
std::string data_dir_unreadable(std::string_view dir);
std::string data_dir_in_use(std::string_view dir);
std::string data_dir_not_lockable(std::string_view dir);

// --- The banner: the program's own first line, a shared one and an empty line --------

std::array<std::string_view, 3> banner(std::string_view first_line) noexcept;

// --- Standard output, one line per data file -----------------------------------------

// `dir` is the data directory's text, ending in its separator.
std::string data_file_not_found(std::string_view dir, const DataFileKind& kind);
std::string data_file_format_incorrect(std::string_view dir, const DataFileKind& kind);
// `spellings`: every entry that could stand for `wanted`, in the order to show.
std::string name_ambiguous(std::string_view wanted, std::span<const std::string> spellings);

// A data file that does not open for reading and writing, with the host's code: it is
// passed over, and the program goes on with the next one.
std::string data_file_not_opened(const DataFileKind& kind, int code);

// reconv1
std::string scanned_correctly(const DataFileKind& kind);
// The data file changed while it was read (the application still running): the value
// file is removed.
std::string changed_while_scanned(const DataFileKind& kind);

// reconv2
std::string value_file_not_found(const DataFileKind& kind);
// A value file that is not one the scanner wrote here (another name of another file, or
// another account's): never read, and the data file is passed over.
std::string value_file_not_the_scanners(const DataFileKind& kind, const host::SoleFileRefusal& refusal);
std::string temporary_file_not_created(const DataFileKind& kind, int code);
std::string value_file_misfit(const DataFileKind& kind, const LineMisfit& misfit);
std::string successfully_converted(const DataFileKind& kind);
// A dry run: the file would be converted.
std::string can_be_converted(const DataFileKind& kind, std::uint64_t records);
// The data file changed while it was converted: it is not replaced.
std::string changed_while_converted(const DataFileKind& kind);
// A dry run: the new file would not fit beside the old one in the `free` bytes that the
// file system gives an account without privileges.
std::string new_file_does_not_fit(const DataFileKind& kind, std::uint64_t needed, std::uint64_t free);

// --- Standard error, where it is a terminal: a sign of life on long work ------------

// "NODEFILE.VDX 1234 of 5678 records (21%)"
std::string progress(const DataFileKind& kind, std::uint64_t done, std::uint64_t total);

// --- Standard output, on the way to a run-time error ----------------------------------
// Made in place, without allocating: the fatal path may run in a signal handler.

using InPlaceLine = host::FixedText<console::kInPlaceMax>;

// "writing NODEFILE.TMP failed (error 144: the disk is full), NODEFILE.VDX left as it was":
// the failure's platform code `code` gives the words, and `number`, the run-time error
// that ends the program, the number; `kept` names the data file that still holds its old
// content, or is empty.
void operation_failed(InPlaceLine& line, const fatal::Operation& failed, int code, unsigned number,
                      std::string_view kept) noexcept;
// "reserving 8200000 bytes for GRPFILE.TMP failed (error 144: the disk is full, 6291456
// bytes free), GRPFILE.VDX left as it was": the new file's space not taken, for want of
// `shortage` where `code` is kDiskFull; `free` is left out where it is not known.
void reserving_failed(InPlaceLine& line, const DataFileKind& kind, std::uint64_t needed,
                      std::optional<std::uint64_t> free, int code, unsigned number,
                      host::SpaceShortage shortage) noexcept;
// "NODEFILE.TXT line 2 value 1 is too large for a 6-byte real, NODEFILE.VDX left as it was"
void value_too_large(InPlaceLine& line, const DataFileKind& kind, std::uint64_t line_number,
                     std::size_t column) noexcept;

}  // namespace reconv::messages
