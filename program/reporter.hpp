// The one writer of the lines that tell what became of each data file: a step returns its
// report (file_report.hpp), and the main sequence hands it here, still within the step, so
// that a line is written only once what it tells is on stable storage and before the break
// signals that the step holds are let through. The lines on the way to a run-time error
// and on a break signal are written where they happen (failure_report, unfinished_file):
// they are made without allocating, perhaps in a signal handler.
#pragma once

#include "program/file_report.hpp"

namespace reconv {

void report_file(const FileReport& report);

}  // namespace reconv
