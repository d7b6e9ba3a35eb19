// Ending the program on a fatal run-time error, from ordinary code and from the
// handler of processor exceptions alike. Everything on the way out is async-signal-safe:
// the line is formatted into a local buffer and handed to the host in one write.
#include "host/fatal.hpp"

#include <atomic>

#include "host/console.hpp"
#include "host/fixed_text.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "host/processor_exceptions.hpp"

namespace reconv::fatal {
namespace {

FatalLine current_form = FatalLine::without_thread_id;

using Line = host::FixedText<96>;

FailureReporter failure_reporter = nullptr;
OutputFailureTeller output_failure_teller = nullptr;
EndRecorder end_recorder = nullptr;

Line build_line(FatalLine form, unsigned number, std::uint32_t location, std::uint32_t exception,
                long thread_id) noexcept {
    Line line;
    line.put("Runtime error ");
    line.put_decimal(number & 0xFFu);
    line.put(" at ");
    line.put_hex8(location);
    if (exception != 0) {
        line.put(" (Exception ");
        line.put_hex8(exception);
        line.put(")");
    }
    if (form == FatalLine::with_thread_id) {
        line.put(" TID=");
        line.put_decimal(static_cast<std::uint64_t>(thread_id));
    }
    line.put(".\r\n");
    return line;
}

// `failed`, when given, is the checked operation whose failure ends the program, and the
// code to show beside it: the program says so on its console before the fatal line.
// `output_code`, when not 0, is that of a write to standard output that failed: the
// program says so on standard error instead.
[[noreturn]] void end_program(unsigned number, std::uint32_t location, std::uint32_t exception,
                              const Operation* failed = nullptr, int shown_code = 0, int output_code = 0) noexcept {
    // The program ends here, with this error: a break signal meanwhile must not remove
    // the file that the line below says is left.
    host::hold_break_signals();
    // A sign of life standing on the terminal goes before the lines that end the program.
    console::erase_progress();
    if (FailureReporter reporter = failure_reporter; reporter != nullptr && failed != nullptr) {
        failure_reporter = nullptr;
        reporter(*failed, shown_code, number & 0xFFu);
    }
    if (OutputFailureTeller teller = output_failure_teller; teller != nullptr && output_code != 0) {
        output_failure_teller = nullptr;
        teller(output_code, number & 0xFFu);
    }
    const Line line = build_line(current_form, number, location == 0 ? 1 : location, exception,
                                 static_cast<long>(host::main_thread_id()));
    const std::string_view text = line.view();
    host::write_all(host::standard_error(), text.data(), text.size());
    if (EndRecorder recorder = end_recorder; recorder != nullptr) {
        end_recorder = nullptr;
        recorder(number & 0xFFu, text.substr(0, text.size() - 2));
    }
    host::end_process(static_cast<int>(number & 0xFF));
}

// The first processor exception of a started thread, for the main thread to raise: the
// exception number in the high half, its location in the low one; 0 while there is none.
std::atomic<std::uint64_t> handed_over{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the handler may only use lock-free atomics");

void on_exception(std::uint32_t exception, std::uint32_t location) noexcept {
    if (!host::on_main_thread()) {
        std::uint64_t none = 0;
        handed_over.compare_exchange_strong(none, std::uint64_t{exception} << 32 | location);
        host::park_thread();
    }
    end_program(host::run_time_error_of_exception(exception), location, exception);
}

}  // namespace

void install(FatalLine form) {
    current_form = form;
    host::prepare_process(on_exception);
}

std::uint32_t location_of(const char* file, unsigned line) noexcept {
    // High half: a hash of the source file; low half: the line.
    std::uint32_t hash = 2166136261u;
    for (const char* c = file; *c != '\0'; ++c) {
        // The base name alone, wherever it was built, and cut alike at either separator,
        // so that a Windows build names the same places.
        if (*c == '/' || *c == '\\') hash = 2166136261u;
        else hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    }
    const std::uint32_t location = (hash & 0xFFFF0000u) | (line & 0xFFFFu);
    return location != 0 ? location : 1;
}

void runtime_error(unsigned number, const char* file, unsigned line) noexcept {
    end_program(number, location_of(file, line), 0);
}

void HeldFailure::raise() const noexcept {
    end_program(runtime_error_number(platform_code), location_of(file, line), 0, &operation, platform_code);
}

void set_failure_reporter(FailureReporter reporter) noexcept { failure_reporter = reporter; }

void set_output_failure_teller(OutputFailureTeller teller) noexcept { output_failure_teller = teller; }

void set_end_recorder(EndRecorder recorder) noexcept { end_recorder = recorder; }

void output_failed(int platform_code, const char* file, unsigned line) noexcept {
    end_program(runtime_error_number(platform_code), location_of(file, line), 0, nullptr, 0, platform_code);
}

void operation_failed(const Operation& operation, int shown_code, unsigned number, const char* file,
                      unsigned line) noexcept {
    end_program(number, location_of(file, line), 0, &operation, shown_code);
}

bool exception_handed_over() noexcept { return handed_over.load() != 0; }

void raise_handed_over_exception() noexcept {
    const std::uint64_t both = handed_over.load();
    const auto exception = static_cast<std::uint32_t>(both >> 32);
    end_program(host::run_time_error_of_exception(exception), static_cast<std::uint32_t>(both), exception);
}

unsigned runtime_error_number(int platform_code) noexcept {
    if (platform_code == host::kOpenFailed) return host::kFileNotFound;
    if (platform_code >= 1 && platform_code <= 88) return static_cast<unsigned>(platform_code);
    return static_cast<unsigned>(-platform_code) & 0xFF;
}

void io_check(int platform_code, const Operation& operation, const char* file, unsigned line) noexcept {
    if (platform_code != 0)
        end_program(runtime_error_number(platform_code), location_of(file, line), 0, &operation, platform_code);
}

std::string format_message(FatalLine form, unsigned number, std::uint32_t location, std::uint32_t exception,
                           long thread_id) {
    const Line line = build_line(form, number, location, exception, thread_id);
    return std::string(line.view());
}

}  // namespace reconv::fatal
