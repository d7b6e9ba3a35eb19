// The tests' process helper itself, where a fault in it would hide one in the programs:
// standard error on a pseudo-terminal while standard output stays a pipe, and every byte
// written to the terminal collected, up to the child's end.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace reconv {
namespace {

// The terminal may turn "\n" into "\r\n"; the tests compare the lines.
std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(ProcessHelper, StandardErrorIsATerminalOnlyWhenAsked) {
    const std::string report_streams =
        "if test -t 2; then echo 'error: terminal' >&2; else echo 'error: pipe' >&2; fi; "
        "if test -t 1; then echo 'output: terminal'; else echo 'output: pipe'; fi";

    test::ProcessOptions on_terminal;
    on_terminal.error_on_terminal = true;
    const auto with = test::run_process("/bin/sh", {"-c", report_streams}, on_terminal);
    EXPECT_EQ(with.exit_status, 0);
    EXPECT_EQ(with.out, "output: pipe\n");
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(without_carriage_returns(with.terminal), "error: terminal\n");

    const auto without = test::run_process("/bin/sh", {"-c", report_streams});
    EXPECT_EQ(without.exit_status, 0);
    EXPECT_EQ(without.out, "output: pipe\n");
    EXPECT_EQ(without.err, "error: pipe\n");
    EXPECT_EQ(without.terminal, "");
}

// More than the terminal holds at once, written just before the end: nothing is lost
// when the child closes the terminal and exits.
TEST(ProcessHelper, CollectsEverythingWrittenToTheTerminal) {
    test::ProcessOptions on_terminal;
    on_terminal.error_on_terminal = true;
    const auto run =
        test::run_process("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\000' x >&2; echo done"}, on_terminal);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "done\n");
    EXPECT_EQ(run.terminal.size(), 300000u);
    EXPECT_TRUE(std::all_of(run.terminal.begin(), run.terminal.end(), [](char c) { return c == 'x'; }));
}

}  // namespace
}  // namespace reconv
