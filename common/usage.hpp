// The two questions a program answers without touching a file: how it is used, and
// which version it is. Both programs otherwise take no arguments and ignore every one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reconv {

// What one program says about itself in its usage text; the rest is shared.
struct UsageText {
    std::string_view name;            // "reconv1"
    std::string_view summary;         // what it does, and the files it reads and writes
    std::string_view fatal_line;      // the run-time error line it writes to standard error
    std::string_view error_examples;  // run-time errors a user may meet, with their meaning
};

// The project's version, as the build was configured with.
std::string_view version() noexcept;

// The usage text in full.
std::string usage_text(const UsageText& usage);

// When the first argument is -h, --help or --version, writes the answer to standard
// output and returns the exit status (0, or 1 when the answer could not be written);
// otherwise returns nothing and the program goes on as if it had no arguments.
std::optional<int> answer_information_request(int argc, const char* const* argv, const UsageText& usage);

}  // namespace reconv
