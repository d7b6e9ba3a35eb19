// Console lines go out one write each, so nothing waits in a buffer when a fatal error
// follows, and a redirected console sees each line whole.
#include "host/console.hpp"

#include <string>

#include "host/fatal.hpp"
#include "host/fixed_text.hpp"
#include "host/host.hpp"

namespace reconv::console {
namespace {

// The length of the progress line standing on the terminal; 0 when none stands there.
// Read on the fatal path too: a plain value.
std::size_t progress_length = 0;

// Overwrites the progress line with blanks and goes back to its start: no terminal
// control sequence, so that any console shows it alike. Async-signal-safe.
void erase_standing_progress() noexcept {
    if (progress_length == 0) return;
    char blanks[256];
    const std::size_t n = progress_length < sizeof blanks - 2 ? progress_length : sizeof blanks - 2;
    blanks[0] = '\r';
    for (std::size_t i = 1; i <= n; ++i) blanks[i] = ' ';
    blanks[n + 1] = '\r';
    host::write_all(host::standard_error(), blanks, n + 2);
    progress_length = 0;
}

// 0, or the host's code of the write that failed.
int write_line(host::Handle console, std::initializer_list<std::string_view> pieces) noexcept {
    erase_standing_progress();
    try {
        std::string text;
        for (std::string_view piece : pieces) text += piece;
        text += '\n';
        return host::write_all(console, text.data(), text.size());
    } catch (...) {
        for (std::string_view piece : pieces)
            if (const int code = host::write_all(console, piece.data(), piece.size())) return code;
        return host::write_all(console, "\n", 1);
    }
}

}  // namespace

void line(std::string_view text) noexcept { line({text}); }

// A line the console did not take is no line told: the program ends as a failed checked
// write ends it, with the run-time error of the host's code on standard error, after its
// own words for it. The lines are written where every data file holds its old content or
// its new one.
void line(std::initializer_list<std::string_view> pieces) noexcept {
    if (const int code = write_line(host::standard_output(), pieces)) fatal::output_failed(code);
}

int line_or_failure(std::string_view text) noexcept { return write_line(host::standard_output(), {text}); }

// Standard error says why a program ends, which its status says too: a failure there
// changes nothing.
void error_line(std::initializer_list<std::string_view> pieces) noexcept {
    (void)write_line(host::standard_error(), pieces);
}

bool progress_shown() noexcept {
    static const bool shown = host::is_terminal(host::standard_error());
    return shown;
}

void progress(std::string_view text) noexcept {
    if (!progress_shown()) return;
    host::FixedText<256> line;
    line.put("\r").put(text.substr(0, 200));
    // A shorter text leaves the rest of the longer one before it: blanks cover it.
    const std::size_t length = line.view().size() - 1;
    for (std::size_t i = length; i < progress_length; ++i) line.put(" ");
    host::write_all(host::standard_error(), line.view().data(), line.view().size());
    progress_length = length;
}

void erase_progress() noexcept { erase_standing_progress(); }

void line_in_place(std::string_view text) noexcept {
    erase_standing_progress();
    host::FixedText<kInPlaceMax + 1> whole;
    const std::string_view line = whole.put(text.substr(0, kInPlaceMax)).put("\n").view();
    host::write_all(host::standard_output(), line.data(), line.size());
}

}  // namespace reconv::console
