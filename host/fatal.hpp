// Fatal run-time errors: the one way either program reports a failure it does not
// handle itself. The program ends at once with one line on standard error and the
// run-time error number as its exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reconv::fatal {

// The two forms of the fatal line: alike but for the main thread's id at its end.
enum class FatalLine { without_thread_id, with_thread_id };

// Start-up: chooses the line's form, prepares the process and takes its processor
// exceptions.
void install(FatalLine form);

// What a checked file operation was doing when it failed. `checking_replaced` and
// `closing_replaced`: looking at the data file just after its new content took its name,
// and closing that content's handle, held until then, which are done whatever they give.
enum class Doing : std::uint8_t {
    opening,
    creating,
    reading,
    writing,
    syncing,
    closing,
    removing,
    renaming,
    checking_replaced,
    closing_replaced,
    keeping,  // an old file kept aside (--backup), in the directory `in` names
};

// A checked operation on one file of the data directory, named as the program spells it
// ("NODEFILE.TMP"), or on the data directory itself when `name` is empty. The name must
// outlive the program's end: the data-file kinds' names do.
struct Operation {
    Doing doing;
    std::string_view name;
    // Where the file lies when not in the data directory, as its lines name the place: the
    // backup directory's text. It must outlive the program's end too.
    std::string_view in = {};
};

// The program's own line about a failed operation, written on its console before the
// fatal line: which file, what failed, and what became of the data. It runs on the way
// out, perhaps in a signal handler: it must neither allocate nor use any call that is not
// async-signal-safe. `shown_code` is the platform code of the failure, or the stored
// run-time error 101 of a short write; `number` is the run-time error that ends the
// program, the number its line shows.
using FailureReporter = void (*)(const Operation& failed, int shown_code, unsigned number) noexcept;
void set_failure_reporter(FailureReporter reporter) noexcept;

// The program's own line, on standard error before the fatal line, when standard output
// takes no line: the fatal line alone would say only a number. The same rules as for the
// failure reporter hold; `code` is the write's platform code, `number` the run-time error.
using OutputFailureTeller = void (*)(int code, unsigned number) noexcept;
void set_output_failure_teller(OutputFailureTeller teller) noexcept;

// The program's last word, once the fatal line is written (the report's object for the
// run): `number` is the run-time error, `fatal_line` that line without its line end. The
// same rules as for the failure reporter hold.
using EndRecorder = void (*)(unsigned number, std::string_view fatal_line) noexcept;
void set_end_recorder(EndRecorder recorder) noexcept;

// Ends the program with the run-time error of `platform_code`, the failure of a write to
// standard output, once the teller has said so.
[[noreturn]] void output_failed(int platform_code, const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) noexcept;

// A non-zero 32-bit value naming the place in the program that detected the failure.
// The places are the callers' own: the compiler names file and line at each call
// (__builtin_FILE and __builtin_LINE, which GCC, Clang and MSVC all have).
// Declared for the tests only: the programs name their places through runtime_error()
// and io_check().
std::uint32_t location_of(const char* file, unsigned line) noexcept;

// Ends the program with run-time error `number` (only its low eight bits count).
[[noreturn]] void runtime_error(unsigned number, const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) noexcept;

// The run-time error that a platform return code is reported as: 110 becomes 2, codes
// 1 to 88 stand as they are, larger ones are negated and cut to their low eight bits.
unsigned runtime_error_number(int platform_code) noexcept;

// The I/O check after an operation run with error checking on: a non-zero platform
// code ends the program with its run-time error, once the program has said which
// operation failed.
void io_check(int platform_code, const Operation& operation, const char* file = __builtin_FILE(),
              unsigned line = __builtin_LINE()) noexcept;

// Ends the program with run-time error `number` after the program has said that
// `operation` failed with `shown_code` (a short write: 101, with run-time error 101).
[[noreturn]] void operation_failed(const Operation& operation, int shown_code, unsigned number,
                                   const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept;

// A failed call whose end waits until the work before it is done: raise() then ends the
// program exactly as io_check() at the place of the call would have.
struct HeldFailure {
    int platform_code = 0;
    Operation operation{Doing::reading, {}};
    const char* file = nullptr;
    unsigned line = 0;

    static HeldFailure of(int platform_code, const Operation& operation, const char* file = __builtin_FILE(),
                          unsigned line = __builtin_LINE()) noexcept {
        return {platform_code, operation, file, line};
    }
    explicit operator bool() const noexcept { return platform_code != 0; }
    [[noreturn]] void raise() const noexcept;
};

// A processor exception on a thread the program started does not end the program there:
// the lines on the way out belong to the main thread. That thread records it and
// sleeps for good; the main thread, whenever it waits for such a thread, asks whether one
// was handed over and then ends the program with it.
bool exception_handed_over() noexcept;
[[noreturn]] void raise_handed_over_exception() noexcept;

// The fatal line exactly as it is written, CR LF included. `exception` is 0 unless the
// end comes from a processor exception; `thread_id` is shown by the form with it.
// Used by the tests only: the programs' own line is built on the way out.
std::string format_message(FatalLine form, unsigned number, std::uint32_t location, std::uint32_t exception,
                           long thread_id);

}  // namespace reconv::fatal
