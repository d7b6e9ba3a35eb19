// The end of a data file's step, the same in both programs, which make their last change
// between the construction and tell():
//   - from the start the break signals are held (Ctrl-C, a terminal gone, a kill): one
//     that comes ends the program only once the file's line is out, so that what is on
//     disk and the line that tells it never part;
//   - the data file is checked to be still the file opened, unchanged by handle and by
//     name: after the last of what was made of it is written (the scanner's last write
//     comes before the check), before it is replaced (the converter's rename after it);
//   - the directory's entries are made durable, and only then is the outcome line
//     written: no line tells of a change that a power cut could still undo.
#pragma once

#include <string_view>

#include "host/host.hpp"
#include "program/data_file_step.hpp"

namespace reconv {

class FinalStep {
public:
    explicit FinalStep(DataFileStep& file) noexcept;
    FinalStep(const FinalStep&) = delete;
    FinalStep& operator=(const FinalStep&) = delete;

    // Whether the data file open in the step is that file still, by its handle and by its
    // name, with nothing of it changed since it was opened. One changed meanwhile (the
    // application still at work: records appended, one rewritten in place) gave values of
    // no one moment, and is never replaced by a copy that lacks the change.
    bool data_file_unchanged() const;

    // Makes the directory's entries durable (a dry run changed none), closes the data file
    // if it is still open, and only then writes `line`; returns `outcome`.
    FileOutcome tell(std::string_view line, FileOutcome outcome);

private:
    DataFileStep& file_;
    host::BreakSignalsHeld held_;
};

}  // namespace reconv
