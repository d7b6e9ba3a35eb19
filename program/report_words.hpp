// The fixed words of the report a script reads (--report): what became of a data file,
// why, and how the run ended, each a word that stays as it is from release to release,
// whatever the lines say. One row per value: a new outcome or cause is one more row, and
// the compiler warns of one without its row.
#pragma once

#include <string_view>

#include "program/file_report.hpp"

namespace reconv {

// How a run ended, as its object in the report tells it.
enum class RunEnd {
    normally,        // after the last data file, with the status its lines led to
    run_time_error,  // with the run-time error of the line on standard error
    break_signal,    // by a break signal, as its parent sees
};

std::string_view outcome_word(FileOutcome outcome) noexcept;
std::string_view cause_word(Why why) noexcept;
std::string_view run_end_word(RunEnd end) noexcept;

}  // namespace reconv
