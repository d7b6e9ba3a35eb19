/*
 * Answers a help or version request on standard output. answer_information_request looks at the
 * first argument, builds the whole answer as one string, from usage_text or from the name and
 * version, and sends it through write_all; its result is the exit status, or nothing when the
 * program should go on.
 */
#include "common/usage.hpp"

#include <cstdio>
#include <string>

#ifndef RECONV_VERSION
#error "RECONV_VERSION must be defined by the build"
#endif

namespace reconv {

namespace {

constexpr std::string_view kDataDirectory =
    "The data directory is, in this order: the directory named by the environment\n"
    "variable VELDOR, if that name exists; otherwise the current directory, if it holds\n"
    "any file ending in .VDX; otherwise the directory the program itself lies in.\n";

constexpr std::string_view kOptions =
    "Options, looked at in the first argument only (every other argument is ignored):\n"
    "  -h, --help     show this text and end, touching no file\n"
    "  --version      show the version and end, touching no file\n";

bool write_all(std::string_view text) noexcept {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

std::string_view version() noexcept { return RECONV_VERSION; }

// The caller's parts go in verbatim between the shared ones. A summary or error_examples that ends
// in a line break gets a blank line behind it from the one added here; fatal_line must come
// without one, as the sentence goes on below it.
std::string usage_text(const UsageText& usage) {
    std::string text;
    text.append("Usage: ").append(usage.name).append(" [-h | --help | --version]\n\n");
    text.append(usage.summary).append("\n");
    text.append(kDataDirectory).append("\n");
    text.append(
        "Exit status: 0 after a normal run, also when a file was passed over; the lines on\n"
        "standard output tell each file's outcome. A failure it does not expect ends it at\n"
        "once with the line\n    ");
    text.append(usage.fatal_line).append("\non standard error and exit status N, the run-time error number, for example\n");
    text.append(usage.error_examples).append("\n");
    text.append(kOptions);
    return text;
}

std::optional<int> answer_information_request(int argc, const char* const* argv, const UsageText& usage) {
    if (argc < 2 || argv[1] == nullptr) return std::nullopt;
    // The whole argument has to match: "--help=x" is no request.
    const std::string_view request = argv[1];
    std::string answer;
    if (request == "-h" || request == "--help") {
        answer = usage_text(usage);
    } else if (request == "--version") {
        answer.append(usage.name).append(" (reconv) ").append(version()).append("\n");
    } else {
        return std::nullopt;
    }
    const bool written = write_all(answer);
    // fwrite may only fill the buffer, and a full disk can first show at the flush, so both
    // results count.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace reconv
