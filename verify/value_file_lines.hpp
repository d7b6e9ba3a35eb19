// The value file beside a migrated data file, as the converter read it: found as the
// converter finds it (in any letter case), opened as it opens one (never through a link)
// and used only where the converter could have used it: a regular file of one link that
// fits the data file, a line for each record. Its lines are then what each new record was
// built from; one that differs from what the scanner writes for the old record is a hand
// edit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/owned_handle.hpp"
#include "program/verify_report.hpp"
#include "records/data_files.hpp"
#include "valuefile/line_reader.hpp"
#include "verify/checked_directory.hpp"

namespace reconv::verify {

class ValueFileLines {
public:
    // The value file of `kind` in `dir`, for a data file of `records` records; for none,
    // no value file is looked at.
    ValueFileLines(const CheckedDirectory& dir, const DataFileKind& kind, std::uint64_t records);

    bool used() const noexcept { return lines_ != nullptr; }
    // Why a value file that stands there is not used; nothing when it is used or there is none.
    const std::optional<verify_report::ValueFileUnused>& why_not_used() const noexcept { return why_not_used_; }
    // The spelling found, as the lines show it.
    const std::string& name() const noexcept { return name_; }

    // The next record's line, without its CR LF; only while used(). Valid until the next call.
    std::string_view next() { return lines_->next_line(); }
    // Not 0 once a read of the lines failed: its platform code. The line then read, and
    // every one after it, is none of the file's.
    int read_failure() const noexcept { return lines_ ? lines_->held_failure().platform_code : 0; }

private:
    std::string name_;
    std::optional<verify_report::ValueFileUnused> why_not_used_;
    host::OwnedHandle file_;
    std::unique_ptr<LineReader> lines_;
};

}  // namespace reconv::verify
