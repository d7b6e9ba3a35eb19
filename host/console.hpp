// The console: the programs' lines on standard output, each written whole. The few lines
// a program writes before its banner about its command line or its data directory go to
// standard error instead.
//
// A line that standard output does not take (a full disk under a redirection, a closed
// pipe) ends the program with the run-time error of the host's code, as any failed
// checked write does, after the program's own line about it (fatal::OutputFailureTeller):
// a program never ends as a success with its lines lost. Lines on
// standard error, and the line on the way to a run-time error, are not checked.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace reconv::console {

// Writes `text` followed by a line end; `text` may hold line ends of its own.
void line(std::string_view text) noexcept;
// The same for a program that tells a line not taken itself: 0, or the host's code of the
// write that failed.
int line_or_failure(std::string_view text) noexcept;
// Concatenates the pieces into one line.
void line(std::initializer_list<std::string_view> pieces) noexcept;
// The same on standard error.
void error_line(std::initializer_list<std::string_view> pieces) noexcept;

// A line on standard error that tells how far long work has come, shown only where
// standard error is a terminal: each call puts `text` in the place of the one before, and
// the next console line (or erase_progress()) takes it away first, so that no line ever
// stands behind it. Writes nothing, ever, where standard error is no terminal.
bool progress_shown() noexcept;
void progress(std::string_view text) noexcept;
void erase_progress() noexcept;

// The longest line that line_in_place() writes whole; the rest is cut.
inline constexpr std::size_t kInPlaceMax = 1023;
// Writes `text` and a line end in one write without allocating: for the fatal path,
// which may run in a signal handler.
void line_in_place(std::string_view text) noexcept;

}  // namespace reconv::console
