// What a program says on its console before a run-time error ends it: which file, what
// failed, and what became of the data file, so that the operator knows what to mend and
// what is safe. The fatal line on standard error follows as it always has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/fatal.hpp"
#include "host/host.hpp"
#include "program/messages.hpp"
#include "records/data_files.hpp"

namespace reconv::failure_report {

// Start-up: every failed checked operation from now on is reported before its run-time error.
void install() noexcept;

// While it lives, the data file `data_name` still holds its old content, and a failure
// says that it was left as it was, until data_file_replaced().
class DataFileKept {
public:
    explicit DataFileKept(std::string_view data_name) noexcept;
    ~DataFileKept();
    DataFileKept(const DataFileKept&) = delete;
    DataFileKept& operator=(const DataFileKept&) = delete;
};

// The new content has taken the data file's name (the new file's rename, new_file.cpp): a
// failure from now on says what the data file holds instead.
void data_file_replaced(messages::Replacement by) noexcept;

// While it lives, the data file's old records are kept in the directory `kept_in` (the
// backup's text, which outlives it): a data file whose name another file took says where.
class OldRecordsKept {
public:
    explicit OldRecordsKept(std::string_view kept_in) noexcept;
    ~OldRecordsKept();
    OldRecordsKept(const OldRecordsKept&) = delete;
    OldRecordsKept& operator=(const OldRecordsKept&) = delete;
};

// Ends the program with run-time error 32 (another program's doing) after the line that
// says that `kind`'s data file, renamed over, holds a file this run did not write, and
// where its old records are, if anywhere.
[[noreturn]] void replaced_by_another(const DataFileKind& kind, const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE()) noexcept;
// A refusal for want of space (a full disk, a quota used up, no inode left) ends the run
// wherever it comes, in a creation, a reservation, a write or a sync: the files after
// would meet it too, and a file passed over for it would leave a migration half done with
// a status that says all went well. Where `code` is one, ends the program as a failed
// checked operation `failed` does, after its line; else returns.
void end_if_no_room(int code, const fatal::Operation& failed, const char* file = __builtin_FILE(),
                    unsigned line = __builtin_LINE()) noexcept;

// Ends the program with the run-time error of `code` (kDiskFull for want of `shortage`),
// after the line that says that `kind`'s new file could not take its `needed` bytes, with
// the `free` bytes where they are known.
[[noreturn]] void no_room(const DataFileKind& kind, std::uint64_t needed, std::optional<std::uint64_t> free, int code,
                          host::SpaceShortage shortage, const char* file = __builtin_FILE(),
                          unsigned line = __builtin_LINE()) noexcept;

// Ends the program with run-time error 205 for value `column` (from 1) of line
// `line_number` of `kind`'s value file, after the line that names it.
[[noreturn]] void value_too_large(const DataFileKind& kind, std::uint64_t line_number, std::size_t column,
                                  const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept;

}  // namespace reconv::failure_report
