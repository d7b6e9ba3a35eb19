// The end of a data file's step, in the one order both programs keep:
//   1. the break signals held (Ctrl-C, a terminal gone, a kill): from here one ends the
//      program only once the file's line is out, so that a file and its line never part;
//   2. the data file checked: still the file opened, unchanged by handle and by name;
//   3. the program's own last change (the scanner's last write, the converter's rename);
//   4. the directory's entries made durable, and only then the outcome line: no line
//      tells of a change that a power cut could still undo.
// The program makes its last change between data_file_unchanged() and tell().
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
